// The checked file layer against the C library, on a memory file system
// (/dev/shm): 256 MiB written and read in one call by f_lc_fwrite and
// f_lc_fread (in 10 MiB pieces) against one fwrite and one fread, and an open
// and close of an existing file through f_lc_fopen and lc_fclose (the
// registry, the library mutex and the sharing marks included) against fopen
// and fclose (the long-path layer's open alone is shown beside them). Each goal alternates ours and the reference in every
// iteration, and a table of the ratios against their goals ends the run.
// Run it with --benchmark_repetitions=5 (or more) on a quiet machine, and
// without ENPRUEBA (a test run checks more at every open).
#include <benchmark/benchmark.h>

#include "metas.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "unicode.h"
#include "vxlongpath.h"
#include "zuzive.h"

namespace {

using reloj = std::chrono::steady_clock;
constexpr size_t k_grande = size_t{256} << 20;
constexpr const char *k_modulo = "bench (ZUZIVE.DLL)";

std::string i_directorio() {
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char *t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// One file of 256 MiB that both sides use, written once so that the pages
// exist: every iteration then overwrites or reads it in place, and the file
// system's allocation stays out of the figures.
struct Ficheros {
  std::string nuestro, pequenyo;
  std::vector<char> datos;
  Ficheros() : datos(k_grande) {
    const std::string base = i_directorio() + "/zuzive-bench-ficheros-" + std::to_string(getpid());
    nuestro = base + "-nuestro.bin";
    pequenyo = base + "-pequenyo.bin";
    for (size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<char>(i * 131 >> 7);
    FILE *g = std::fopen(nuestro.c_str(), "wb");
    std::fwrite(datos.data(), 1, datos.size(), g);
    std::fclose(g);
    FILE *f = std::fopen(pequenyo.c_str(), "wb");
    std::fputs("datos", f);
    std::fclose(f);
  }
  ~Ficheros() {
    std::remove(nuestro.c_str());
    std::remove(pequenyo.c_str());
  }
};

Ficheros &i_ficheros() {
  static Ficheros f;
  return f;
}

double i_segundos(reloj::time_point a, reloj::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void i_cuenta(benchmark::State &st, double nuestro, double referencia, bool tiempo, size_t bytes_por_vez,
              double veces_por_iteracion) {
  const double veces = static_cast<double>(st.iterations()) * veces_por_iteracion;
  st.counters["us"] = nuestro / veces * 1e6;
  st.counters["ref_us"] = referencia / veces * 1e6;
  st.counters["ratio"] = tiempo ? nuestro / referencia : referencia / nuestro;
  if (bytes_por_vez) st.SetBytesProcessed(static_cast<int64_t>(veces * static_cast<double>(bytes_por_vez)));
}

void BM_escritura_256MiB(benchmark::State &st) {
  Ficheros &fs = i_ficheros();
  // Both write over the same file, so that where its pages lie weighs the
  // same on each side.
  FILE *nuestro = f_lc_fopen(fs.nuestro.c_str(), "r+b", k_modulo, __LINE__);
  FILE *referencia = std::fopen(fs.nuestro.c_str(), "r+b");
  double tn = 0, tr = 0;
  unsigned vuelta = 0;
  for (auto _ : st) {
    std::fseek(referencia, 0, SEEK_SET);
    zuzive_fseek_i64(nuestro, 0, SEEK_SET);
    const auto ref = [&] {
      auto t0 = reloj::now();
      std::fwrite(fs.datos.data(), 1, k_grande, referencia);
      std::fflush(referencia);
      return i_segundos(t0, reloj::now());
    };
    const auto nue = [&] {
      auto t0 = reloj::now();
      f_lc_fwrite(fs.datos.data(), 1, k_grande, nuestro, k_modulo, __LINE__);
      std::fflush(nuestro);
      return i_segundos(t0, reloj::now());
    };
    // Turn about, so that neither side always finds the caches as the
    // other left them.
    double n, r;
    if (vuelta++ % 2) {
      n = nue();
      r = ref();
    } else {
      r = ref();
      n = nue();
    }
    tr += r;
    tn += n;
    st.SetIterationTime(n);
  }
  lc_fclose(nuestro);
  std::fclose(referencia);
  i_cuenta(st, tn, tr, false, k_grande, 1);
}

void BM_lectura_256MiB(benchmark::State &st) {
  Ficheros &fs = i_ficheros();
  std::vector<char> destino(k_grande);
  // Both read the same file, so that where its pages happen to lie in
  // memory weighs the same on each side.
  FILE *nuestro = f_lc_fopen(fs.nuestro.c_str(), "rb", k_modulo, __LINE__);
  FILE *referencia = std::fopen(fs.nuestro.c_str(), "rb");
  double tn = 0, tr = 0;
  unsigned vuelta = 0;
  for (auto _ : st) {
    std::fseek(referencia, 0, SEEK_SET);
    zuzive_fseek_i64(nuestro, 0, SEEK_SET);
    const auto ref = [&] {
      auto t0 = reloj::now();
      size_t leidos = std::fread(destino.data(), 1, k_grande, referencia);
      benchmark::DoNotOptimize(leidos);
      return i_segundos(t0, reloj::now());
    };
    const auto nue = [&] {
      auto t0 = reloj::now();
      f_lc_fread(destino.data(), 1, k_grande, nuestro, k_modulo, __LINE__);
      benchmark::DoNotOptimize(destino.data());
      return i_segundos(t0, reloj::now());
    };
    double n, r;
    if (vuelta++ % 2) {
      n = nue();
      r = ref();
    } else {
      r = ref();
      n = nue();
    }
    tr += r;
    tn += n;
    st.SetIterationTime(n);
  }
  lc_fclose(nuestro);
  std::fclose(referencia);
  i_cuenta(st, tn, tr, false, k_grande, 1);
}

void BM_abrir_y_cerrar(benchmark::State &st) {
  Ficheros &fs = i_ficheros();
  const char *ruta = fs.pequenyo.c_str();
  const std::u16string ancha = zuzive::detail::de_utf8(fs.pequenyo);
  constexpr int k_lote = 200;
  double tn = 0, tr = 0, tc = 0;
  for (auto _ : st) {
    auto t0 = reloj::now();
    for (int i = 0; i < k_lote; ++i) {
      FILE *f = std::fopen(ruta, "rb");
      benchmark::DoNotOptimize(f);
      std::fclose(f);
    }
    auto t1 = reloj::now();
    for (int i = 0; i < k_lote; ++i) {
      FILE *f = f_lc_fopen(ruta, "rb", k_modulo, __LINE__);
      benchmark::DoNotOptimize(f);
      lc_fclose(f);
    }
    auto t2 = reloj::now();
    for (int i = 0; i < k_lote; ++i) {
      FILE *f = vxlongpath_wfopen(ancha.c_str(), u"rb");
      benchmark::DoNotOptimize(f);
      std::fclose(f);
    }
    auto t3 = reloj::now();
    tr += i_segundos(t0, t1);
    tn += i_segundos(t1, t2);
    tc += i_segundos(t2, t3);
    st.SetIterationTime(i_segundos(t1, t2));
  }
  i_cuenta(st, tn, tr, true, 0, k_lote);
  // Where the time goes: the open of the long-path layer with its sharing
  // marks, without the registry and the checked close.
  st.counters["capa_us"] = tc / (static_cast<double>(st.iterations()) * k_lote) * 1e6;
}

const zzbench::Meta k_metas[] = {
    {"f_lc_fwrite 256 MiB, speed vs fwrite", "BM_escritura_256MiB/iterations:20/manual_time", false, 0.97},
    {"f_lc_fread 256 MiB, speed vs fread", "BM_lectura_256MiB/iterations:20/manual_time", false, 0.97},
    {"f_lc_fopen + lc_fclose, cost vs fopen + fclose", "BM_abrir_y_cerrar/manual_time", true, 3.0},
};

}  // namespace

BENCHMARK(BM_escritura_256MiB)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lectura_256MiB)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_abrir_y_cerrar)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return zzbench::ejecuta(argc, argv, k_metas); }
