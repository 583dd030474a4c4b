// The reader-writer lock: readers together, a writer that waits for them
// and keeps new readers out, exclusion under load, the counter form, a
// reader that leaves without entering, and checks of the record.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define ZUZIVE_MODULO ZZ_MODULO_VXMUTEXRW
#include "comun/marco.h"
#include "plataforma.h"
#include "vxmutexrw.h"
#include "zz_test.h"

using zztest::Dormidas;
using zztest::Grabadora;

namespace {

// Every identifier its own, so no two records of a test share mutexes.
std::string id_nuevo() {
  static std::atomic<int> n{0};
  return "rw_prueba_" + std::to_string(n.fetch_add(1));
}

class Sucesos {
 public:
  void anota(const std::string &s) {
    std::lock_guard<std::mutex> g(m_);
    v_.push_back(s);
  }
  std::vector<std::string> lista() const {
    std::lock_guard<std::mutex> g(m_);
    return v_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> v_;
};

}  // namespace

TEST(VxmutexrwHilos, DosLectoresALaVez) {
  Grabadora g;
  vxmutexrw_t *rw = vxmutexrw_crea(id_nuevo().c_str());
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 0u);
  std::atomic<int> dentro{0};
  std::atomic<bool> salir{false};
  std::vector<std::thread> lectores;
  for (int i = 0; i < 2; ++i)
    lectores.emplace_back([&] {
      vxmutexrw_lectura_entra(rw);
      dentro.fetch_add(1);
      while (!salir.load()) std::this_thread::yield();
      vxmutexrw_lectura_sal(rw);
    });
  ASSERT_TRUE(zztest::espera_hasta([&] { return dentro.load() == 2; }));
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 2u);
  salir.store(true);
  for (auto &t : lectores) t.join();
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 0u);
  vxmutexrw_destruye(&rw);
  EXPECT_EQ(rw, nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST(VxmutexrwHilos, ElEscritorEsperaALosLectoresYCierraElPasoANuevos) {
  Grabadora g;
  Dormidas d(true);
  // Each failed check of the writer and of the third reader is one of its
  // pauses: they tell when a waiter has looked again, and found no way in.
  static thread_local int t_quien = 0;  // 1 the writer, 2 the third reader
  std::atomic<int> pausas_escritor{0}, pausas_tercero{0};
  d.al_dormir = [&](uint32_t) {
    if (t_quien == 1) ++pausas_escritor;
    if (t_quien == 2) ++pausas_tercero;
  };
  // Waits until the waiter has paused twice more: the second pause follows
  // a check made after now.
  auto mira_de_nuevo = [](std::atomic<int> &pausas) {
    const int ya = pausas.load();
    return zztest::espera_hasta([&] { return pausas.load() >= ya + 2; });
  };
  vxmutexrw_t *rw = vxmutexrw_crea(id_nuevo().c_str());
  Sucesos s;
  // Two readers inside; a reader holds no mutex, so one thread can be both.
  vxmutexrw_lectura_entra(rw);
  vxmutexrw_lectura_entra(rw);
  ASSERT_EQ(vxmutexrw_dame_num_lectores(rw), 2u);
  std::atomic<bool> escribiendo{false}, soltar{false};
  std::thread escritor([&] {
    t_quien = 1;
    vxmutexrw_escritura_entra(rw);
    s.anota("escritor dentro");
    escribiendo.store(true);
    while (!soltar.load()) std::this_thread::yield();
    s.anota("escritor sale");
    vxmutexrw_escritura_sal(rw);
  });
  // The writer polls only once it has shut the door on new readers.
  ASSERT_TRUE(zztest::espera_hasta([&] { return pausas_escritor.load() > 0; }));
  std::atomic<bool> tercero_dentro{false};
  std::thread tercero([&] {
    t_quien = 2;
    vxmutexrw_lectura_entra(rw);
    s.anota("tercer lector dentro");
    tercero_dentro.store(true);
    vxmutexrw_lectura_sal(rw);
  });
  ASSERT_TRUE(zztest::espera_hasta([&] { return pausas_tercero.load() > 0; }));
  ASSERT_TRUE(mira_de_nuevo(pausas_escritor));
  EXPECT_FALSE(escribiendo.load());
  EXPECT_FALSE(tercero_dentro.load());
  vxmutexrw_lectura_sal(rw);
  ASSERT_TRUE(mira_de_nuevo(pausas_escritor));
  EXPECT_FALSE(escribiendo.load()) << "one reader is still inside";
  vxmutexrw_lectura_sal(rw);
  ASSERT_TRUE(zztest::espera_hasta([&] { return escribiendo.load(); }));
  ASSERT_TRUE(mira_de_nuevo(pausas_tercero));
  EXPECT_FALSE(tercero_dentro.load()) << "a reader came in while the writer held the lock";
  soltar.store(true);
  escritor.join();
  tercero.join();
  EXPECT_EQ(s.lista(), (std::vector<std::string>{"escritor dentro", "escritor sale", "tercer lector dentro"}));
  for (uint32_t p : d.pausas()) EXPECT_EQ(p, 1u);
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 0u);
  vxmutexrw_destruye(&rw);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST(VxmutexrwHilos, NuncaUnEscritorConOtroNiConLectores) {
  Grabadora g;
  Dormidas d;  // polls return at once: waiters spin
  d.al_dormir = [](uint32_t) { std::this_thread::yield(); };
  vxmutexrw_t *rw = vxmutexrw_crea(id_nuevo().c_str());
  constexpr int k_escritores = 3, k_lectores = 5, k_vueltas = zztest::vueltas(300);
  long dato = 0;  // written only under the write lock, read under the read lock
  std::atomic<int> lectores_dentro{0}, escritores_dentro{0}, fallos{0};
  std::atomic<long> suma_leida{0};
  std::vector<std::thread> hilos;
  for (int i = 0; i < k_escritores; ++i)
    hilos.emplace_back([&] {
      for (int v = 0; v < k_vueltas; ++v) {
        vxmutexrw_escritura_entra(rw);
        if (escritores_dentro.fetch_add(1) != 0 || lectores_dentro.load() != 0) fallos.fetch_add(1);
        ++dato;
        escritores_dentro.fetch_sub(1);
        vxmutexrw_escritura_sal(rw);
      }
    });
  for (int i = 0; i < k_lectores; ++i)
    hilos.emplace_back([&] {
      uint32_t salidas = 0;
      for (int v = 0; v < k_vueltas; ++v) {
        vxmutexrw_lectura_entra(rw);
        lectores_dentro.fetch_add(1);
        if (escritores_dentro.load() != 0) fallos.fetch_add(1);
        suma_leida.fetch_add(dato);
        lectores_dentro.fetch_sub(1);
        vxmutexrw_lectura_sal_con_contador_incrementar(rw, &salidas);
      }
      if (salidas != k_vueltas) fallos.fetch_add(1);
    });
  for (auto &t : hilos) t.join();
  EXPECT_EQ(fallos.load(), 0);
  EXPECT_EQ(dato, static_cast<long>(k_escritores) * k_vueltas);
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 0u);
  vxmutexrw_destruye(&rw);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST(Vxmutexrw, ElContadorSubeUnoPorSalidaYNuloEsSalirSinMas) {
  Grabadora g;
  vxmutexrw_t *rw = vxmutexrw_crea(id_nuevo().c_str());
  uint32_t contador = 41;
  vxmutexrw_lectura_entra(rw);
  vxmutexrw_lectura_entra(rw);
  vxmutexrw_lectura_sal_con_contador_incrementar(rw, &contador);
  EXPECT_EQ(contador, 42u);
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 1u);
  vxmutexrw_lectura_sal_con_contador_incrementar(rw, nullptr);
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 0u);
  EXPECT_EQ(g.cuantos(), 0u);
  // Leaving once more, with nobody inside: reported, the count stays 0, and
  // the counter still goes up.
  vxmutexrw_lectura_sal_con_contador_incrementar(rw, &contador);
  EXPECT_EQ(contador, 43u);
  vxmutexrw_lectura_sal(rw);
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 0u);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  for (auto &i : v) {
    EXPECT_EQ(i.condicion, "lanza_assert == FALSO");
    EXPECT_EQ(i.modulo, "vxmutexrw (ZUZIVE.DLL)");
  }
  // Still a working lock afterwards.
  vxmutexrw_escritura_entra(rw);
  vxmutexrw_escritura_sal(rw);
  vxmutexrw_lectura_entra(rw);
  EXPECT_EQ(vxmutexrw_dame_num_lectores(rw), 1u);
  vxmutexrw_lectura_sal(rw);
  vxmutexrw_destruye(&rw);
  EXPECT_EQ(g.cuantos(), 2u);
}

TEST(Vxmutexrw, ElEscritorSinCompetenciaNoEspera) {
  Dormidas d;
  vxmutexrw_t *rw = vxmutexrw_crea(id_nuevo().c_str());
  for (int i = 0; i < 3; ++i) {
    vxmutexrw_escritura_entra(rw);
    vxmutexrw_escritura_sal(rw);
    vxmutexrw_lectura_entra(rw);
    vxmutexrw_lectura_sal(rw);
  }
  EXPECT_TRUE(d.pausas().empty());
  vxmutexrw_destruye(&rw);
}

TEST(Vxmutexrw, RegistrosNulosSeInformanSinTocarNada) {
  Grabadora g;
  EXPECT_EQ(vxmutexrw_crea(nullptr), nullptr);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "(id_mutexrw) != NULL");
  g.limpia();
  uint32_t contador = 0;
  vxmutexrw_t *nulo = nullptr;
  vxmutexrw_escritura_entra(nullptr);
  vxmutexrw_escritura_sal(nullptr);
  vxmutexrw_lectura_entra(nullptr);
  vxmutexrw_lectura_sal(nullptr);
  vxmutexrw_lectura_sal_con_contador_incrementar(nullptr, &contador);
  EXPECT_EQ(vxmutexrw_dame_num_lectores(nullptr), 0u);
  vxmutexrw_destruye(&nulo);
  vxmutexrw_destruye(nullptr);
  EXPECT_EQ(contador, 0u);
  auto v = g.informes();
  EXPECT_EQ(v.size(), 8u);
  for (auto &i : v) {
    EXPECT_EQ(i.condicion, "(vxmutexrw) != NULL");
    EXPECT_EQ(i.modulo, "vxmutexrw (ZUZIVE.DLL)");
  }
}

TEST(VxmutexrwHilos, UnIdentificadorLargoNoJuntaLectorYEscritor) {
  // Long identifiers: the reader's and the writer's mutexes stay two, so a
  // reader can still leave while a writer waits for it.
  Dormidas d(true);
  for (size_t largo : {200u, 240u, 245u, 250u, 300u, 1000u}) {
    SCOPED_TRACE(largo);
    std::string base = id_nuevo();
    std::string id = base + std::string(largo - base.size(), 'L');
    Grabadora g;
    vxmutexrw_t *rw = vxmutexrw_crea(id.c_str());
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(g.cuantos(), 0u);  // no "already exists" between its own two mutexes
    vxmutexrw_lectura_entra(rw);
    std::atomic<bool> escribe{false};
    // The writer's first pause: it holds its own mutex and waits for us.
    std::atomic<bool> esperando{false};
    d.al_dormir = [&](uint32_t) { esperando = true; };
    std::thread escritor([&] {
      vxmutexrw_escritura_entra(rw);
      escribe = true;
      vxmutexrw_escritura_sal(rw);
    });
    ASSERT_TRUE(zztest::espera_hasta([&] { return esperando.load(); }));
    std::atomic<bool> salio{false};
    std::thread lector([&] {
      vxmutexrw_lectura_sal(rw);
      salio = true;
    });
    bool a_tiempo = zztest::espera_hasta([&] { return salio.load() && escribe.load(); }, 10);
    if (!a_tiempo) {
      // Merged into one mutex: both stay blocked for good.
      lector.detach();
      escritor.detach();
      FAIL() << "the leaving reader or the writer never got through";
    }
    lector.join();
    escritor.join();
    d.al_dormir = nullptr;
    vxmutexrw_destruye(&rw);
    EXPECT_EQ(g.cuantos(), 0u);
  }
}
