// Closing and region locks: a close that fails on /dev/full ends the process
// with code 4, a failed flush counts as a failed close, the end-of-file close
// warns only in test runs, a trappable context closes only the calling
// thread's streams (real threads), and region locks hold between real
// processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "llamadas.h"
#endif
#include "flujos.h"
#include "plataforma.h"
#include "unicode.h"
#include "zuzive.h"
#include "zuzive/interno.h"
#include "zz_test.h"

namespace {

namespace pl = zuzive::plataforma;
using zuzive::detail::a_utf8;
using zuzive::detail::de_utf8;

constexpr const char *k_modulo = "prueba (ZUZIVE.DLL)";

FILE *i_abre(const std::string &ruta, const char16_t *modo) {
  std::u16string w = de_utf8(ruta);
  return f_lc_fopen_u(w.c_str(), modo, k_modulo, __LINE__);
}

class Cierre : public zztest::ConTemporalIngles {
 protected:
  FILE *abre(const std::string &n, const char16_t *modo = u"wb") { return i_abre(tmp_.en(n), modo); }
};

TEST_F(Cierre, CerrarQuitaDelRegistroYVaciaElBuffer) {
  FILE *f = abre("f.txt");
  ASSERT_NE(f, nullptr);
  f_lc_fwrite("hola", 1, 4, f, k_modulo, 1);
  EXPECT_TRUE(i_fichero_registrado(f, CIERTO));
  zztest::Grabadora g;
  lc_fclose(f);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_FALSE(i_fichero_registrado(f, CIERTO));
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.txt")), "hola");
}

// A stream whose error indicator an earlier call set (a read refused on a
// stream open only for writing, a write refused on one open only for
// reading) has lost nothing: its close succeeds, without a report, and the
// file keeps what was written. The close answers for its flush and the
// system's close, not for the indicator.
TEST_F(Cierre, IndicadorDeErrorDeUnaLlamadaAnteriorNoHaceFallarElCierre) {
  struct Caso {
    const char *que;
    const char16_t *modo;
    void (*llamada)(FILE *);
    const char *contenido;
  };
  const Caso casos[] = {
      {"a read of a stream open only for writing", u"wb",
       [](FILE *f) {
         f_lc_fwrite("hola", 1, 4, f, k_modulo, __LINE__);
         char c[4];
         EXPECT_EQ(f_lc_fread_sin_error(c, 1, sizeof c, f), 0u);
       },
       "hola"},
      {"a write to a stream open only for reading", u"rb",
       [](FILE *f) { EXPECT_EQ(f_lc_fputc('x', f), EOF); },
       "previo"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    zztest::escribe_fichero(tmp_.en("ind.bin"), "previo");
    FILE *f = abre("ind.bin", c.modo);
    ASSERT_NE(f, nullptr);
    c.llamada(f);
    EXPECT_NE(f_lc_ferror(f), 0);
    zztest::Grabadora g;
    lc_fclose(f);
    EXPECT_EQ(g.cuantos(), 0u) << (g.cuantos() ? g.informes()[0].mensaje : std::string());
    EXPECT_EQ(zztest::lee_fichero(tmp_.en("ind.bin")), c.contenido);
  }
}

// The flush or the close fails without a full disk (EIO through the
// system-call table): the closing message names the file, and the stream has
// left the registry all the same.
TEST_F(Cierre, CierreFallidoSinProblemaDeDisco) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  struct Caso {
    const char *que;
    int (*fflush)(FILE *);
    int (*fclose)(FILE *);
  };
  const Caso casos[] = {
      {"the flush fails, the close does not",
       [](FILE *f) -> int {
         if (!f) return std::fflush(f);
         errno = EIO;
         return EOF;
       },
       &std::fclose},
      {"the close fails",
       &std::fflush,
       [](FILE *f) -> int {
         std::fclose(f);
         errno = EIO;
         return EOF;
       }},
  };
  for (const auto &c : casos) {
    FILE *f = abre("f.txt");
    ASSERT_NE(f, nullptr);
    f_lc_fwrite("hola", 1, 4, f, k_modulo, 1);
    zztest::Grabadora g;
    pl::llamadas().fflush = c.fflush;
    pl::llamadas().fclose = c.fclose;
    lc_fclose(f);
    pl::restaura_llamadas();
    const std::string mensaje = "Error CLOSING file " + tmp_.en("f.txt");
    auto v = g.informes();
    ASSERT_EQ(v.size(), 2u) << c.que;
    EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO_COMO_ERROR) << c.que;
    EXPECT_EQ(v[0].mensaje, mensaje) << c.que;
    EXPECT_EQ(v[1].tipo, ZUZIVE_INFORME_ERROR_INTERNO) << c.que;
    EXPECT_EQ(v[1].condicion, "") << c.que;
    EXPECT_EQ(v[1].mensaje, mensaje) << c.que;
    EXPECT_FALSE(i_fichero_registrado(f, CIERTO)) << c.que;
  }
#endif
}

// Another thread's f_lc_fflushall while a close is under way: its flush of
// every stream must not write the closing stream's buffer once the stream
// has left the registry, or a write lost there is reported without the
// file's name and the close passes for a success. The close's own flush is
// caught (call table) as it begins; another thread's f_lc_fflushall runs
// then, and the bytes must still be in the buffer for the close to write.
#ifndef _WIN32
namespace vacia_durante_cierre {
std::atomic<FILE *> objetivo{nullptr};
std::atomic<bool> hecho{false};
std::atomic<long> pendientes{-1};
std::thread *otro = nullptr;
int fflush(FILE *f) {
  if (f && f == objetivo.exchange(nullptr)) {
    otro = new std::thread([] {
      f_lc_fflushall();
      hecho = true;
    });
    // Bounded: with the stream held by its close, the other thread's flush
    // of every stream waits for the close and never ends meanwhile.
    for (int i = 0; i < 300 && !hecho; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pendientes = static_cast<long>(pl::bytes_pendientes(f));
  }
  return std::fflush(f);
}
}  // namespace vacia_durante_cierre
#endif

TEST_F(Cierre, UnVaciadoDeTodosDuranteElCierreNoEscribeElBufferDelQueSeCierra) {
  ZZ_SOLO_POSIX("the close's flush caught through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  namespace v = vacia_durante_cierre;
  FILE *f = abre("f.txt");
  ASSERT_NE(f, nullptr);
  f_lc_fwrite("hola", 1, 4, f, k_modulo, 1);
  ASSERT_EQ(pl::bytes_pendientes(f), 4u);
  zztest::Grabadora g;
  v::objetivo = f;
  v::hecho = false;
  pl::llamadas().fflush = v::fflush;
  lc_fclose(f);
  ASSERT_NE(v::otro, nullptr);
  v::otro->join();
  delete v::otro;
  v::otro = nullptr;
  pl::restaura_llamadas();
  EXPECT_EQ(v::pendientes.load(), 4) << "the buffer was written by the other thread's flush, not by the close";
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.txt")), "hola");
#endif
}

using CierreDeathTest = Cierre;

// glibc's fclose succeeds after the flush of the buffered bytes failed on
// /dev/full: that lost write is a failed close, and a full disk ends the
// process.
TEST_F(CierreDeathTest, CierreEnDiscoLlenoTerminaConCodigo4) {
  ZZ_SOLO_POSIX("a full disk through /dev/full");
  EXPECT_EXIT(
      {
        FILE *f = i_abre("/dev/full", u"wb");
        f_lc_fwrite("0123456789", 1, 10, f, k_modulo, 1);
        lc_fclose(f);
        std::exit(0);
      },
      testing::ExitedWithCode(4), "internal warning: There is no free space in disk");
}

// No names of network resources here: a name that begins with two
// backslashes is an ordinary relative name, which the disk check still takes
// for one.
TEST_F(CierreDeathTest, CierreFallidoEnRecursoDeRedTerminaConCodigo4) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  EXPECT_EXIT(
      {
        if (chdir(tmp_.ruta().c_str()) != 0) std::exit(1);
        FILE *f = f_lc_fopen_u(u"\\\\srv\\recurso\\f.dat", u"wb", k_modulo, __LINE__);
        pl::llamadas().fflush = [](FILE *) -> int {
          errno = EIO;
          return EOF;
        };
        lc_fclose(f);
        std::exit(0);
      },
      testing::ExitedWithCode(4), "Error accessing network resource: .*srv.*recurso.*f\\.dat");
#endif
}

using zztest::Entorno;

TEST_F(Cierre, CerrarAlFinalAvisaSoloEnPruebas) {
  struct Caso {
    const char *que;
    int64_t posicion;  // where the stream stands when it is closed; 10 bytes were written
    bool en_prueba;
    bool aviso;
  };
  const Caso casos[] = {
      {"at the end", 10, true, false},
      {"before the end: the file is longer", 4, true, true},
      {"beyond the end: the file is shorter", 25, true, true},
      {"before the end, outside a test run", 4, false, false},
  };
  for (const auto &c : casos) {
    Entorno e("ENPRUEBA", c.en_prueba ? "1" : nullptr);
    FILE *f = abre("f.bin");
    ASSERT_NE(f, nullptr);
    f_lc_fwrite("0123456789", 1, 10, f, k_modulo, 1);
    zuzive_fseek_i64(f, c.posicion, SEEK_SET);
    zztest::Grabadora g;
    lc_fclose_al_final(f);
    auto v = g.informes();
    ASSERT_EQ(v.size(), c.aviso ? 1u : 0u) << c.que;
    if (c.aviso) {
      EXPECT_EQ(v[0].tipo, ZUZIVE_INFORME_AVISO) << c.que;
      EXPECT_EQ(v[0].mensaje, tmp_.en("f.bin")) << c.que;
    }
    EXPECT_EQ(zztest::lee_fichero(tmp_.en("f.bin")), "0123456789") << c.que;
  }
  // A stream the library did not open: the size is asked by the registry's
  // placeholder name, which is reported, and nothing is warned about.
  FILE *ajeno = std::fopen(tmp_.en("f.bin").c_str(), "rb");
  ASSERT_NE(ajeno, nullptr);
  zztest::Grabadora g;
  lc_fclose_al_final(ajeno);
  EXPECT_TRUE(g.hay_condicion("res != 0"));
  EXPECT_TRUE(g.hay_mensaje_con("(no abierto con zuzive)"));
  EXPECT_EQ(g.cuantos(ZUZIVE_INFORME_AVISO), 0u);
}

// ---- trappable contexts (real threads) ---------------------------------------

// A thread that opens a stream (inside the context if one is open), then
// waits until it is told to close it.
class OtroHilo {
 public:
  explicit OtroHilo(const std::string &ruta) {
    h_ = std::thread([this, ruta] {
      FILE *f = i_abre(ruta, u"wb");
      {
        std::lock_guard<std::mutex> l(m_);
        f_ = f;
      }
      cv_.notify_all();
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [this] { return cerrar_; });
      lc_fclose(f_);
    });
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return f_ != nullptr; });
  }
  ~OtroHilo() {
    {
      std::lock_guard<std::mutex> l(m_);
      cerrar_ = true;
    }
    cv_.notify_all();
    h_.join();
  }
  FILE *fichero() {
    std::lock_guard<std::mutex> l(m_);
    return f_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  FILE *f_ = nullptr;
  bool cerrar_ = false;
  std::thread h_;
};

using CierreHilos = Cierre;

TEST_F(CierreHilos, ContextoTrapableCierraSoloLosDelHiloQueLlama) {
  zuzive_set_lecturas_trapables();
  FILE *a = abre("a.txt");
  FILE *a2 = abre("a2.txt");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a2, nullptr);
  f_lc_fwrite("de a", 1, 4, a, k_modulo, 1);
  {
    OtroHilo b(tmp_.en("b.txt"));
    zuzive_reset_lecturas_trapables();
    FILE *c = abre("c.txt");  // outside any context
    ASSERT_NE(c, nullptr);

    zztest::Grabadora g;
    zuzive_cierra_ficheros_abierto_en_contexto_trapable();
    // No context is open any more: reported, and the streams are closed all the same.
    auto v = g.informes();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].condicion, "s_en_contexto_trapable > 0");
    EXPECT_FALSE(i_fichero_registrado(a, CIERTO));
    EXPECT_FALSE(i_fichero_registrado(a2, CIERTO));
    EXPECT_EQ(zztest::lee_fichero(tmp_.en("a.txt")), "de a");
    EXPECT_TRUE(i_fichero_registrado(b.fichero(), CIERTO));
    EXPECT_TRUE(i_fichero_registrado(c, CIERTO));
    lc_fclose(c);
  }
}

TEST_F(CierreHilos, ContextoAbiertoNoSeInformaNiCambia) {
  zuzive_set_lecturas_trapables();
  FILE *a = abre("a.txt");
  OtroHilo b(tmp_.en("b.txt"));
  zztest::Grabadora g;
  zuzive_cierra_ficheros_abierto_en_contexto_trapable();
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_FALSE(i_fichero_registrado(a, CIERTO));
  EXPECT_TRUE(i_fichero_registrado(b.fichero(), CIERTO));
  // The count is left as it was: still one context open.
  vxmutex_t *m = i_entra_mutex_libreria();
  const uint32_t abiertos = i_contextos_trapables_abiertos();
  i_sal_mutex_libreria(&m);
  EXPECT_EQ(abiertos, 1u);
  zuzive_reset_lecturas_trapables();
}

// A stream entered twice (reported in a test run) is closed once: a second
// fclose of the same stream would release it twice.
TEST_F(CierreHilos, StreamRegistradoDosVecesSeCierraUnaVez) {
  zuzive_set_lecturas_trapables();
  FILE *f = abre("doble.txt");
  ASSERT_NE(f, nullptr);
  std::u16string n = de_utf8(tmp_.en("doble.txt"));
  {
    zztest::Grabadora g;
    i_registra_fichero(f, n.c_str(), u"rb", k_modulo, __LINE__);
  }
  f_lc_fwrite("x", 1, 1, f, k_modulo, 1);
  zztest::Grabadora g;
  zuzive_cierra_ficheros_abierto_en_contexto_trapable();
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_FALSE(i_fichero_registrado(f, CIERTO));
  EXPECT_EQ(zztest::lee_fichero(tmp_.en("doble.txt")), "x");
  zuzive_reset_lecturas_trapables();
}

// ---- region locks -------------------------------------------------------------

// Opens the file with the mode and tries to lock the range; exits with 10 +
// the result (3 when the file does not open).
ZZ_HIJA(hija_prueba_zona) {
  if (args.size() != 4) return 2;
  FILE *f = i_abre(args[0], de_utf8(args[1]).c_str());
  if (!f) return 3;
  int r = lc_bloquea_zona_fichero(f, std::stoll(args[2]), SEEK_SET, std::stoi(args[3]));
  return 10 + r;
}

// Locks the range and holds it until killed; creates `listo` once it holds it.
// A fifth argument gives the stream's mode (else "rb+").
ZZ_HIJA(hija_sostiene_zona) {
  if (args.size() != 4 && args.size() != 5) return 2;
  FILE *f = i_abre(args[0], args.size() == 5 ? de_utf8(args[4]).c_str() : u"rb+");
  if (!f) return 3;
  if (lc_bloquea_zona_fichero(f, std::stoll(args[1]), SEEK_SET, std::stoi(args[2])) != 1) return 4;
  zztest::escribe_fichero(args[3], "");
  for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

class Zonas : public Cierre {
 protected:
  void SetUp() override {
    Cierre::SetUp();
    ruta_ = tmp_.en("zonas.bin");
    std::string c(64 * 1024, '\0');
    for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>(i % 251);
    zztest::escribe_fichero(ruta_, c);
  }
  // What a lock by another process on the range gives: 1 or 0.
  int otro_proceso(const char *modo, int64_t desde, int32_t n) {
    return zztest::hijo_ejecuta("hija_prueba_zona", {ruta_, modo, std::to_string(desde), std::to_string(n)}) - 10;
  }
  std::string ruta_;
};

TEST_F(Zonas, EntreProcesos) {
  FILE *f = i_abre(ruta_, u"rb+");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  ASSERT_EQ(lc_bloquea_zona_fichero(f, 100, SEEK_SET, 10), 1);
  struct Caso {
    const char *modo;
    int64_t desde;
    int32_t n;
    int esperado;
  };
  // Writers and read-only descriptors alike are refused any byte of it.
  const Caso casos[] = {
      {"rb+", 105, 1, 0}, {"rb+", 95, 6, 0}, {"rb+", 109, 1, 0}, {"rb+", 110, 5, 1},
      {"rb", 100, 1, 0},  {"rb", 90, 10, 1},  {"wb+", 100, 20, 0},
  };
  for (const auto &c : casos)
    EXPECT_EQ(otro_proceso(c.modo, c.desde, c.n), c.esperado) << c.modo << " " << c.desde << " " << c.n;
  ASSERT_EQ(lc_desbloquea_zona_fichero(f, 100, SEEK_SET, 10), 1);
  EXPECT_EQ(otro_proceso("rb+", 105, 1), 1);
  EXPECT_EQ(otro_proceso("rb", 100, 10), 1);
  EXPECT_EQ(g.cuantos(), 0u);
  lc_fclose(f);
}

TEST_F(Zonas, CeroBytesEsUnByte) {
  FILE *f = i_abre(ruta_, u"rb+");
  ASSERT_EQ(lc_bloquea_zona_fichero(f, 50, SEEK_SET, 0), 1);
  EXPECT_EQ(otro_proceso("rb+", 50, 1), 0);
  EXPECT_EQ(otro_proceso("rb+", 51, 1), 1);
  EXPECT_EQ(otro_proceso("rb+", 49, 1), 1);
  ASSERT_EQ(lc_desbloquea_zona_fichero(f, 50, SEEK_SET, 0), 1);
  EXPECT_EQ(otro_proceso("rb+", 50, 1), 1);
  lc_fclose(f);
}

TEST_F(Zonas, UnLectorBloqueaFrenteALectoresYEscritores) {
  FILE *f = i_abre(ruta_, u"rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(lc_bloquea_zona_fichero(f, 0, SEEK_SET, 4), 1);
  EXPECT_EQ(otro_proceso("rb", 0, 4), 0);
  EXPECT_EQ(otro_proceso("rb+", 3, 1), 0);
  EXPECT_EQ(otro_proceso("rb", 4, 4), 1);
  lc_fclose(f);
  // Closing the stream drops its locks.
  EXPECT_EQ(otro_proceso("rb+", 0, 4), 1);
}

TEST_F(Zonas, DosStreamsDeUnProcesoSeExcluyen) {
  FILE *a = i_abre(ruta_, u"rb+");
  FILE *b = i_abre(ruta_, u"rb");
  ASSERT_EQ(lc_bloquea_zona_fichero(a, 10, SEEK_SET, 10), 1);
  EXPECT_EQ(lc_bloquea_zona_fichero(b, 15, SEEK_SET, 1), 0);
  EXPECT_EQ(lc_bloquea_zona_fichero(b, 20, SEEK_SET, 1), 1);
  EXPECT_EQ(lc_bloquea_zona_fichero(a, 20, SEEK_SET, 1), 0);
  lc_fclose(b);
  lc_fclose(a);
}

TEST_F(Zonas, UnTitularMuertoSueltaLaZona) {
  const std::string listo = tmp_.en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_sostiene_zona", {ruta_, "1000", "100", listo});
  ASSERT_TRUE(zztest::espera_fichero(listo));
  FILE *f = i_abre(ruta_, u"rb+");
  EXPECT_EQ(lc_bloquea_zona_fichero(f, 1050, SEEK_SET, 1), 0);
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  EXPECT_EQ(lc_bloquea_zona_fichero(f, 1050, SEEK_SET, 1), 1);
  lc_fclose(f);
}

// A refused request leaves every range the stream held as it was, whether
// the range that refuses it is held by a stream of this process or of
// another one, and whatever the stream's mode.
TEST_F(Zonas, UnaPeticionRechazadaNoSueltaLoQueYaSeTenia) {
  struct Caso {
    const char *modo;
    bool otro_en_hijo;
  };
  const Caso casos[] = {{"rb", false}, {"rb", true}, {"rb+", false}, {"rb+", true}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::string(c.modo) + (c.otro_en_hijo ? " against another process" : " within the process"));
    FILE *r1 = i_abre(ruta_, de_utf8(c.modo).c_str());
    ASSERT_NE(r1, nullptr);
    ASSERT_EQ(lc_bloquea_zona_fichero(r1, 0, SEEK_SET, 10), 1);
    FILE *r2 = nullptr;
    zztest::Hijo h;
    if (c.otro_en_hijo) {
      const std::string listo = tmp_.en(std::string("listo_") + c.modo);
      h = zztest::hijo_lanza("hija_sostiene_zona", {ruta_, "12", "1", listo, "rb"});
      for (int i = 0; i < 2000 && !zztest::existe(listo); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(zztest::existe(listo));
    } else {
      r2 = i_abre(ruta_, u"rb");
      ASSERT_EQ(lc_bloquea_zona_fichero(r2, 12, SEEK_SET, 1), 1);
    }
    EXPECT_EQ(lc_bloquea_zona_fichero(r1, 5, SEEK_SET, 10), 0);
    // Every byte of [0, 10) is still r1's, for writers and readers, here and elsewhere.
    for (int64_t b : {0, 5, 6, 9}) {
      EXPECT_EQ(otro_proceso("rb+", b, 1), 0) << b;
      EXPECT_EQ(otro_proceso("rb", b, 1), 0) << b;
    }
    FILE *w = i_abre(ruta_, u"rb+");
    EXPECT_EQ(lc_bloquea_zona_fichero(w, 6, SEEK_SET, 1), 0);
    // What the refused request reached beyond the held range is free again.
    EXPECT_EQ(lc_bloquea_zona_fichero(w, 10, SEEK_SET, 1), 1);
    EXPECT_EQ(lc_desbloquea_zona_fichero(w, 10, SEEK_SET, 1), 1);
    lc_fclose(w);
    if (r2) lc_fclose(r2);
    if (c.otro_en_hijo) {
      h.mata(SIGKILL);
      EXPECT_EQ(h.espera(), 128 + SIGKILL);
    }
    ASSERT_EQ(lc_desbloquea_zona_fichero(r1, 0, SEEK_SET, 10), 1);
    EXPECT_EQ(otro_proceso("rb+", 6, 1), 1);
    lc_fclose(r1);
  }
}

// The read-only locker that finds the range free, takes it and only then
// sees another locker that came in meanwhile undoes only what it added.
// The race is made certain by answering the first question "free".
#ifndef _WIN32
int s_preguntas_a_mentir = 0;
int i_fcntl_que_llega_tarde(int fd, int cmd, struct flock *fl) {
  int r = ::fcntl(fd, cmd, fl);
  if (r == 0 && cmd == F_OFD_GETLK && s_preguntas_a_mentir > 0) {
    --s_preguntas_a_mentir;
    fl->l_type = F_UNLCK;
  }
  return r;
}
#endif

TEST_F(Zonas, OtroQueLlegaEntreLaPreguntaYElBloqueoNoSueltaLoQueYaSeTenia) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h): the answer of an open-file-description lock query (F_OFD_GETLK)");
#ifndef _WIN32
  FILE *r1 = i_abre(ruta_, u"rb");
  FILE *r2 = i_abre(ruta_, u"rb");
  ASSERT_EQ(lc_bloquea_zona_fichero(r1, 0, SEEK_SET, 10), 1);
  ASSERT_EQ(lc_bloquea_zona_fichero(r1, 20, SEEK_SET, 5), 1);
  ASSERT_EQ(lc_bloquea_zona_fichero(r2, 12, SEEK_SET, 1), 1);
  s_preguntas_a_mentir = 1;
  pl::llamadas().fcntl_lock = i_fcntl_que_llega_tarde;
  // [5, 30) covers both held ranges, the foreign byte and free bytes between.
  EXPECT_EQ(lc_bloquea_zona_fichero(r1, 5, SEEK_SET, 25), 0);
  pl::restaura_llamadas();
  EXPECT_EQ(s_preguntas_a_mentir, 0);
  struct Caso {
    int64_t byte;
    int esperado;
  };
  const Caso casos[] = {{0, 0}, {6, 0}, {9, 0}, {10, 1}, {11, 1}, {12, 0}, {15, 1}, {19, 1},
                        {20, 0}, {24, 0}, {25, 1}, {29, 1}};
  for (const Caso &c : casos) EXPECT_EQ(otro_proceso("rb+", c.byte, 1), c.esperado) << c.byte;
  lc_fclose(r2);
  lc_fclose(r1);
#endif
}

TEST_F(Zonas, ElStreamQuedaAlPrincipioDeLaZonaYSigueLeyendoBien) {
  ZZ_SOLO_POSIX("a seek within the stream's buffer that leaves the descriptor where it was (the Windows runtime moves it)");
  FILE *f = i_abre(ruta_, u"rb");
  ASSERT_NE(f, nullptr);
  const int fd = fileno(f);
  // A read fills the stream's buffer: the descriptor stands past it.
  ASSERT_EQ(f_lc_fgetc(f), 0);
  zuzive_fseek_i64(f, 10, SEEK_SET);
  const off_t tras_busqueda = lseek(fd, 0, SEEK_CUR);
  ASSERT_NE(tras_busqueda, 10) << "the seek within the buffer left the descriptor at the range";

  ASSERT_EQ(lc_bloquea_zona_fichero(f, 10, SEEK_SET, 5), 1);
  EXPECT_EQ(cio_telli64(f), 10);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), tras_busqueda);
  // The lock covers the range from the stream's position, not the descriptor's.
  EXPECT_EQ(otro_proceso("rb+", 12, 1), 0);
  EXPECT_EQ(otro_proceso("rb+", tras_busqueda, 1), 1);
  // The buffer still matches the descriptor: the stream reads on from 10.
  unsigned char b[3];
  ASSERT_EQ(f_lc_fread_sin_error(b, 1, 3, f), 3u);
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[2], 12);

  // Relative origins: from the end and from the current position.
  ASSERT_EQ(lc_bloquea_zona_fichero(f, -16, SEEK_END, 4), 1);
  EXPECT_EQ(cio_telli64(f), 64 * 1024 - 16);
  ASSERT_EQ(lc_desbloquea_zona_fichero(f, -8, SEEK_CUR, 4), 1);
  EXPECT_EQ(cio_telli64(f), 64 * 1024 - 24);
  lc_fclose(f);
}

TEST_F(Zonas, ArgumentosQueNoSirven) {
  zztest::Grabadora g;
  EXPECT_EQ(lc_bloquea_zona_fichero(nullptr, 0, SEEK_SET, 1), 0);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "(fichero) != NULL");
  g.limpia();
  FILE *f = i_abre(ruta_, u"rb+");
  // A negative count locks nothing.
  EXPECT_EQ(lc_bloquea_zona_fichero(f, 0, SEEK_SET, -5), 0);
  EXPECT_EQ(g.cuantos(), 0u);
  // A seek that fails is reported by the seek, and nothing is locked at the
  // place where the stream stayed.
  EXPECT_EQ(lc_bloquea_zona_fichero(f, -1, SEEK_SET, 4), 0);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "res == 0");
  EXPECT_EQ(otro_proceso("rb+", 0, 1), 1);
  lc_fclose(f);
}

}  // namespace
