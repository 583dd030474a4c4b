// The spin mutex: its shared record byte for byte, exclusion between
// threads and between processes, the 50 ms poll, leaving with a wrong
// process number or a free lock, and locks whose segment is gone.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define ZUZIVE_MODULO ZZ_MODULO_SAFEMUTEX
#include "comun/marco.h"
#ifndef _WIN32
#include "llamadas.h"
#endif
#include "plataforma.h"
#include "safemutex.h"
#include "safemutex/registro.h"
#include "vxcompartida.h"
#include "zz_test.h"

namespace plat = zuzive::plataforma;
using zuzive::detail::RegistroSafemutex;
using zztest::Dormidas;
using zztest::Grabadora;

namespace {

struct alignas(8) Bytes {
  uint8_t b[48] = {};
};

}  // namespace

TEST(SafemutexRegistro, DisposicionLittleEndianSinHuecos) {
  Bytes m;
  RegistroSafemutex r(m.b);
  r.pon_bloqueo(CIERTO);
  r.pon_id_proceso_activo(0x11223344u);
  const uint8_t esperado_cabeza[2] = {1, 0};
  EXPECT_EQ(std::memcmp(m.b, esperado_cabeza, 2), 0);
  const uint8_t esperado_id[4] = {0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::memcmp(m.b + 42, esperado_id, 4), 0);
  for (int i = 2; i < 42; ++i) EXPECT_EQ(m.b[i], 0) << i;
  EXPECT_EQ(r.bloqueo(), CIERTO);
  EXPECT_EQ(r.id_proceso_activo(), 0x11223344u);

  ASSERT_TRUE(r.intenta_marcas());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(m.b[2 + 2 * i], 1) << i;
    EXPECT_EQ(m.b[3 + 2 * i], 0) << i;
    EXPECT_EQ(r.marca(i), 1);
  }
  EXPECT_EQ(m.b[46], 0);
  EXPECT_FALSE(r.intenta_marcas());
  r.suelta_marcas();
  for (int i = 2; i < 42; ++i) EXPECT_EQ(m.b[i], 0) << i;
}

TEST(SafemutexRegistro, UnaMarcaOcupadaDetieneElIntentoYLasPuestasSiguenPuestas) {
  // A record that something else wrote: mark 5 already set.
  Bytes m;
  m.b[2 + 2 * 5] = 1;
  RegistroSafemutex r(m.b);
  EXPECT_FALSE(r.intenta_marcas());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(r.marca(i), i <= 5 ? 1 : 0) << i;
  // A mark that is not exactly 1 counts as taken as well.
  Bytes n;
  n.b[2 + 2 * 19 + 1] = 0x80;
  RegistroSafemutex s(n.b);
  EXPECT_FALSE(s.intenta_marcas());
  EXPECT_EQ(s.marca(18), 1);
}

TEST(SafemutexRegistroHilos, LasMarcasExcluyenEntreHilos) {
  constexpr int k_hilos = 4, k_vueltas = 20000;
  Bytes m;
  RegistroSafemutex r(m.b);
  long contador = 0;  // guarded by the marks alone
  std::atomic<int> dentro{0}, solapes{0};
  std::vector<std::thread> hilos;
  for (int h = 0; h < k_hilos; ++h)
    hilos.emplace_back([&] {
      for (int v = 0; v < k_vueltas; ++v) {
        while (!r.intenta_marcas()) std::this_thread::yield();
        if (dentro.fetch_add(1) != 0) solapes.fetch_add(1);
        ++contador;
        dentro.fetch_sub(1);
        r.suelta_marcas();
      }
    });
  for (auto &t : hilos) t.join();
  EXPECT_EQ(contador, static_cast<long>(k_hilos) * k_vueltas);
  EXPECT_EQ(solapes.load(), 0);
}

namespace {

int64_t ahora_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void escribe_atomico(const std::string &ruta, const std::string &texto) {
  zztest::escribe_fichero(ruta + ".tmp", texto);
  rename((ruta + ".tmp").c_str(), ruta.c_str());
}

std::u16string u16(const std::string &s) { return zuzive::detail::de_utf8(s); }

// The counter that the processes add to, in a segment of its own.
constexpr const char16_t *k_tipo_contador = u"contador_prueba";

}  // namespace

// Connects to lock args[0], writes args[3] and, once file args[2] exists,
// adds 1, args[1] times, to the counter segment of the same name, reading and writing it in
// two steps with a yield in between, so that two at once would lose
// updates. The polls are recorded and yield instead of sleeping. 0 when
// every pause was 50 ms.
ZZ_HIJA(hija_suma) {
  Dormidas d;
  d.al_dormir = [](uint32_t) { std::this_thread::yield(); };
  std::u16string nombre = u16(args[0]);
  const int vueltas = std::stoi(args[1]);
  safemutex_t *m = nullptr;
  if (safemutex_conecta_a_global(nombre.c_str(), &m) != CIERTO) return 2;
  vxcompartida_t *seg = vxcompartida_nousar_conecta_a_memoria(k_tipo_contador, nombre.c_str(), 8);
  if (!seg) return 3;
  auto *contador = static_cast<volatile uint64_t *>(vxcompartida_nousar_puntero_a_memoria_compartida(seg));
  const uint32_t yo = static_cast<uint32_t>(getpid());
  escribe_atomico(args[3], "");
  if (!zztest::espera_fichero(args[2])) return 5;
  for (int i = 0; i < vueltas; ++i) {
    safemutex_entra(m, yo);
    uint64_t v = *contador;
    std::this_thread::yield();
    *contador = v + 1;
    safemutex_sal(m, yo);
  }
  vxcompartida_nousar_destruye(&seg);
  safemutex_destruye(&m);
  for (uint32_t p : d.pausas())
    if (p != 50) return 4;
  return 0;
}

// Connects to lock args[0] and enters it with real 50 ms polls. Writes
// args[1] as the second pause begins (two polls have failed), then, once inside, writes to args[2] the
// start of every pause and the moment it got in (monotonic ns, one a line,
// the entry last). With args[3] == "muere" it stays inside until killed.
ZZ_HIJA(hija_entra) {
  std::vector<int64_t> inicios;
  Dormidas d(true);
  d.al_dormir = [&](uint32_t) {
    inicios.push_back(ahora_ns());
    if (inicios.size() == 2) escribe_atomico(args[1], "");
  };
  std::u16string nombre = u16(args[0]);
  safemutex_t *m = nullptr;
  if (safemutex_conecta_a_global(nombre.c_str(), &m) != CIERTO) return 2;
  safemutex_entra(m, 77);
  const int64_t dentro = ahora_ns();
  std::ostringstream o;
  for (int64_t t : inicios) o << t << "\n";
  o << dentro << "\n";
  escribe_atomico(args[2], o.str());
  if (args.size() > 3 && args[3] == "muere")
    zztest::espera_a_que_la_maten();
  safemutex_sal(m, 77);
  safemutex_destruye(&m);
  for (uint32_t p : d.pausas())
    if (p != 50) return 4;
  return 0;
}

// Creates lock args[0], enters it as process 5, writes args[1] and waits to
// be killed.
ZZ_HIJA(hija_muere_dentro) {
  std::u16string nombre = u16(args[0]);
  safemutex_t *m = safemutex_crea_global(nombre.c_str());
  if (!m) return 2;
  safemutex_entra(m, 5);
  escribe_atomico(args[1], "");
  zztest::espera_a_que_la_maten();
}

class Safemutex : public zztest::ConTemporal {};

TEST_F(Safemutex, CuatroProcesosSeExcluyen) {
  Grabadora g;
  safemutex_t *m = safemutex_crea_global(u"suma");
  ASSERT_NE(m, nullptr);
  vxcompartida_t *seg = vxcompartida_nousar_crea_memoria_compartida(k_tipo_contador, u"suma", 8);
  ASSERT_NE(seg, nullptr);
  auto *contador = static_cast<volatile uint64_t *>(vxcompartida_nousar_puntero_a_memoria_compartida(seg));
  std::vector<zztest::Hijo> hijos;
  const std::string ya = tmp_.en("ya");
  for (int i = 0; i < 4; ++i) {
    const std::string listo = tmp_.en("listo" + std::to_string(i));
    hijos.push_back(zztest::hijo_lanza("hija_suma", {"suma", "500", ya, listo}));
  }
  // All four connected and waiting: they begin together.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(zztest::espera_fichero(tmp_.en("listo" + std::to_string(i))));
  zztest::escribe_fichero(ya, "");
  for (auto &h : hijos) EXPECT_EQ(h.espera(), 0);
  EXPECT_EQ(*contador, 2000u);
  vxcompartida_nousar_destruye(&seg);
  safemutex_destruye(&m);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Safemutex, ElSegundoEntraAntesDeUnaPausaTrasSalirElPrimero) {
  Grabadora g;
  safemutex_t *m = safemutex_crea_global(u"turno");
  ASSERT_NE(m, nullptr);
  safemutex_entra(m, 1);
  const std::string esperando = tmp_.en("esperando"), dentro = tmp_.en("dentro");
  zztest::Hijo h = zztest::hijo_lanza("hija_entra", {"turno", esperando, dentro});
  ASSERT_TRUE(zztest::espera_fichero(esperando));  // two polls of the child failed
  safemutex_sal(m, 1);
  const int64_t libre = ahora_ns();
  ASSERT_TRUE(zztest::espera_fichero(dentro));
  EXPECT_EQ(h.espera(), 0);
  std::istringstream in(zztest::lee_fichero(dentro));
  std::vector<int64_t> t;
  for (int64_t x; in >> x;) t.push_back(x);
  ASSERT_GE(t.size(), 3u) << "the child should have polled while the lock was held";
  const int64_t entrada = t.back();
  t.pop_back();
  EXPECT_GT(entrada, libre - 1000000);
  // No pause began after the lock was free: the pause running then was the
  // last one.
  for (int64_t inicio : t) EXPECT_LT(inicio, libre);
  safemutex_destruye(&m);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Safemutex, SalirConOtroNumeroSeInformaYLiberaIgual) {
  Grabadora g;
  Dormidas d;
  safemutex_t *m = safemutex_crea_global(u"L");
  safemutex_entra(m, 1);
  safemutex_sal(m, 2);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "safemutex->shared_safemutex->id_proceso_activo == id_proceso");
  EXPECT_EQ(g.informes()[0].modulo, "safemutex (ZUZIVE.DLL)");
  g.limpia();
  // Free: another process gets in at once.
  const std::string esperando = tmp_.en("esperando"), dentro = tmp_.en("dentro");
  EXPECT_EQ(zztest::hijo_ejecuta("hija_entra", {"L", esperando, dentro}), 0);
  EXPECT_FALSE(zztest::existe(esperando));
  EXPECT_TRUE(d.pausas().empty());
  safemutex_destruye(&m);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Safemutex, SalirDeUnCerrojoLibreSeInformaYLoDejaLibre) {
  struct {
    uint32_t id;
    std::vector<std::string> informes;
  } casos[] = {
      {0, {"safemutex->shared_safemutex->bloqueo == CIERTO"}},
      {9,
       {"safemutex->shared_safemutex->bloqueo == CIERTO",
        "safemutex->shared_safemutex->id_proceso_activo == id_proceso"}},
  };
  safemutex_t *m = safemutex_crea_global(u"L");
  for (auto &c : casos) {
    Grabadora g;
    Dormidas d;
    safemutex_sal(m, c.id);
    std::vector<std::string> v;
    for (auto &i : g.informes()) v.push_back(i.condicion);
    EXPECT_EQ(v, c.informes);
    g.limpia();
    safemutex_entra(m, 3);
    EXPECT_TRUE(d.pausas().empty());
    safemutex_sal(m, 3);
    EXPECT_EQ(g.cuantos(), 0u);
  }
  safemutex_destruye(&m);
}

TEST_F(Safemutex, ElRegistroEnElSegmentoGlobal) {
  safemutex_t *m = safemutex_crea_global(u"X");
  vxcompartida_t *seg = vxcompartida_nousar_conecta_a_memoria(u"i_shared_safemutex_t", u"X", 46);
  ASSERT_NE(seg, nullptr);
  auto *b = static_cast<const uint8_t *>(vxcompartida_nousar_puntero_a_memoria_compartida(seg));
  for (int i = 0; i < 46; ++i) EXPECT_EQ(b[i], 0) << i;
  safemutex_entra(m, 0x11223344u);
  std::vector<uint8_t> esperado(46, 0);
  esperado[0] = 1;
  for (int i = 0; i < 20; ++i) esperado[2 + 2 * i] = 1;
  esperado[42] = 0x44;
  esperado[43] = 0x33;
  esperado[44] = 0x22;
  esperado[45] = 0x11;
  EXPECT_EQ(std::vector<uint8_t>(b, b + 46), esperado);
  safemutex_sal(m, 0x11223344u);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 46), std::vector<uint8_t>(46, 0));
  vxcompartida_nousar_destruye(&seg);
  safemutex_destruye(&m);
}

TEST_F(Safemutex, ConectarAUnNombreDesconocidoDaFalsoYNulo) {
  Grabadora g;
  safemutex_t *m = reinterpret_cast<safemutex_t *>(1);
  EXPECT_EQ(safemutex_conecta_a_global(u"nadie", &m), FALSO);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Safemutex, SinSegmentoNoHayCerrojo) {
  ZZ_SOLO_POSIX("no room for a segment, injected through the POSIX backend's call table (posix_fallocate)");
#ifndef _WIN32
  Grabadora g;
  plat::llamadas().posix_fallocate = [](int, off_t, off_t) -> int { return ENOSPC; };
  safemutex_t *m = safemutex_crea_global(u"lleno");
  plat::restaura_llamadas();
  EXPECT_EQ(m, nullptr);
  std::vector<std::string> v;
  for (auto &i : g.informes()) v.push_back(i.condicion.empty() ? i.mensaje : i.condicion);
  EXPECT_EQ(v, (std::vector<std::string>{"1_ (112)", "hMap != NULL"}));
#endif
}

TEST_F(Safemutex, DestruidoMientrasSeTieneSigueTomadoParaLosDemas) {
  Grabadora g;
  safemutex_t *a = safemutex_crea_global(u"L");
  safemutex_t *b = nullptr;
  ASSERT_EQ(safemutex_conecta_a_global(u"L", &b), CIERTO);
  safemutex_entra(a, 1);
  safemutex_destruye(&a);
  EXPECT_EQ(a, nullptr);
  Dormidas d;
  d.al_dormir = [&](uint32_t) {
    if (d.pausas().size() == 3) safemutex_sal(b, 1);
  };
  safemutex_entra(b, 2);
  EXPECT_EQ(d.pausas(), (std::vector<uint32_t>{50, 50, 50}));
  safemutex_sal(b, 2);
  safemutex_destruye(&b);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Safemutex, UnTitularMuertoSinMasUsuariosDejaUnCerrojoNuevo) {
  Grabadora g;
  const std::string dentro = tmp_.en("dentro");
  zztest::Hijo h = zztest::hijo_lanza("hija_muere_dentro", {"L", dentro});
  ASSERT_TRUE(zztest::espera_fichero(dentro));
  h.mata(SIGKILL);
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  // Nobody had the segment open any more: it is gone, and the name makes a
  // new, free lock.
  safemutex_t *m = nullptr;
  EXPECT_EQ(safemutex_conecta_a_global(u"L", &m), FALSO);
  m = safemutex_crea_global(u"L");
  ASSERT_NE(m, nullptr);
  Dormidas d;
  safemutex_entra(m, 1);
  EXPECT_TRUE(d.pausas().empty());
  safemutex_sal(m, 1);
  safemutex_destruye(&m);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(Safemutex, ManejadoresNulosSeInforman) {
  Grabadora g;
  safemutex_t *nulo = nullptr;
  safemutex_entra(nullptr, 1);
  safemutex_sal(nullptr, 1);
  safemutex_destruye(nullptr);
  safemutex_destruye(&nulo);
  EXPECT_EQ(safemutex_conecta_a_global(u"L", nullptr), FALSO);
  EXPECT_EQ(safemutex_crea_global(nullptr), nullptr);
  std::vector<std::string> v;
  for (auto &i : g.informes()) v.push_back(i.condicion);
  EXPECT_EQ(v, (std::vector<std::string>{"(safemutex) != NULL", "(safemutex) != NULL", "(safemutex) != NULL",
                                         "(*safemutex) != NULL", "(safemutex) != NULL", "(nombre) != NULL"}));
}

class SafemutexHilos : public zztest::ConTemporal {};

TEST_F(SafemutexHilos, CuatroHilosSobreUnCerrojoSeExcluyen) {
  Grabadora g;
  Dormidas d;
  d.al_dormir = [](uint32_t) { std::this_thread::yield(); };
  safemutex_t *m = safemutex_crea_global(u"hilos");
  ASSERT_NE(m, nullptr);
  constexpr int k_hilos = 4, k_vueltas = zztest::vueltas(2000);
  long contador = 0;  // guarded by the lock alone
  std::vector<std::thread> hilos;
  for (int h = 0; h < k_hilos; ++h)
    hilos.emplace_back([&, h] {
      for (int v = 0; v < k_vueltas; ++v) {
        safemutex_entra(m, static_cast<uint32_t>(h + 1));
        ++contador;
        safemutex_sal(m, static_cast<uint32_t>(h + 1));
      }
    });
  for (auto &t : hilos) t.join();
  EXPECT_EQ(contador, static_cast<long>(k_hilos) * k_vueltas);
  for (uint32_t p : d.pausas()) EXPECT_EQ(p, 50u);
  safemutex_destruye(&m);
  EXPECT_EQ(g.cuantos(), 0u);
}
