// Named shared memory segments: the names of the three scopes, zero-filled
// new segments, a second creation that keeps the bytes, two processes on
// one segment, segments that vanish with their last user (killed or not),
// the connection order, sizes, and failures of the system calls.
#include <signal.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#define ZUZIVE_MODULO ZZ_MODULO_VXCOMPARTIDA
#include "comun/marco.h"
#ifndef _WIN32
#include "llamadas.h"
#endif
#include "plataforma.h"
#include "segmento.h"
#include "vxcompartida.h"
#include "base_windows.h"
#include "zz_test.h"

namespace plat = zuzive::plataforma;
using zztest::Grabadora;

namespace {

using zztest::espera_fichero;

uint8_t *vista(vxcompartida_t *v) {
  return static_cast<uint8_t *>(vxcompartida_nousar_puntero_a_memoria_compartida(v));
}

bool todo_ceros(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

std::vector<std::string> condiciones(const Grabadora &g) {
  std::vector<std::string> v;
  for (auto &i : g.informes()) v.push_back(i.condicion.empty() ? i.mensaje : i.condicion);
  return v;
}

}  // namespace

// Creates the global segment ("T", args[0], 64 bytes), checks that bytes 0..3
// read "ABCD" (written by the parent), writes "wxyz" at 8, writes args[1]
// and, with args[2] given, waits for that file before leaving.
ZZ_HIJA(hija_comparte) {
  std::u16string inst = zuzive::detail::de_utf8(args[0]);
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_global(u"T", inst.c_str(), 64);
  if (!v) return 2;
  uint8_t *p = vista(v);
  if (std::memcmp(p, "ABCD", 4) != 0) return 3;
  std::memcpy(p + 8, "wxyz", 4);
  zztest::escribe_fichero(args[1], "");
  if (args.size() > 2 && !espera_fichero(args[2])) return 4;
  vxcompartida_nousar_destruye(&v);
  return 0;
}

// Creates the plain segment ("T", args[0], 32 bytes), fills it with 0x5A,
// writes args[1], then leaves without closing (args[2] "sale") or waits
// to be killed ("espera").
ZZ_HIJA(hija_abandona) {
  std::u16string inst = zuzive::detail::de_utf8(args[0]);
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_compartida(u"T", inst.c_str(), 32);
  if (!v) return 2;
  std::memset(vista(v), 0x5A, 32);
  zztest::escribe_fichero(args[1], "");
  if (args[2] == "sale") _exit(0);
  zztest::espera_a_que_la_maten();
}

class Vxcompartida : public zztest::ConTemporal {};

TEST_F(Vxcompartida, CadaAmbitoTieneSuNombreConLaInstanciaPrimero) {
  Grabadora g;
  struct {
    vxcompartida_t *(*crea)(const char16_t *, const char16_t *, uint32_t);
    const char *nombre;
  } casos[] = {
      {vxcompartida_nousar_crea_memoria_compartida, "I_T_ZAZOSharedMem"},
      {vxcompartida_nousar_crea_memoria_global, "Global\\I_T_ZAZOSharedMem"},
      {vxcompartida_nousar_crea_memoria_local, "Local\\I_T_ZAZOSharedMem"},
  };
  for (auto &c : casos) {
    vxcompartida_t *v = c.crea(u"T", u"I", 16);
    ASSERT_NE(v, nullptr) << c.nombre;
    plat::segmento *s = plat::abre_segmento(c.nombre);
    EXPECT_NE(s, nullptr) << c.nombre;
    if (s) plat::cierra_segmento(s);
    // Type and instance swapped is another segment.
    EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"I", u"T", 16), nullptr);
    vxcompartida_nousar_destruye(&v);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(plat::abre_segmento(c.nombre), nullptr) << c.nombre << " outlived its last user";
  }
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Vxcompartida, NuevoEnCerosYUnaSegundaCreacionConservaElContenido) {
  Grabadora g;
  vxcompartida_t *a = vxcompartida_nousar_crea_memoria_global(u"i_shared_safemutex_t", u"X", 46);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(todo_ceros(vista(a), 46));
  std::memcpy(vista(a), "datos", 5);
  vxcompartida_t *b = vxcompartida_nousar_crea_memoria_global(u"i_shared_safemutex_t", u"X", 46);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(vista(b), "datos", 5), 0);
  vista(b)[45] = 7;
  EXPECT_EQ(vista(a)[45], 7);
  vxcompartida_nousar_destruye(&a);
  EXPECT_EQ(vista(b)[45], 7);
  vxcompartida_nousar_destruye(&b);
  // The last user has gone: the name makes a new, zero segment.
  vxcompartida_t *c = vxcompartida_nousar_crea_memoria_global(u"i_shared_safemutex_t", u"X", 46);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(todo_ceros(vista(c), 46));
  vxcompartida_nousar_destruye(&c);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Vxcompartida, DosProcesosVenLosMismosBytes) {
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_global(u"T", u"compartido", 64);
  ASSERT_NE(v, nullptr);
  std::memcpy(vista(v), "ABCD", 4);
  const std::string listo = tmp_.en("listo"), fin = tmp_.en("fin");
  zztest::Hijo h = zztest::hijo_lanza("hija_comparte", {"compartido", listo, fin});
  ASSERT_TRUE(espera_fichero(listo));
  EXPECT_EQ(std::memcmp(vista(v) + 8, "wxyz", 4), 0);
  zztest::escribe_fichero(fin, "");
  EXPECT_EQ(h.espera(), 0);
  // The child's creation did not clear the parent's bytes either.
  EXPECT_EQ(std::memcmp(vista(v), "ABCD", 4), 0);
  vxcompartida_nousar_destruye(&v);
}

// Creates the plain segment ("T", args[0]) of args[1] bytes, fills it with
// 0x5A, writes args[2] and waits to be killed.
ZZ_HIJA(hija_abandona_de_tamanyo) {
  std::u16string inst = zuzive::detail::de_utf8(args[0]);
  const uint32_t n = static_cast<uint32_t>(std::stoul(args[1]));
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_compartida(u"T", inst.c_str(), n);
  if (!v) return 2;
  std::memset(vista(v), 0x5A, n);
  zztest::escribe_fichero(args[2], "");
  zztest::espera_a_que_la_maten();
}

TEST_F(Vxcompartida, UnSegmentoReclamadoTieneElTamanyoPedidoYNadaMas) {
  ZZ_SOLO_POSIX("the segment's backing file in the POSIX backend's private directory, its size after a reclaim");
#ifndef _WIN32
  // This process's first use of the directory is behind it, so the file the
  // killed child leaves is found by the creation below, not by a sweep.
  ASSERT_GE(plat::directorio_privado(), 0);
  const std::string listo = tmp_.en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_abandona_de_tamanyo", {"grande", "1048576", listo});
  ASSERT_TRUE(espera_fichero(listo));
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  const std::string ruta = tmp_.en("run/zuzive/") + plat::nombre_fichero_segmento("grande_T_ZAZOSharedMem");
  struct stat st;
  ASSERT_EQ(stat(ruta.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 1048576);
  Grabadora g;
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_compartida(u"T", u"grande", 16);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(todo_ceros(vista(v), 16));
  ASSERT_EQ(stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16);  // made new at its own size, not cleared at the dead one's
  vxcompartida_nousar_destruye(&v);
  EXPECT_EQ(g.cuantos(), 0u);
#endif
}

TEST_F(Vxcompartida, UnEnlaceDuroConElNombreNoEsUnSegmento) {
  ZZ_SOLO_POSIX("a hard link planted under the name of the segment's backing file in the POSIX backend's private directory");
#ifndef _WIN32
  ASSERT_GE(plat::directorio_privado(), 0);
  // A file of the user's elsewhere, linked in under the segment's name.
  const std::string otro = tmp_.en("datos");
  const std::string datos(1 << 20, 'z');
  zztest::escribe_fichero(otro, datos);
  ASSERT_EQ(chmod(otro.c_str(), 0600), 0);
  const std::string ruta = tmp_.en("run/zuzive/") + plat::nombre_fichero_segmento("I_T_ZAZOSharedMem");
  ASSERT_EQ(link(otro.c_str(), ruta.c_str()), 0);
  Grabadora g;
  EXPECT_EQ(vxcompartida_nousar_crea_memoria_compartida(u"T", u"I", 16), nullptr);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"2_ (5)", "hMap != NULL"}));
  EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 16), nullptr);
  EXPECT_TRUE(zztest::lee_fichero(otro) == datos) << "written through the link";
#endif
}

TEST_F(Vxcompartida, DesapareceConSuUltimoUsuarioAunqueMuera) {
  Grabadora g;
  for (const char *como : {"sale", "espera"}) {
    const std::string listo = tmp_.en(std::string("listo_") + como);
    zztest::Hijo h = zztest::hijo_lanza("hija_abandona", {"huerfano", listo, como});
    ASSERT_TRUE(espera_fichero(listo)) << como;
    if (std::string(como) == "espera") {
      h.mata(SIGKILL);
      EXPECT_EQ(h.espera(), 128 + SIGKILL);
    } else {
      EXPECT_EQ(h.espera(), 0);
    }
    EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"T", u"huerfano", 32), nullptr) << como;
    vxcompartida_t *v = vxcompartida_nousar_crea_memoria_compartida(u"T", u"huerfano", 32);
    ASSERT_NE(v, nullptr) << como;
    EXPECT_TRUE(todo_ceros(vista(v), 32)) << como;
    vxcompartida_nousar_destruye(&v);
  }
  EXPECT_EQ(g.cuantos(), 0u);
}

// A connection tries Local\, then Global\, then the plain name. On Linux
// the three are separate segments; in a Windows session the plain name is
// the session's, Local\'s (one kernel object), so that it is found before
// Global\ and a Local\ creation opens it.
TEST_F(Vxcompartida, LaConexionPruebaLocalGlobalYSimpleEnEseOrden) {
#ifdef _WIN32
  constexpr bool simple_es_local = true;
#else
  constexpr bool simple_es_local = false;
#endif
  Grabadora g;
  vxcompartida_t *simple = vxcompartida_nousar_crea_memoria_compartida(u"T", u"I", 8);
  ASSERT_NE(simple, nullptr);
  vista(simple)[0] = 'S';
  vxcompartida_t *c = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vista(c)[0], 'S');
  vxcompartida_nousar_destruye(&c);

  vxcompartida_t *global = vxcompartida_nousar_crea_memoria_global(u"T", u"I", 8);
  ASSERT_NE(global, nullptr);
  vista(global)[0] = 'G';
  EXPECT_EQ(vista(simple)[0], 'S');
  c = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vista(c)[0], simple_es_local ? 'S' : 'G');
  vxcompartida_nousar_destruye(&c);

  vxcompartida_t *local = vxcompartida_nousar_crea_memoria_local(u"T", u"I", 8);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(vista(local)[0], simple_es_local ? 'S' : '\0');
  vista(local)[0] = 'L';
  EXPECT_EQ(vista(simple)[0], simple_es_local ? 'L' : 'S');
  c = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vista(c)[0], 'L');
  vxcompartida_nousar_destruye(&c);

  // Without Local\, Global\ comes before the plain name.
  vxcompartida_nousar_destruye(&local);
  c = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vista(c)[0], simple_es_local ? 'L' : 'G');
  vxcompartida_nousar_destruye(&c);
  // Without Local\ and Global\, the plain name.
  vxcompartida_nousar_destruye(&global);
  c = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vista(c)[0], simple_es_local ? 'L' : 'S');
  vxcompartida_nousar_destruye(&c);
  // Global\ alone, when the session has nothing of the name.
  global = vxcompartida_nousar_crea_memoria_global(u"T", u"I", 8);
  ASSERT_NE(global, nullptr);
  vista(global)[0] = 'G';
  vxcompartida_nousar_destruye(&simple);
  c = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vista(c)[0], 'G');
  vxcompartida_nousar_destruye(&c);

  vxcompartida_nousar_destruye(&global);
  EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 8), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Vxcompartida, ConectarAUnNombreDesconocidoDaNuloSinInforme) {
  Grabadora g;
  EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"T", u"nadie", 46), nullptr);
  EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"", u"", 0), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Vxcompartida, Tamanyos) {
  Grabadora g;
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_global(u"T", u"I", 100);
  ASSERT_NE(v, nullptr);
  // A view of less than the whole segment, or of all of it with size 0.
  vxcompartida_t *menos = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 10);
  ASSERT_NE(menos, nullptr);
  EXPECT_NE(vista(menos), nullptr);
  vxcompartida_t *todo = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 0);
  ASSERT_NE(todo, nullptr);
  ASSERT_NE(vista(todo), nullptr);
  vista(v)[99] = 1;
  EXPECT_EQ(vista(todo)[99], 1);
  // More than the segment holds: connected, with no view.
  vxcompartida_t *mas = vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 5000);
  ASSERT_NE(mas, nullptr);
  EXPECT_EQ(vista(mas), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
  // The existing segment is too small for the creation: it cannot be opened
  // so, and no handle without its view is handed out.
  EXPECT_EQ(vxcompartida_nousar_crea_memoria_global(u"T", u"I", 5000), nullptr);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"2_ (5)", "hMap != NULL"}));
  g.limpia();
  for (auto *p : {&v, &menos, &todo, &mas}) vxcompartida_nousar_destruye(p);
  EXPECT_EQ(g.cuantos(), 0u);

  // A segment of no bytes cannot be made.
  EXPECT_EQ(vxcompartida_nousar_crea_memoria_compartida(u"T", u"vacio", 0), nullptr);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"1_ (87)", "hMap != NULL"}));
}

TEST_F(Vxcompartida, UnaCreacionQueFallaSeInformaConUnoYDaNulo) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  struct Caso {
    const char *esperado;
    void (*rompe)(plat::llamadas_sistema &);
  } casos[] = {
      // A full memory file system fails here rather than at a later store.
      {"1_ (112)", [](plat::llamadas_sistema &l) { l.posix_fallocate = [](int, off_t, off_t) -> int { return ENOSPC; }; }},
      {"1_ (8)", [](plat::llamadas_sistema &l) {
         l.mmap = [](void *, size_t, int, int, int, off_t) -> void * {
           errno = ENOMEM;
           return MAP_FAILED;
         };
       }},
      {"1_ (112)", [](plat::llamadas_sistema &l) {
         l.ftruncate = [](int, off_t) -> int {
           errno = ENOSPC;
           return -1;
         };
       }},
  };
  for (auto &c : casos) {
    Grabadora g;
    c.rompe(plat::llamadas());
    vxcompartida_t *v = vxcompartida_nousar_crea_memoria_global(u"T", u"lleno", 4096);
    plat::restaura_llamadas();
    EXPECT_EQ(v, nullptr) << c.esperado;
    EXPECT_EQ(condiciones(g), (std::vector<std::string>{c.esperado, "hMap != NULL"}));
    for (auto &i : g.informes()) EXPECT_EQ(i.modulo, "vxcompartida (ZUZIVE.DLL)");
    // Nothing was left behind under the name.
    EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"T", u"lleno", 4096), nullptr);
  }
#endif
}

TEST_F(Vxcompartida, SinDirectorioPrivadoSeguroNoHaySegmento) {
  ZZ_SOLO_POSIX("the modes of the POSIX backend's private directory");
#ifndef _WIN32
  // Open to others: the directory that keeps segments to their user is
  // refused, and with it every creation.
  const std::string dir = tmp_.en("run/zuzive");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  plat::olvida_directorio_privado();
  Grabadora g;
  EXPECT_EQ(vxcompartida_nousar_crea_memoria_local(u"T", u"I", 64), nullptr);
  std::vector<std::string> nuestros;
  for (auto &i : g.informes())
    if (i.modulo == "vxcompartida (ZUZIVE.DLL)") nuestros.push_back(i.condicion.empty() ? i.mensaje : i.condicion);
  EXPECT_EQ(nuestros, (std::vector<std::string>{"no_hay_error", "1_ (5)", "hMap != NULL"}));
  EXPECT_GT(g.cuantos(), nuestros.size()) << "the directory's own report is missing";
#endif
}

// A refusal of the directory that nobody reported (a quiet caller's, or one
// of another layer's) is never the report of a later failure of another
// cause.
TEST_F(Vxcompartida, UnRechazoDelDirectorioSinInformarNoSeAtribuyeAOtroFallo) {
  // Windows has no private directory to refuse: there the later failure is
  // checked alone.
#ifndef _WIN32
  const std::string otro = tmp_.en("otro");
  ASSERT_EQ(mkdir(otro.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((otro + "/zuzive").c_str(), 0755), 0);
  ASSERT_EQ(chmod((otro + "/zuzive").c_str(), 0755), 0);
  Grabadora g;
  {
    zztest::Entorno xdg("XDG_RUNTIME_DIR", otro.c_str());
    EXPECT_EQ(plat::directorio_privado(), -1);
  }
  EXPECT_EQ(g.cuantos(), 0u);
#else
  Grabadora g;
#endif
  // A segment of no bytes cannot be made, whatever the directory.
  EXPECT_EQ(vxcompartida_nousar_crea_memoria_compartida(u"T", u"vacio", 0), nullptr);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"1_ (87)", "hMap != NULL"}));
}

TEST_F(Vxcompartida, UnFicheroAjenoConElNombreNoEsUnSegmento) {
  ZZ_SOLO_POSIX("another's file planted under the name of the segment's backing file in the POSIX backend's private directory");
#ifndef _WIN32
  ASSERT_GE(plat::directorio_privado(), 0);
  const std::string ruta = tmp_.en("run/zuzive/") + plat::nombre_fichero_segmento("Global\\I_T_ZAZOSharedMem");
  // Readable by others: not a segment this library made.
  zztest::escribe_fichero(ruta, std::string(64, 'x'));
  ASSERT_EQ(chmod(ruta.c_str(), 0644), 0);
  Grabadora g;
  EXPECT_EQ(vxcompartida_nousar_crea_memoria_global(u"T", u"I", 64), nullptr);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"2_ (5)", "hMap != NULL"}));
  g.limpia();
  EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"T", u"I", 64), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(zztest::lee_fichero(ruta), std::string(64, 'x'));
#endif
}

TEST_F(Vxcompartida, FallosAlSoltarYManejadoresNulosSeInforman) {
  Grabadora g;
#ifndef _WIN32
  // (a failed release, injected through the POSIX backend's call table)
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_global(u"T", u"I", 64);
  ASSERT_NE(v, nullptr);
  void *p = vista(v);
  plat::llamadas().munmap = [](void *, size_t) -> int {
    errno = EINVAL;
    return -1;
  };
  vxcompartida_nousar_destruye(&v);
  plat::restaura_llamadas();
  EXPECT_EQ(v, nullptr);
  munmap(p, 64);
  EXPECT_EQ(condiciones(g), std::vector<std::string>{"res != 0"});
  g.limpia();
#endif

  vxcompartida_t *nulo = nullptr;
  EXPECT_EQ(vxcompartida_nousar_puntero_a_memoria_compartida(nullptr), nullptr);
  vxcompartida_nousar_destruye(nullptr);
  vxcompartida_nousar_destruye(&nulo);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"(vxcompartida) != NULL", "(vxcompartida) != NULL",
                                                      "(*vxcompartida) != NULL"}));
  g.limpia();
  EXPECT_EQ(vxcompartida_nousar_crea_memoria_global(nullptr, u"I", 8), nullptr);
  EXPECT_EQ(vxcompartida_nousar_conecta_a_memoria(u"T", nullptr, 8), nullptr);
  EXPECT_EQ(condiciones(g), (std::vector<std::string>{"(nombre_tipo) != NULL", "(nombre_instancia) != NULL"}));
}

TEST_F(Vxcompartida, UnSegmentoAbandonadoMasPequenyoSeReclamaAlTamanyoPedido) {
  ZZ_SOLO_POSIX("the lock waits of /proc/locks on the segment's backing file in the POSIX backend's private directory");
#ifndef _WIN32
  // As above: the sweep of this process's first use is behind it.
  ASSERT_GE(plat::directorio_privado(), 0);
  const std::string listo = tmp_.en("listo");
  zztest::Hijo h = zztest::hijo_lanza("hija_abandona_de_tamanyo", {"chico", "64", listo});
  ASSERT_TRUE(espera_fichero(listo));
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  Grabadora g;
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_compartida(u"T", u"chico", 65536);
  ASSERT_NE(v, nullptr) << testing::PrintToString(condiciones(g));
  EXPECT_TRUE(todo_ceros(vista(v), 65536));
  struct stat st;
  const std::string ruta = tmp_.en("run/zuzive/") + plat::nombre_fichero_segmento("chico_T_ZAZOSharedMem");
  ASSERT_EQ(stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 65536);
  vxcompartida_nousar_destruye(&v);
  EXPECT_EQ(g.cuantos(), 0u);
#endif
}

#ifndef _WIN32
namespace {

std::string s_dentro;  // the file a reclaimer writes once inside the reclaim

void *i_mmap_que_se_para(void *, size_t, int, int, int, off_t) {
  zztest::escribe_fichero(s_dentro, "");
  zztest::espera_a_que_la_maten();
}

// How many requests wait in the kernel for a lock on that inode (a blocked
// request is listed with "->" in /proc/locks).
int i_esperas_en(ino_t ino) {
  std::string l = zztest::lee_fichero("/proc/locks");
  const std::string marca = ":" + std::to_string(ino) + " ";
  size_t i = 0;
  int n = 0;
  while (i < l.size()) {
    size_t fin = l.find('\n', i);
    if (fin == std::string::npos) fin = l.size();
    const std::string linea = l.substr(i, fin - i);
    if (linea.find(" -> ") != std::string::npos && linea.find(marca) != std::string::npos) ++n;
    i = fin + 1;
  }
  return n;
}

}  // namespace

// args: instance, size, ready file, go file, inside file. Does its first use
// of the directory, says so, waits for the go, then creates the segment and
// stops for good inside the reclaim, once it holds the object exclusively.
ZZ_HIJA(hija_reclama_y_se_para) {
  if (plat::directorio_privado() < 0) return 2;
  zztest::escribe_fichero(args[2], "");
  if (!espera_fichero(args[3])) return 3;
  s_dentro = args[4];
  plat::llamadas().mmap = i_mmap_que_se_para;
  std::u16string inst = zuzive::detail::de_utf8(args[0]);
  vxcompartida_nousar_crea_memoria_compartida(u"T", inst.c_str(), static_cast<uint32_t>(std::stoul(args[1])));
  return 4;
}

#endif

// args: instance, size. 0 when the segment it makes is all zero.
ZZ_HIJA(hija_crea_y_mira_ceros) {
  std::u16string inst = zuzive::detail::de_utf8(args[0]);
  const uint32_t n = static_cast<uint32_t>(std::stoul(args[1]));
  vxcompartida_t *v = vxcompartida_nousar_crea_memoria_compartida(u"T", inst.c_str(), n);
  if (!v) return 2;
  const bool ceros = todo_ceros(vista(v), n);
  vxcompartida_nousar_destruye(&v);
  return ceros ? 0 : 1;
}

TEST_F(Vxcompartida, SiMuereQuienReclamabaElSiguienteReclamaOtraVez) {
  ZZ_SOLO_POSIX("a reclaimer stopped inside the reclaim through the POSIX backend's call table (mmap)");
#ifndef _WIN32
  const std::string listo_r = tmp_.en("listo_r"), sigue = tmp_.en("sigue"), dentro = tmp_.en("dentro");
  zztest::Hijo r = zztest::hijo_lanza("hija_reclama_y_se_para", {"medio", "4096", listo_r, sigue, dentro});
  ASSERT_TRUE(espera_fichero(listo_r));
  // A user that dies leaves its bytes behind.
  const std::string listo = tmp_.en("listo");
  zztest::Hijo d = zztest::hijo_lanza("hija_abandona_de_tamanyo", {"medio", "4096", listo});
  ASSERT_TRUE(espera_fichero(listo));
  d.mata(SIGKILL);
  EXPECT_EQ(d.espera(), 128 + SIGKILL);
  struct stat st;
  const std::string ruta = tmp_.en("run/zuzive/") + plat::nombre_fichero_segmento("medio_T_ZAZOSharedMem");
  ASSERT_EQ(stat(ruta.c_str(), &st), 0);
  // The reclaimer takes it over and stops half way; the next two openers
  // queue behind it.
  zztest::escribe_fichero(sigue, "");
  ASSERT_TRUE(espera_fichero(dentro));
  zztest::Hijo w1 = zztest::hijo_lanza("hija_crea_y_mira_ceros", {"medio", "4096"});
  zztest::Hijo w2 = zztest::hijo_lanza("hija_crea_y_mira_ceros", {"medio", "4096"});
  ASSERT_TRUE(zztest::espera_hasta([&] { return i_esperas_en(st.st_ino) >= 2; }));
  r.mata(SIGKILL);
  EXPECT_EQ(r.espera(), 128 + SIGKILL);
  EXPECT_EQ(w1.espera(), 0) << "the dead users' bytes were kept";
  EXPECT_EQ(w2.espera(), 0) << "the dead users' bytes were kept";
#endif
}
