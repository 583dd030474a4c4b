// The open-file registry, the library mutex, the trappable-read counter and
// the exit step. Streams are entered straight from fopen, as the opening
// functions do once they have a stream.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "atexit.h"
#include "dorudar.h"
#include "rovezer.h"
#include "unicode.h"
#include "vxmutex.h"
#include "base_windows.h"
#include "zuzive.h"
#include "zuzive/interno.h"
#include "zz_test.h"

namespace {

std::u16string U(const std::string &s) { return zuzive::detail::de_utf8(s); }

// The library mutex is held across both calls, so the count returned by the first still fits when
// the second fills the vector. Were it released in between, another thread could add or remove an
// entry and the size would be wrong.
std::vector<i_entrada_vista> i_entradas() {
  vxmutex_t *m = i_entra_mutex_libreria();
  std::vector<i_entrada_vista> v(i_copia_entradas(nullptr, 0));
  i_copia_entradas(v.data(), v.size());
  i_sal_mutex_libreria(&m);
  return v;
}

// Keeps the registry's own order and its duplicates, so tests can compare whole lists, including
// the null stream and the stream entered twice.
std::vector<FILE *> i_flujos() {
  std::vector<FILE *> r;
  for (auto &e : i_entradas()) r.push_back(e.file);
  return r;
}

// A report's condition and message, the way the tests compare them.
std::vector<std::pair<std::string, std::string>> i_informes(const zztest::Grabadora &g) {
  std::vector<std::pair<std::string, std::string>> r;
  for (auto &i : g.informes()) r.emplace_back(i.condicion, i.mensaje);
  return r;
}

// A test run, no "REDAZOZI", and an empty registry before and after.
class Registro : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i_entradas().empty()); }
  // Works on a copy of the list, so removing entries inside the loop does not disturb it. A stream
  // entered twice is listed twice and so removed twice. Entries go before the streams are closed,
  // so the registry never holds a closed one.
  void TearDown() override {
    for (FILE *f : i_flujos()) i_quita_fichero(f, CIERTO);
    for (FILE *f : abiertos_) std::fclose(f);
  }
  zztest::Entorno en_prueba_{"ENPRUEBA", "1"};
  zztest::Entorno sin_redazozi_{"REDAZOZI", nullptr};
  FILE *flujo() {
    FILE *f = std::tmpfile();
    abiertos_.push_back(f);
    return f;
  }
  // The defaults show up in the expected texts: a stream entered without a line is reported as
  // "modulo.cpp, línea 7". The mode is only what the registry is told; the stream itself is always
  // a tmpfile.
  FILE *registra(const char16_t *nombre, const char16_t *modo = u"rb", int linea = 7) {
    FILE *f = flujo();
    i_registra_fichero(f, nombre, modo, "modulo.cpp", linea);
    return f;
  }
  // Has no lock of its own. A test that calls registra from a second thread must keep those calls
  // from overlapping with its own.
  std::vector<FILE *> abiertos_;
};

TEST_F(Registro, NombreDeUnFlujo) {
  FILE *f = registra(u"c:\\datos\\a.txt");
  EXPECT_EQ(std::u16string(i_nombre_fichero(f, CIERTO)), u"c:\\datos\\a.txt");
  EXPECT_EQ(std::u16string(i_nombre_fichero(nullptr, CIERTO)), u"(fichero NULL)");
  EXPECT_EQ(std::u16string(i_nombre_fichero(stdout, CIERTO)), u"(no abierto con zuzive)");
  EXPECT_TRUE(i_fichero_registrado(f, CIERTO));
  EXPECT_FALSE(i_fichero_registrado(stdout, CIERTO));
  // The unlocked forms, for callers that hold the mutex already.
  vxmutex_t *m = i_entra_mutex_libreria();
  EXPECT_EQ(std::u16string(i_nombre_fichero(f, FALSO)), u"c:\\datos\\a.txt");
  // FALSO tells the call that the mutex is already held; the lookup that follows sees the removal
  // under the same hold.
  i_quita_fichero(f, FALSO);
  EXPECT_FALSE(i_fichero_registrado(f, FALSO));
  i_sal_mutex_libreria(&m);
  // Leaving the mutex also clears the caller's pointer, so it cannot be used by mistake
  // afterwards.
  EXPECT_EQ(m, nullptr);
}

TEST_F(Registro, OrdenTrasQuitarYArrayVacio) {
  zztest::Grabadora g;
  FILE *a = registra(u"A"), *b = registra(u"B"), *c = registra(u"C");
  EXPECT_EQ(i_flujos(), (std::vector<FILE *>{a, b, c}));
  i_quita_fichero(b, CIERTO);
  EXPECT_EQ(i_flujos(), (std::vector<FILE *>{a, c}));
  i_quita_fichero(a, CIERTO);  // the last entry takes the gap
  EXPECT_EQ(i_flujos(), (std::vector<FILE *>{c}));
  i_quita_fichero(c, CIERTO);
  EXPECT_TRUE(i_flujos().empty());
  FILE *d = registra(u"D");  // after the array went back to null: nothing to say about the count
  EXPECT_EQ(i_flujos(), (std::vector<FILE *>{d}));
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Registro, QuitarUnFlujoNoRegistrado) {
  zztest::Grabadora g;
  FILE *a = registra(u"A");
  i_quita_fichero(stdout, CIERTO);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 1u);
  // This report carries no condition text, so the module name is what identifies it here.
  EXPECT_EQ(v[0].condicion, "");
  EXPECT_EQ(v[0].modulo, "zuzive (ZUZIVE.DLL)");
  EXPECT_EQ(i_flujos(), std::vector<FILE *>{a});
  zztest::pon_entorno("ENPRUEBA", nullptr);  // outside a test run it is not looked at
  i_quita_fichero(stdout, CIERTO);
  // Still the one report from the first removal: without "ENPRUEBA" the second one added nothing.
  EXPECT_EQ(g.cuantos(), 1u);
}

// What a report says of an entry is written from the entry's own copies of
// the name and the module, whatever the caller did with its texts after the
// open.
TEST_F(Registro, LaDescripcionEsDeLasCopiasDeLaEntrada) {
  struct Caso {
    const char *modulo;  // null: none given
    const char *se_lee;
  };
  const Caso casos[] = {{"mod_a.cpp", "c:\\datos\\d.txt (abierto en mod_a.cpp, línea 40)"},
                        {nullptr, "c:\\datos\\d.txt (abierto en , línea 40)"}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.se_lee);
    std::u16string nombre = u"c:\\datos\\d.txt";
    std::string modulo = c.modulo ? c.modulo : "";
    FILE *f = flujo();
    i_registra_fichero(f, nombre.c_str(), u"rb", c.modulo ? modulo.c_str() : nullptr, 40);
    nombre.assign(nombre.size(), u'x');
    modulo.assign(modulo.size(), 'y');
    zztest::Grabadora g;
    zuzive_comprobar_fichero_no_esta_abierto(u"c:\\datos\\d.txt");
    EXPECT_EQ(i_informes(g), (std::vector<std::pair<std::string, std::string>>{{"fichero_abierto", c.se_lee}}));
    i_quita_fichero(f, CIERTO);
  }
}

// Taking an entry out can hand its name to the caller (a close reports it):
// the entry's own, or what i_nombre_fichero says of a stream without one.
TEST_F(Registro, QuitarDaElNombreDeLaEntrada) {
  FILE *f = registra(u"c:\\datos\\q.txt");
  struct Caso {
    FILE *flujo;
    const char16_t *nombre;
    size_t informes;  // a stream without an entry is reported in a test run
  };
  const Caso casos[] = {{f, u"c:\\datos\\q.txt", 0}, {stdout, u"(no abierto con zuzive)", 1},
                        {nullptr, u"(fichero NULL)", 1}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(zuzive::detail::a_utf8(c.nombre));
    zztest::Grabadora g;
    char16_t *n = nullptr;
    i_quita_fichero(c.flujo, CIERTO, &n);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::u16string(n), c.nombre);
    widestr_nousar_destruye(&n, "test", __LINE__);
    EXPECT_EQ(g.cuantos(), c.informes);
  }
  EXPECT_TRUE(i_flujos().empty());
}

// The names are compared only when the new stream can write. Plain reading modes are exempt in
// either letter case, while a plus sign brings the check back, as in "rb+".
TEST_F(Registro, ElMismoNombreAbiertoParaEscribir) {
  struct Caso {
    const char16_t *modo;
    bool se_compara;
  };
  const Caso casos[] = {{u"r", false},  {u"rb", false},  {u"rt", false},  {u"RB", false}, {u"Rt", false},
                        {u"wb", true},  {u"r+", true},   {u"rb+", true},  {u"a", true},   {u"w", true}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(zuzive::detail::a_utf8(c.modo));
    FILE *p = registra(u"c:\\Datos\\plano.dat", u"rb", 10);
    FILE *q = registra(u"C:\\DATOS\\PLANO.DAT", u"r", 11);
    // Made after p and q are entered, so what it records can only come from the third
    // registration.
    zztest::Grabadora g;
    FILE *n = registra(u"c:\\datos\\plano.dat", c.modo, 12);
    // The names match regardless of case, but the message shows each earlier entry's name as it
    // was entered. Both earlier entries are reported, in registry order, not just the first.
    const std::string k = "!widestr_cadenas_iguales_may_o_min(s_array_files[i].filename, filename)";
    if (c.se_compara)
      EXPECT_EQ(i_informes(g), (std::vector<std::pair<std::string, std::string>>{
                                   {k, "c:\\Datos\\plano.dat (abierto en modulo.cpp, línea 10)"},
                                   {k, "C:\\DATOS\\PLANO.DAT (abierto en modulo.cpp, línea 11)"}}));
    else
      EXPECT_EQ(g.cuantos(), 0u);
    EXPECT_EQ(i_flujos(), (std::vector<FILE *>{p, q, n}));  // entered all the same
    // Empties the registry so that the next mode again meets exactly two earlier entries. The
    // streams stay open until TearDown.
    for (FILE *f : {p, q, n}) i_quita_fichero(f, CIERTO);
  }
  // Outside a test run nothing is compared.
  registra(u"x", u"rb");
  zztest::pon_entorno("ENPRUEBA", nullptr);
  zztest::Grabadora g;
  registra(u"x", u"wb");
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Registro, ElMismoFlujoDosVeces) {
  FILE *f = registra(u"uno", u"rb", 3);
  zztest::Grabadora g;
  i_registra_fichero(f, u"otro", u"rb", "m.cpp", 4);
  EXPECT_EQ(i_informes(g), (std::vector<std::pair<std::string, std::string>>{
                               {"s_array_files[i].file != file", "uno (abierto en modulo.cpp, línea 3)"}}));
  EXPECT_EQ(i_flujos(), (std::vector<FILE *>{f, f}));
  i_quita_fichero(f, CIERTO);
  // Removal took out one entry, the first that matched: from "uno" and "otro" on the same stream,
  // "otro" is left to answer.
  EXPECT_EQ(std::u16string(i_nombre_fichero(f, CIERTO)), u"otro");
}

TEST_F(Registro, ArgumentosNulosSeInformanYElFlujoEntraIgual) {
  zztest::Grabadora g;
  FILE *f = flujo();
  i_registra_fichero(f, nullptr, u"rb", "m.cpp", 1);
  // The reading mode matters: no name comparison is made, so the entry with the null name just
  // before it is not compared and each call gives exactly one report.
  i_registra_fichero(nullptr, u"n", u"rb", "m.cpp", 2);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].condicion, "(filename) != NULL");
  EXPECT_EQ(v[1].condicion, "(file) != NULL");
  EXPECT_EQ(i_flujos(), (std::vector<FILE *>{f, nullptr}));
  i_sal_mutex_libreria(nullptr);
  EXPECT_TRUE(g.hay_condicion("(mutex) != NULL"));
}

TEST_F(Registro, PreguntarSiUnFicheroEstaAbierto) {
  zztest::Grabadora g;
  zuzive_comprobar_fichero_no_esta_abierto(u"c:\\datos\\a.txt");  // empty registry
  registra(u"c:\\otros\\b.txt", u"rb", 20);
  registra(u"c:\\datos\\a.txt", u"wb", 21);
  // The same file as the entry above, but entered for reading, so it causes no report now and
  // leaves two matches for the queries below.
  registra(u"C:/DATOS/A.TXT", u"rb", 22);
  EXPECT_EQ(g.cuantos(), 0u);
  struct Caso {
    const char16_t *nombre;
    bool abierto;
  };
  const Caso casos[] = {{u"C:/Datos/A.TXT", true},
                        {u"c:\\datos\\a.txt", true},
                        {u"c:\\datos\\..\\datos\\a.txt", false},
                        {u"datos\\a.txt", false},
                        {u"c:\\datos\\a.txt ", false}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(zuzive::detail::a_utf8(c.nombre));
    g.limpia();
    zuzive_comprobar_fichero_no_esta_abierto(c.nombre);
    if (c.abierto)  // the first match only
      EXPECT_EQ(i_informes(g), (std::vector<std::pair<std::string, std::string>>{
                                   {"fichero_abierto", "c:\\datos\\a.txt (abierto en modulo.cpp, línea 21)"}}));
    else
      EXPECT_EQ(g.cuantos(), 0u);
  }
}

TEST_F(Registro, ZuziveInicializaDaLaPreguntaAlDirectorio) {
  // Cleared first, so the pointer found afterwards must have been set by zuzive_inicializa and not
  // by an earlier call.
  rovezer_set_func_comprobar_fichero_no_esta_abierto(nullptr);
  zuzive_inicializa();
  ASSERT_EQ(rovezer_func_comprobar_fichero_no_esta_abierto(), &zuzive_comprobar_fichero_no_esta_abierto);
  EXPECT_EQ(i_dame_mutex_libreria(), i_dame_mutex_libreria());
  registra(u"/tmp/x");
  zztest::Grabadora g;
  rovezer_func_comprobar_fichero_no_esta_abierto()(u"/TMP/X");
  EXPECT_TRUE(g.hay_condicion("fichero_abierto"));
  zuzive_inicializa();  // a second call changes nothing and reports nothing
  // The one report is the "fichero_abierto" from the query above.
  EXPECT_EQ(g.cuantos(), 1u);
}

// Each entry keeps the count in force when it was entered; later sets and resets do not alter it.
// Here the four streams get 0, 1, 2 and 0.
TEST_F(Registro, ContextosTrapables) {
  zztest::Grabadora g;
  FILE *fuera = registra(u"fuera");
  zuzive_set_lecturas_trapables();
  FILE *dentro = registra(u"dentro");
  zuzive_set_lecturas_trapables();
  FILE *doble = registra(u"doble");
  zuzive_reset_lecturas_trapables();
  zuzive_reset_lecturas_trapables();
  FILE *despues = registra(u"despues");
  auto v = i_entradas();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].file, fuera);
  EXPECT_EQ(v[0].contexto_trapable, 0u);
  EXPECT_EQ(v[1].file, dentro);
  EXPECT_EQ(v[1].contexto_trapable, 1u);
  EXPECT_EQ(v[2].file, doble);
  EXPECT_EQ(v[2].contexto_trapable, 2u);
  EXPECT_EQ(v[3].file, despues);
  EXPECT_EQ(v[3].contexto_trapable, 0u);
  EXPECT_EQ(v[0].thread_id, GetCurrentThreadId());
  EXPECT_EQ(g.cuantos(), 0u);

  // A reset without a set: both reports, and the count at its largest...
  zuzive_reset_lecturas_trapables();
  // One reset from 0 gives both reports: the count is not above 0 beforehand, and after the
  // subtraction it has wrapped to its largest value.
  EXPECT_EQ(i_informes(g), (std::vector<std::pair<std::string, std::string>>{
                               {"s_en_contexto_trapable > 0", ""}, {"s_en_contexto_trapable != ULONG_MAX", ""}}));
  FILE *maximo = registra(u"maximo");
  EXPECT_EQ(i_entradas().back().file, maximo);
  EXPECT_EQ(i_entradas().back().contexto_trapable, UINT32_MAX);
  // ...from which the next set wraps to 0 and says so.
  g.limpia();
  zuzive_set_lecturas_trapables();
  EXPECT_EQ(i_informes(g), (std::vector<std::pair<std::string, std::string>>{{"s_en_contexto_trapable > 0", ""}}));
  registra(u"cero");
  // The wrap leaves the count at 0, the value the first stream of this test also relies on.
  EXPECT_EQ(i_entradas().back().contexto_trapable, 0u);
}

class RegistroHilos : public Registro {};

TEST_F(RegistroHilos, CadaHiloRespondeSoloDeSusFlujos) {
  registra(u"c:\\mio\\uno.txt", u"rb", 30);
  registra(u"c:\\mio\\dos.txt", u"wb", 31);
  // Orders the two threads: 1 means the other thread's stream is entered, 2 that this thread has
  // finished its own check. It also keeps the registra calls from overlapping.
  std::atomic<int> paso{0};
  std::thread ajeno([&] {
    registra(u"ajeno.txt");
    paso = 1;
    EXPECT_TRUE(zztest::espera_hasta([&] { return paso == 2; }));
    zuzive_chk_no_hay_ficheros_abiertos();  // its own stream only
  });
  ASSERT_TRUE(zztest::espera_hasta([&] { return paso == 1; }));
  zztest::Grabadora g;
  zuzive_chk_no_hay_ficheros_abiertos();
  // Each stream of the calling thread gives two reports, first the bare name, then the name with
  // its place. The stream "ajeno.txt" is in the registry by now but belongs to another thread, so
  // it is absent.
  const std::string k = "s_array_files[i].ThreadId != ThreadId";
  EXPECT_EQ(i_informes(g), (std::vector<std::pair<std::string, std::string>>{
                               {k, "c:\\mio\\uno.txt"},
                               {k, "c:\\mio\\uno.txt (abierto en modulo.cpp, línea 30)"},
                               {k, "c:\\mio\\dos.txt"},
                               {k, "c:\\mio\\dos.txt (abierto en modulo.cpp, línea 31)"}}));
  // Cleared before the other thread is let go, so that what is compared after the join is that
  // thread's reports alone.
  g.limpia();
  paso = 2;
  ajeno.join();
  EXPECT_EQ(i_informes(g), (std::vector<std::pair<std::string, std::string>>{
                               {k, "ajeno.txt"}, {k, "ajeno.txt (abierto en modulo.cpp, línea 7)"}}));
}

TEST_F(RegistroHilos, RegistrosYConsultasDeMuchosHilosALaVez) {
  std::vector<std::thread> hilos;
  std::atomic<int> malos{0};
#ifdef _WIN32
  // The Windows C library's tmpfile makes its files in the drive's root,
  // under names that threads at once may both pick: a folder of our own.
  zztest::DirectorioTemporal tmp;
#endif
  for (int h = 0; h < 8; ++h)
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 200; ++i) {
#ifdef _WIN32
        FILE *f = std::fopen(tmp.en(std::to_string(h) + "_" + std::to_string(i)).c_str(), "w+b");
#else
        FILE *f = std::tmpfile();
#endif
        std::u16string n = U("h" + std::to_string(h) + "_" + std::to_string(i));
        i_registra_fichero(f, n.c_str(), u"rb", "m", i);
        if (n != i_nombre_fichero(f, CIERTO)) ++malos;
        // A set and its reset cancel out, but other threads may enter streams in between, so the
        // count stored in an entry is not predictable here and is not checked.
        if (i % 7 == 0) zuzive_set_lecturas_trapables(), zuzive_reset_lecturas_trapables();
        zuzive_comprobar_fichero_no_esta_abierto(u"nadie");
        // Removal comes before fclose: once closed, the same FILE address may be handed to another
        // thread, whose entry would then be confused with this one.
        i_quita_fichero(f, CIERTO);
        std::fclose(f);
      }
    });
  for (auto &t : hilos) t.join();
  EXPECT_EQ(malos.load(), 0);
  EXPECT_TRUE(i_entradas().empty());
}

// A fresh process: eight threads make the first registry call together.
ZZ_HIJA(hija_primer_mutex_de_libreria) {
  zztest::Grabadora g;
  std::atomic<int> listos{0};
  std::vector<vxmutex_t *> vistos(8);
  std::vector<std::thread> hilos;
  for (int i = 0; i < 8; ++i)
    hilos.emplace_back([&, i] {
      listos++;
      // Spins until all eight threads have arrived, so their first calls fall as close together as
      // possible.
      while (listos < 8) {
      }
      // The vector already has its full size and each thread writes only its own element, so no
      // lock is needed.
      vistos[i] = i_dame_mutex_libreria();
    });
  for (auto &t : hilos) t.join();
  for (auto *m : vistos)
    if (m != vistos[0]) return 1;
  // A second creation of "zuzive_mutex" in the process would have been reported.
  return g.cuantos() == 0 ? 0 : 2;
}

TEST_F(RegistroHilos, DosHilosQueEmpiezanALaVezHacenUnSoloMutex) {
  // Each run needs a new process, because the mutex is first made only once in each. The race
  // depends on timing, so it is tried ten times.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(zztest::hijo_ejecuta("hija_primer_mutex_de_libreria"), 0);
}

// ---- the exit step, in child processes ---------------------------------------------------

// Every report of the child goes, one line each, to the file named in
// ZZ_INFORMES (appended; the sink stays in place until the process ends).
FILE *s_salida_informes = nullptr;
// Writes type, condition and message separated by bars, for example "1||text" for a type of 1 with
// no condition. A null message becomes empty text. Flushing puts each line in the file at once,
// whatever the process does next.
void i_sumidero_a_fichero(const zuzive_informe *inf, void *) {
  std::fprintf(s_salida_informes, "%d|%s|%s\n", static_cast<int>(inf->tipo), inf->condicion,
               inf->mensaje ? inf->mensaje : "");
  std::fflush(s_salida_informes);
}
// Needs ZZ_INFORMES in the environment, which the RegistroSalida fixture sets before it launches
// the child.
void i_informa_a_fichero() {
  s_salida_informes = std::fopen(std::getenv("ZZ_INFORMES"), "ab");  // the lines as written, also on Windows
  zuzive_pon_sumidero(i_sumidero_a_fichero, nullptr);
}

// Enters A, B, C, removes B, and ends the process normally with A and C open.
ZZ_HIJA(hija_sale_con_ficheros_abiertos) {
  i_informa_a_fichero();
  FILE *a = std::tmpfile(), *b = std::tmpfile(), *c = std::tmpfile();
  i_registra_fichero(a, u"A.txt", u"wb", "uno.cpp", 1);
  i_registra_fichero(b, u"B.txt", u"wb", "dos.cpp", 2);
  i_registra_fichero(c, u"C.txt", u"wb", "tres.cpp", 3);
  // B is both removed and closed, so it must not appear in the list made at exit.
  i_quita_fichero(b, CIERTO);
  std::fclose(b);
  return 0;
}

// The exit step run by hand: afterwards the registry and the library mutex
// are gone and the streams are still open.
ZZ_HIJA(hija_paso_de_salida_a_mano) {
  zztest::Grabadora g;
  FILE *a = std::tmpfile();
  i_registra_fichero(a, u"A.txt", u"wb", "uno.cpp", 1);
  vxmutex_t *antes = i_dame_mutex_libreria();
  atexit_ejecuta_pendientes();
  // The nonzero results tell the failures apart: 1 for the wrong number of message boxes, 2 for
  // entries left over, 3 for a stream that no longer writes, 4 for an extra report.
  if (g.cuantos(ZUZIVE_INFORME_CAJA_MENSAJE) != 1) return 1;
  vxmutex_t *m = i_entra_mutex_libreria();  // a new library mutex, made on first use again
  size_t n = i_copia_entradas(nullptr, 0);
  i_sal_mutex_libreria(&m);
  if (n != 0) return 2;
  // The flush forces a real write, since fputs alone could succeed just by filling the buffer.
  if (std::fputs("sigue abierto", a) < 0 || std::fflush(a) != 0) return 3;
  if (g.cuantos() != 1) return 4;
  (void)antes;
  return 0;
}

class RegistroSalida : public ::testing::Test {
 protected:
  std::string informes() { return zztest::lee_fichero(tmp_.en("informes")); }
  // Must be declared before informes_, whose initialiser takes the path from it.
  zztest::DirectorioTemporal tmp_;
  zztest::Entorno informes_{"ZZ_INFORMES", tmp_.en("informes").c_str()};
  zztest::Entorno redazozi_{"REDAZOZI", nullptr};
  zztest::Entorno en_prueba_{"ENPRUEBA", nullptr};  // each test says
};

// Every listed stream is followed by a space, the last one too, so the text ends in one. B is
// missing because it was removed.
const char k_lista[] =
    "ATENCION - No se han cerrado los siguientes ficheros: A.txt (abierto en uno.cpp, línea 1) "
    "C.txt (abierto en tres.cpp, línea 3) ";

TEST_F(RegistroSalida, EnPruebasConRedazoziEsUnAviso) {
  zztest::pon_entorno("ENPRUEBA", "1");
  zztest::pon_entorno("REDAZOZI", "1");
  EXPECT_EQ(zztest::hijo_ejecuta("hija_sale_con_ficheros_abiertos"), 0);
  // The whole file is compared, so this also proves that there was exactly one report. The two
  // bars together are its empty condition.
  EXPECT_EQ(informes(), std::to_string(ZUZIVE_INFORME_AVISO) + "||" + k_lista + "\n");
}

TEST_F(RegistroSalida, EnPruebasSinRedazoziEsUnaCajaDeMensaje) {
  zztest::pon_entorno("ENPRUEBA", "1");
  EXPECT_EQ(zztest::hijo_ejecuta("hija_sale_con_ficheros_abiertos"), 0);
  EXPECT_EQ(informes(), std::to_string(ZUZIVE_INFORME_CAJA_MENSAJE) + "||" + k_lista + "\n");
}

TEST_F(RegistroSalida, FueraDePruebasNoSeMuestraNada) {
  zztest::pon_entorno("ENPRUEBA", nullptr);
  // Set on purpose: it shows that "REDAZOZI" has no effect without "ENPRUEBA".
  zztest::pon_entorno("REDAZOZI", "1");
  EXPECT_EQ(zztest::hijo_ejecuta("hija_sale_con_ficheros_abiertos"), 0);
  // The child created the file when it installed its sink, so empty text means that nothing was
  // reported.
  EXPECT_EQ(informes(), "");
}

TEST_F(RegistroSalida, TrasElPasoDeSalidaNoQuedaRegistroYLosFlujosSiguenAbiertos) {
  zztest::pon_entorno("ENPRUEBA", "1");
  EXPECT_EQ(zztest::hijo_ejecuta("hija_paso_de_salida_a_mano"), 0);
}

}  // namespace
