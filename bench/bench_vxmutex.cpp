// Named mutexes against their references: an uncontended entry and leave
// between applications against a bare robust recursive process-shared
// pthread mutex (its floor), within a process against std::mutex
// lock+unlock (std::mutex shown for the first as well), and the creation and destruction of a
// mutex between applications against the bare shm_open + ftruncate + mmap +
// init + munmap + shm_unlink sequence. After the runs a table gives each
// ratio with its goal. Run it with --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>

#include "metas.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vxmutex.h"

namespace {


// Our time / the reference's (see zzbench::par).
template <class A, class B>
void i_par(benchmark::State &st, size_t lote, A &&nuestro, B &&referencia) {
  zzbench::par(st, lote, true, 0, nuestro, referencia);
}

// An entry and a leave, against std::mutex lock+unlock.
template <class E, class S>
void i_par_con_std_mutex(benchmark::State &st, E &&entra, S &&sal) {
  std::mutex ref;
  i_par(
      st, 1000,
      [&] {
        entra();
        sal();
      },
      [&] {
        ref.lock();
        ref.unlock();
      });
}

void BM_entra_sal_entre_aplicaciones(benchmark::State &st) {
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"bench_vxmutex_entra");
  i_par_con_std_mutex(st, [&] { vxmutex_entra(m); }, [&] { vxmutex_sal(m); });
  vxmutex_destruye(&m);
}
BENCHMARK(BM_entra_sal_entre_aplicaciones)->UseManualTime();

void BM_entra_sal_intra(benchmark::State &st) {
  vxmutex_t *m = vxmutex_crea_u(u"bench_vxmutex_intra");
  i_par_con_std_mutex(st, [&] { vxmutex_entra(m); }, [&] { vxmutex_sal(m); });
  vxmutex_destruye(&m);
}
BENCHMARK(BM_entra_sal_intra)->UseManualTime();

// Not a goal: the pair between applications as a C program linked with the
// shared library calls it (through the dynamic linker's stubs; the library
// reaches its thread id through the GOT), against the same std::mutex.
void BM_entra_sal_entre_aplicaciones_so(benchmark::State &st) {
  void *lib = dlopen(ZZ_LIBZUZIVE, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    st.SkipWithError(dlerror());
    return;
  }
  auto crea = reinterpret_cast<vxmutex_t *(*)(const char16_t *)>(dlsym(lib, "vxmutex_crea_entre_aplicaciones_u"));
  auto entra = reinterpret_cast<void (*)(vxmutex_t *)>(dlsym(lib, "vxmutex_entra"));
  auto sal = reinterpret_cast<void (*)(vxmutex_t *)>(dlsym(lib, "vxmutex_sal"));
  auto destruye = reinterpret_cast<void (*)(vxmutex_t **)>(dlsym(lib, "vxmutex_destruye"));
  if (!crea || !entra || !sal || !destruye) {
    st.SkipWithError("missing symbols");
    return;
  }
  vxmutex_t *m = crea(u"bench_vxmutex_so");
  i_par_con_std_mutex(st, [&] { entra(m); }, [&] { sal(m); });
  destruye(&m);
}
BENCHMARK(BM_entra_sal_entre_aplicaciones_so)->UseManualTime();

// Not a goal: the floor under the two above, a bare robust recursive
// process-shared pthread mutex (what a mutex between applications is)
// against the same std::mutex.
void BM_pthread_robusto_desnudo(benchmark::State &st) {
  pthread_mutex_t m;
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(&m, &a);
  pthread_mutexattr_destroy(&a);
  i_par_con_std_mutex(st, [&] { pthread_mutex_lock(&m); }, [&] { pthread_mutex_unlock(&m); });
  pthread_mutex_destroy(&m);
}
BENCHMARK(BM_pthread_robusto_desnudo)->UseManualTime();

// The pair between applications against its true floor, in one pairing: a
// bare robust recursive process-shared pthread mutex, which is what such a
// mutex is underneath.
void BM_entra_sal_entre_aplicaciones_vs_robusto(benchmark::State &st) {
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"bench_vxmutex_suelo");
  pthread_mutex_t r;
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(&r, &a);
  pthread_mutexattr_destroy(&a);
  i_par(
      st, 1000,
      [&] {
        vxmutex_entra(m);
        vxmutex_sal(m);
      },
      [&] {
        pthread_mutex_lock(&r);
        pthread_mutex_unlock(&r);
      });
  pthread_mutex_destroy(&r);
  vxmutex_destruye(&m);
}
BENCHMARK(BM_entra_sal_entre_aplicaciones_vs_robusto)->UseManualTime();

// The reference: what any named process-shared mutex costs at the least.
void i_shm_referencia() {
  const char *nombre = "/bench_vxmutex_ref";
  int fd = shm_open(nombre, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 64) != 0) std::abort();
  void *p = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) std::abort();
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(static_cast<pthread_mutex_t *>(p), &a);
  pthread_mutexattr_destroy(&a);
  munmap(p, 64);
  close(fd);
  shm_unlink(nombre);
}

void BM_crea_destruye_entre_aplicaciones(benchmark::State &st) {
  i_par(
      st, 20,
      [] {
        vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"bench_vxmutex_crea");
        vxmutex_destruye(&m);
      },
      i_shm_referencia);
}
BENCHMARK(BM_crea_destruye_entre_aplicaciones)->UseManualTime();

// Our time / the reference's, at most the goal; the bare mutex is shown as
// the floor under the first two.
const zzbench::Meta k_metas[] = {
    {"entra+sal between applications vs bare robust shared mutex", "BM_entra_sal_entre_aplicaciones_vs_robusto/manual_time",
     true, 1.1},
    {"entra+sal intra-process vs std::mutex", "BM_entra_sal_intra/manual_time", true, 1.5},
    {"(shown) entra+sal between applications vs std::mutex", "BM_entra_sal_entre_aplicaciones/manual_time", true, 0},
    {"create+destroy between applications vs shm sequence", "BM_crea_destruye_entre_aplicaciones/manual_time", true, 2.0},
    {"(shown) entra+sal between applications through libzuzive.so", "BM_entra_sal_entre_aplicaciones_so/manual_time", true, 0},
    {"(floor) bare robust shared pthread mutex vs std::mutex", "BM_pthread_robusto_desnudo/manual_time", true, 0},
};

}  // namespace

int main(int argc, char **argv) { return zzbench::ejecuta(argc, argv, k_metas); }
