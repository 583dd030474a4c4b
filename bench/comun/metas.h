// The benchmarks' goals: each program lists its goals (a benchmark's "ratio"
// counter against a floor or a ceiling), runs with the usual console output
// and ends with a table of the ratios measured against them.
#ifndef ZZ_BENCH_METAS_H
#define ZZ_BENCH_METAS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace zzbench {

struct Meta {
  const char *que;     // what is compared, for the table
  const char *nombre;  // the benchmark's name as Google Benchmark reports it
  bool tiempo;         // a cost ratio (ours / reference, at most objetivo); else a speed ratio (at least)
  double objetivo;     // 0: shown without a goal
};

class InformeMetas : public benchmark::ConsoleReporter {
 public:
  explicit InformeMetas(std::span<const Meta> metas) : metas_(metas) {}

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
    std::printf("\n%-58s %8s %9s   (median of the repetitions)\n", "ratio", "measured", "goal");
    for (const auto &m : metas_) {
      double r;
      if (auto a = medianas_.find(m.nombre); a != medianas_.end()) {
        r = a->second;
      } else if (auto i = ratios_.find(m.nombre); i != ratios_.end()) {
        std::vector<double> v = i->second;
        std::sort(v.begin(), v.end());
        r = v[v.size() / 2];
      } else {
        std::printf("%-58s %8s\n", m.que, "n/a");
        continue;
      }
      if (m.objetivo <= 0) {
        std::printf("%-58s %7.2fx\n", m.que, r);
        continue;
      }
      const bool bien = m.tiempo ? r <= m.objetivo : r >= m.objetivo;
      std::printf("%-58s %7.2fx %s%5.2fx   %s\n", m.que, r, m.tiempo ? "<=" : ">=", m.objetivo,
                  bien ? "met" : "NOT MET");
    }
  }

 private:
  std::span<const Meta> metas_;
  std::map<std::string, std::vector<double>> ratios_;
  std::map<std::string, double> medianas_;
};

// One goal's measurement: batches of our call and of the reference's in every
// iteration, each side going first in turn so that whatever the first leaves
// behind (freed pages, a cold cache) and whatever else the machine is doing
// falls on both alike. The reported time is that of a batch of ours; the
// counters give one call's time, ours and the reference's, and the ratio:
// ours / reference with `tiempo` (a cost), else reference / ours (a speed).
template <class A, class B>
void par(benchmark::State &st, size_t lote, bool tiempo, size_t bytes_por_llamada, A &&nuestro, B &&referencia) {
  using Reloj = std::chrono::steady_clock;
  auto mide = [lote](auto &&f) {
    const auto t0 = Reloj::now();
    for (size_t i = 0; i < lote; ++i) f();
    return std::chrono::duration<double>(Reloj::now() - t0).count();
  };
  double tn = 0, tr = 0;
  bool primero_nuestro = false;
  for (auto _ : st) {
    double n, r;
    if (primero_nuestro) {
      n = mide(nuestro);
      r = mide(referencia);
    } else {
      r = mide(referencia);
      n = mide(nuestro);
    }
    primero_nuestro = !primero_nuestro;
    tn += n;
    tr += r;
    st.SetIterationTime(n);
  }
  const double veces = static_cast<double>(st.iterations()) * static_cast<double>(lote);
  st.counters["ns"] = tn / veces * 1e9;
  st.counters["ref_ns"] = tr / veces * 1e9;
  st.counters["ratio"] = tiempo ? tn / tr : tr / tn;
  if (bytes_por_llamada)
    st.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(st.iterations()) * static_cast<double>(lote) *
                                              static_cast<double>(bytes_por_llamada)));
}

// The main of a benchmark program with goals.
inline int ejecuta(int argc, char **argv, std::span<const Meta> metas) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  InformeMetas informe(metas);
  benchmark::RunSpecifiedBenchmarks(&informe);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zzbench

#endif
