// The spin mutex: its shared record byte for byte, exclusion between
// threads on one record, and (through named segments) between processes.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#define ZUZIVE_MODULO ZZ_MODULO_SAFEMUTEX
#include "comun/marco.h"
#include "safemutex/registro.h"
#include "zz_test.h"

using zuzive::detail::RegistroSafemutex;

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
