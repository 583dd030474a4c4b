// Named mutexes against their references: an uncontended entry and leave
// against std::mutex lock+unlock, and the creation and destruction of a
// mutex between applications against the bare shm_open + ftruncate + mmap +
// init + munmap + shm_unlink sequence. After the runs a table gives each
// ratio with its goal. Run it with --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>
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

using Reloj = std::chrono::steady_clock;

// Batches of our call and of the reference's, alternated in every iteration
// so that both see the same machine. The ratio is our time / the reference's.
template <class A, class B>
void i_par(benchmark::State &st, size_t lote, A &&nuestro, B &&referencia) {
  double tn = 0, tr = 0;
  for (auto _ : st) {
    const auto t0 = Reloj::now();
    for (size_t i = 0; i < lote; ++i) referencia();
    const auto t1 = Reloj::now();
    for (size_t i = 0; i < lote; ++i) nuestro();
    const auto t2 = Reloj::now();
    const double r = std::chrono::duration<double>(t1 - t0).count(), n = std::chrono::duration<double>(t2 - t1).count();
    tr += r;
    tn += n;
    st.SetIterationTime(n);
  }
  const double veces = static_cast<double>(st.iterations()) * static_cast<double>(lote);
  st.counters["ns"] = tn / veces * 1e9;
  st.counters["ref_ns"] = tr / veces * 1e9;
  st.counters["ratio"] = tn / tr;
}

void BM_entra_sal_entre_aplicaciones(benchmark::State &st) {
  vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(u"bench_vxmutex_entra");
  std::mutex ref;
  i_par(
      st, 1000,
      [&] {
        vxmutex_entra(m);
        vxmutex_sal(m);
      },
      [&] {
        ref.lock();
        ref.unlock();
      });
  vxmutex_destruye(&m);
}
BENCHMARK(BM_entra_sal_entre_aplicaciones)->UseManualTime();

void BM_entra_sal_intra(benchmark::State &st) {
  vxmutex_t *m = vxmutex_crea_u(u"bench_vxmutex_intra");
  std::mutex ref;
  i_par(
      st, 1000,
      [&] {
        vxmutex_entra(m);
        vxmutex_sal(m);
      },
      [&] {
        ref.lock();
        ref.unlock();
      });
  vxmutex_destruye(&m);
}
BENCHMARK(BM_entra_sal_intra)->UseManualTime();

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
  std::mutex ref;
  i_par(
      st, 1000,
      [&] {
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
      },
      [&] {
        ref.lock();
        ref.unlock();
      });
  pthread_mutex_destroy(&m);
}
BENCHMARK(BM_pthread_robusto_desnudo)->UseManualTime();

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

struct Meta {
  const char *que;
  const char *nombre;
  double objetivo;  // at most; 0: shown for comparison only
};

const Meta k_metas[] = {
    {"entra+sal between applications vs std::mutex", "BM_entra_sal_entre_aplicaciones/manual_time", 2.0},
    {"entra+sal intra-process vs std::mutex", "BM_entra_sal_intra/manual_time", 2.0},
    {"create+destroy between applications vs shm sequence", "BM_crea_destruye_entre_aplicaciones/manual_time", 2.0},
    {"(floor) bare robust shared pthread mutex vs std::mutex", "BM_pthread_robusto_desnudo/manual_time", 0},
};

// Console output as usual, then the table of ratios (the median over
// repetitions when there are several).
class Informe : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &r : runs) {
      if (r.error_occurred) continue;
      auto c = r.counters.find("ratio");
      if (c == r.counters.end()) continue;
      if (r.run_type != Run::RT_Aggregate)
        ratios_[r.run_name.str()].push_back(c->second.value);
      else if (r.aggregate_name == "median")
        medianas_[r.run_name.str()] = c->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-55s %8s %8s\n", "ratio (our time / reference time)", "measured", "goal");
    for (const auto &m : k_metas) {
      double r;
      if (auto a = medianas_.find(m.nombre); a != medianas_.end()) {
        r = a->second;
      } else if (auto i = ratios_.find(m.nombre); i != ratios_.end()) {
        std::vector<double> v = i->second;
        std::sort(v.begin(), v.end());
        r = v[v.size() / 2];
      } else {
        std::printf("%-55s %8s\n", m.que, "n/a");
        continue;
      }
      if (m.objetivo > 0)
        std::printf("%-55s %7.2fx <=%.2fx %s\n", m.que, r, m.objetivo, r <= m.objetivo ? "met" : "MISSED");
      else
        std::printf("%-55s %7.2fx\n", m.que, r);
    }
  }

 private:
  std::map<std::string, std::vector<double>> ratios_;
  std::map<std::string, double> medianas_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Informe informe;
  benchmark::RunSpecifiedBenchmarks(&informe);
  benchmark::Shutdown();
  return 0;
}
