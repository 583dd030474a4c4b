// Opening and closing a file through the long-path layer, whose sharing
// marks cost a few lock calls per open, against the C library's own
// fopen/fclose on the same file (the reference).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "unicode.h"
#include "vxlongpath.h"

namespace {

struct Fichero {
  std::string ruta;
  std::u16string ancha;
  Fichero() {
    const char *t = std::getenv("TMPDIR");
    ruta = std::string(t && *t ? t : "/tmp") + "/zuzive-bench-apertura-" + std::to_string(getpid());
    FILE *f = std::fopen(ruta.c_str(), "wb");
    std::fputs("datos", f);
    std::fclose(f);
    ancha = zuzive::detail::de_utf8(ruta);
  }
  ~Fichero() { std::remove(ruta.c_str()); }
};

Fichero &i_fichero() {
  static Fichero f;
  return f;
}

void BM_fopen_referencia(benchmark::State &s) {
  const char *modo = s.range(0) ? "r+b" : "rb";
  for (auto _ : s) {
    FILE *f = std::fopen(i_fichero().ruta.c_str(), modo);
    benchmark::DoNotOptimize(f);
    std::fclose(f);
  }
}

void BM_wfsopen(benchmark::State &s) {
  const char16_t *modo = s.range(0) ? u"r+b" : u"rb";
  int comparte = static_cast<int>(s.range(1));
  for (auto _ : s) {
    FILE *f = vxlongpath_wfsopen(i_fichero().ancha.c_str(), modo, comparte);
    benchmark::DoNotOptimize(f);
    std::fclose(f);
  }
}

}  // namespace

// range(0): 0 "rb", 1 "r+b"; range(1): sharing mode.
BENCHMARK(BM_fopen_referencia)->Arg(0)->Arg(1);
BENCHMARK(BM_wfsopen)->Args({0, 0})->Args({0, VXLONGPATH_SH_DENYRW})->Args({1, 0})->Args({1, VXLONGPATH_SH_DENYRW});

BENCHMARK_MAIN();
