// Synchronisation: each operation against the reference it must stay close
// to, measured in the same run.
//   safemutex_entra + safemutex_sal          vs std::mutex lock + unlock
//                                               (and its twenty marks alone)
//   vxmutexrw_lectura_entra + _sal           vs vxmutex_entra + vxmutex_sal (intra-process)
//   multiinst_es_posible_acceso_recurso      vs open + OFD lock + close
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "multiinst.h"
#include "plataforma.h"
#include "safemutex.h"
#include "vxmutex.h"
#include "vxmutexrw.h"

namespace {

void BM_StdMutex(benchmark::State &st) {
  std::mutex m;
  for (auto _ : st) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_StdMutex);

void BM_Safemutex(benchmark::State &st) {
  safemutex_t *m = safemutex_crea_global(u"bench_safemutex");
  if (!m) {
    st.SkipWithError("no segment");
    return;
  }
  for (auto _ : st) {
    safemutex_entra(m, 1);
    safemutex_sal(m, 1);
  }
  safemutex_destruye(&m);
}
BENCHMARK(BM_Safemutex);

// The floor of the spin mutex: its twenty 16-bit compare-and-exchanges and
// twenty stores alone, on a buffer of this process.
void BM_VeinteMarcasSolas(benchmark::State &st) {
  alignas(64) static uint16_t marcas[20] = {};
  for (auto _ : st) {
    for (auto &m : marcas) {
      uint16_t cero = 0;
      std::atomic_ref<uint16_t>(m).compare_exchange_strong(cero, 1, std::memory_order_acquire);
    }
    for (int i = 19; i >= 0; --i) std::atomic_ref<uint16_t>(marcas[i]).store(0, std::memory_order_release);
  }
}
BENCHMARK(BM_VeinteMarcasSolas);

void BM_Vxmutex(benchmark::State &st) {
  vxmutex_t *m = vxmutex_crea_u(u"bench_vxmutex");
  for (auto _ : st) {
    vxmutex_entra(m);
    vxmutex_sal(m);
  }
  vxmutex_destruye(&m);
}
BENCHMARK(BM_Vxmutex);

void BM_VxmutexrwLectura(benchmark::State &st) {
  vxmutexrw_t *rw = vxmutexrw_crea("bench_vxmutexrw");
  for (auto _ : st) {
    vxmutexrw_lectura_entra(rw);
    vxmutexrw_lectura_sal(rw);
  }
  vxmutexrw_destruye(&rw);
}
BENCHMARK(BM_VxmutexrwLectura);

// The bare claim: what the probe does at the least.
void BM_OpenOfdLockClose(benchmark::State &st) {
  int dir = zuzive::plataforma::directorio_privado();
  if (dir < 0) {
    st.SkipWithError("no private directory");
    return;
  }
  for (auto _ : st) {
    int fd = openat(dir, "bench-referencia", O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    benchmark::DoNotOptimize(fcntl(fd, F_OFD_SETLK, &fl));
    close(fd);
  }
  unlinkat(dir, "bench-referencia", 0);
}
BENCHMARK(BM_OpenOfdLockClose);

void BM_MultiinstSonda(benchmark::State &st) {
  for (auto _ : st) benchmark::DoNotOptimize(multiinst_es_posible_acceso_recurso(u"bench_sonda", 0));
}
BENCHMARK(BM_MultiinstSonda);

}  // namespace

BENCHMARK_MAIN();
