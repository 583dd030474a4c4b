// Chunked transfer of a 256 MiB file, part by part from and to disk, each
// against its reference in the same run: sending against one Base64 encode
// of the whole file already in memory, receiving against one decode of the
// whole text plus one write. The ratios (reference time / chunked time) are
// printed at the end; 1.0 means as fast as the reference.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dorudar.h"
#include "fichmem_part.h"
#include "fichmem_part/interno.h"
#include "vezurev.h"

namespace {

constexpr size_t k_tam = size_t(256) << 20;

struct Datos {
  std::string dir;
  std::string origen, destino, referencia;
  std::u16string w_origen, w_destino;
  std::vector<uint8_t> bytes;
  std::string texto;                   // the whole file in Base64
  std::vector<std::u16string> partes;  // each part as the receiving side gets it
};

Datos *s_datos = nullptr;

Datos &i_datos() {
  static Datos d = [] {
    Datos nuevos;
    const char *base = std::getenv("TMPDIR");
    std::string plantilla = std::string(base && *base ? base : "/tmp") + "/zuzive-bench-XXXXXX";
    std::vector<char> b(plantilla.begin(), plantilla.end());
    b.push_back(0);
    if (!mkdtemp(b.data())) std::abort();
    nuevos.dir = b.data();
    nuevos.origen = nuevos.dir + "/origen.bin";
    nuevos.destino = nuevos.dir + "/destino.bin";
    nuevos.referencia = nuevos.dir + "/referencia.bin";
    nuevos.w_origen = std::u16string(nuevos.origen.begin(), nuevos.origen.end());
    nuevos.w_destino = std::u16string(nuevos.destino.begin(), nuevos.destino.end());
    nuevos.bytes.resize(k_tam);
    std::mt19937_64 r(7);
    for (size_t i = 0; i < k_tam; i += 8) {
      uint64_t v = r();
      std::memcpy(&nuevos.bytes[i], &v, 8);
    }
    std::FILE *f = std::fopen(nuevos.origen.c_str(), "wb");
    if (!f || std::fwrite(nuevos.bytes.data(), 1, k_tam, f) != k_tam || std::fclose(f) != 0) std::abort();
    char *t = vizirovodi_nousar_buffer_a_cadena_Base64(nuevos.bytes.data(), uint32_t(k_tam), "bench", __LINE__);
    nuevos.texto = t;
    dorudar_destruye(&t);
    uint32_t n = fichmem_part_numero_partes(nuevos.w_origen.c_str());
    for (uint32_t i = 0; i < n; ++i) {
      char *p = fichmem_part_enviar_subir_fichero_base64(nuevos.w_origen.c_str(), i, nullptr);
      nuevos.partes.emplace_back(p, p + std::strlen(p));
      dorudar_destruye(&p);
    }
    return nuevos;
  }();
  s_datos = &d;
  return d;
}

using Reloj = std::chrono::steady_clock;

double i_ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One whole-text reference operation and one part-by-part transfer per
// iteration, one after the other, so that both see the same machine; the
// benchmark's time is the transfer's, and the counters give both and their
// ratio (reference time / transfer time) over the whole run.
template <class Referencia, class Transferencia>
void i_par(benchmark::State &st, Referencia referencia, Transferencia transferencia) {
  double ref = 0, par = 0;
  for (auto _ : st) {
    auto t0 = Reloj::now();
    referencia(st);
    auto t1 = Reloj::now();
    transferencia(st);
    auto t2 = Reloj::now();
    ref += i_ms(t1 - t0);
    par += i_ms(t2 - t1);
    st.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(k_tam));
  st.counters["ref_ms"] = ref / double(st.iterations());
  st.counters["partes_ms"] = par / double(st.iterations());
  st.counters["razon"] = ref / par;
}

// Sending: fichmem_part_enviar_subir_fichero_base64 for every part of the
// file (open, seek, read, encode, close each time) against one encode of
// the whole file already in memory.
void BM_Enviar(benchmark::State &st) {
  Datos &d = i_datos();
  uint32_t n = uint32_t(d.partes.size());
  i_par(
      st,
      [&](benchmark::State &) {
        char *t = vizirovodi_nousar_buffer_a_cadena_Base64(d.bytes.data(), uint32_t(k_tam), "bench", __LINE__);
        benchmark::DoNotOptimize(t);
        dorudar_destruye(&t);
      },
      [&](benchmark::State &) {
        for (uint32_t i = 0; i < n; ++i) {
          int16_t ultimo;
          char *t = fichmem_part_enviar_subir_fichero_base64(d.w_origen.c_str(), i, &ultimo);
          benchmark::DoNotOptimize(t);
          dorudar_destruye(&t);
        }
      });
}

// Receiving: fichmem_part_recibe_subir_fichero_base64 for every part, in
// order, into one file, against one decode of the whole text and one write.
void BM_Recibir(benchmark::State &st) {
  Datos &d = i_datos();
  i_par(
      st,
      [&](benchmark::State &s) {
        uint32_t n = 0;
        uint8_t *b = vizirovodi_nousar_cadena_Base64_a_buffer(d.texto.c_str(), &n, "bench", __LINE__);
        int fd = ::open(d.referencia.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, b, n) != ssize_t(n) || ::close(fd) != 0) s.SkipWithError("write failed");
        dudaved_nousar_free_pp(reinterpret_cast<void **>(&b), 1, "bench", __LINE__);
      },
      [&](benchmark::State &s) {
        for (uint32_t i = 0; i < d.partes.size(); ++i)
          if (fichmem_part_recibe_subir_fichero_base64(d.w_destino.c_str(), d.partes[i].c_str(), i) != CIERTO)
            s.SkipWithError("part not stored");
      });
}

BENCHMARK(BM_Enviar)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Recibir)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median ratio of every benchmark.
class Medianas : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (auto &r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        auto c = r.counters.find("razon");
        if (c != r.counters.end()) medianas[r.run_name.function_name] = c->second.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medianas;
};

void i_razon(const Medianas &m, const char *que, const char *bench, double objetivo) {
  auto x = m.medianas.find(bench);
  if (x == m.medianas.end()) return;
  std::printf("%-58s %.2fx (goal >= %.1fx) %s\n", que, x->second, objetivo, x->second >= objetivo ? "ok" : "BELOW GOAL");
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Medianas m;
  benchmark::RunSpecifiedBenchmarks(&m);
  std::printf("\nMedian ratios (reference time / part-by-part time; above 1 is faster than the reference):\n");
  i_razon(m, "send 256 MiB part by part / one encode in memory", "BM_Enviar", 0.7);
  i_razon(m, "receive 256 MiB part by part / one decode + one write", "BM_Recibir", 0.5);
  benchmark::Shutdown();
  if (s_datos) {
    std::remove(s_datos->origen.c_str());
    std::remove(s_datos->destino.c_str());
    std::remove(s_datos->referencia.c_str());
    ::rmdir(s_datos->dir.c_str());
  }
  return 0;
}
