// Opening and closing a file, against the C library's own fopen/fclose on
// the same file in the same run (the reference): through the long-path
// layer (the sharing rule and nothing else) and through f_lc_fopen and
// lc_fclose (the registry, the library mutex and the checked close as well).
// Then the same opens with 4,096 streams of that file already open through
// the library, against the same opens with none: the cost of an open must
// not grow with the streams of its file. Each goal alternates its two sides
// in every iteration, and a table of the ratios against their goals ends
// the run; the bare system calls that an open cannot do without are shown
// against the same reference, as the floor under both. Run it with
// --benchmark_repetitions=5 (or more) on a quiet machine, and without
// ENPRUEBA (a test run checks more at every open).
#include <benchmark/benchmark.h>

#include "metas.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "unicode.h"
#include "videruzorado.h"
#include "vxlongpath.h"
#include "zuzive.h"

namespace {

using reloj = std::chrono::steady_clock;
constexpr const char *k_modulo = "bench (ZUZIVE.DLL)";
constexpr size_t k_lote = 200;
constexpr int k_abiertos = 4096;

std::string i_directorio() {
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char *t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

struct Fichero {
  std::string ruta;
  std::u16string ancha;
  Fichero() {
    ruta = i_directorio() + "/zuzive-bench-apertura-" + std::to_string(getpid());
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

void i_capa(const char16_t *modo, int comparte) {
  FILE *f = vxlongpath_wfsopen(i_fichero().ancha.c_str(), modo, comparte);
  benchmark::DoNotOptimize(f);
  vxstdc_fclose(f);
}

void i_publica(const char *modo) {
  FILE *f = f_lc_fopen(i_fichero().ruta.c_str(), modo, k_modulo, __LINE__);
  benchmark::DoNotOptimize(f);
  lc_fclose(f);
}

void i_referencia(const char *modo) {
  FILE *f = std::fopen(i_fichero().ruta.c_str(), modo);
  benchmark::DoNotOptimize(f);
  std::fclose(f);
}

// The floor under an "rb" open that denies nothing: the system calls that
// the sharing layer cannot do without, made bare. The open without waiting
// (a FIFO), the status flags set back, the file's identity, the reading
// mark taken on a lock file (an open file description lock, as the marks
// are), the stream (glibc's fdopen asks for the status flags), and at the
// close the mark given up and the stream closed: seven calls against the
// two of fopen and fclose.
struct Marcas {
  std::string ruta = i_directorio() + "/zuzive-bench-apertura-marcas-" + std::to_string(getpid());
  int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ~Marcas() {
    ::close(fd);
    std::remove(ruta.c_str());
  }
};

void i_marca(int fd, short tipo) {
  struct flock l {};
  l.l_type = tipo;
  l.l_whence = SEEK_SET;
  l.l_start = 9;
  l.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &l);
}

void i_suelo(int marcas) {
  const int fd = ::open(i_fichero().ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ::fcntl(fd, F_SETFL, 0);
  struct stat st;
  ::fstat(fd, &st);
  benchmark::DoNotOptimize(st.st_ino);
  i_marca(marcas, F_RDLCK);
  FILE *f = ::fdopen(fd, "r");
  benchmark::DoNotOptimize(f);
  i_marca(marcas, F_UNLCK);
  std::fclose(f);
}

void BM_suelo_frente_a_fopen(benchmark::State &st) {
  Marcas m;
  zzbench::par(st, k_lote, true, 0, [&] { i_suelo(m.fd); }, [&] { i_referencia("rb"); });
}

// range(0): 0 "rb", 1 "r+b"; range(1): sharing mode.
void BM_capa_frente_a_fopen(benchmark::State &st) {
  const bool mas = st.range(0) != 0;
  const int comparte = static_cast<int>(st.range(1));
  zzbench::par(st, k_lote, true, 0, [&] { i_capa(mas ? u"r+b" : u"rb", comparte); },
               [&] { i_referencia(mas ? "r+b" : "rb"); });
}

void BM_publica_frente_a_fopen(benchmark::State &st) {
  const char *modo = st.range(0) ? "r+b" : "rb";
  zzbench::par(st, k_lote, true, 0, [&] { i_publica(modo); }, [&] { i_referencia(modo); });
}

// The same batch of opens with 4,096 streams of the file open through the
// library (ours) and with none (the reference), in turn in every iteration;
// opening and closing the 4,096 is left out of the time.
template <class F>
void i_con_abiertos(benchmark::State &st, bool publica, F &&abre_y_cierra) {
  auto mide = [&] {
    const auto t0 = reloj::now();
    for (size_t i = 0; i < k_lote; ++i) abre_y_cierra();
    return std::chrono::duration<double>(reloj::now() - t0).count();
  };
  std::vector<FILE *> abiertos;
  abiertos.reserve(k_abiertos);
  double tn = 0, tr = 0;
  for (auto _ : st) {
    tr += mide();
    for (int i = 0; i < k_abiertos; ++i)
      abiertos.push_back(publica ? f_lc_fopen(i_fichero().ruta.c_str(), "rb", k_modulo, __LINE__)
                                 : vxlongpath_wfopen(i_fichero().ancha.c_str(), u"rb"));
    if (abiertos.back() == nullptr) {
      st.SkipWithError("the streams did not open (descriptor limit?)");
      break;
    }
    const double n = mide();
    tn += n;
    st.SetIterationTime(n);
    for (FILE *f : abiertos) publica ? lc_fclose(f) : static_cast<void>(vxstdc_fclose(f));
    abiertos.clear();
  }
  const double veces = static_cast<double>(st.iterations()) * static_cast<double>(k_lote);
  st.counters["ns"] = tn / veces * 1e9;
  st.counters["ref_ns"] = tr / veces * 1e9;
  st.counters["ratio"] = tn / tr;
}

void BM_capa_con_4096_abiertos(benchmark::State &st) {
  i_con_abiertos(st, false, [] { i_capa(u"rb", 0); });
}

void BM_publica_con_4096_abiertos(benchmark::State &st) {
  i_con_abiertos(st, true, [] { i_publica("rb"); });
}

const zzbench::Meta k_metas[] = {
    {"wfsopen rb + close, cost vs fopen + fclose", "BM_capa_frente_a_fopen/0/0/manual_time", true, 2.0},
    {"wfsopen rb deny-write + close, cost vs fopen", "BM_capa_frente_a_fopen/0/32/manual_time", true, 0},
    {"wfsopen r+b + close, cost vs fopen + fclose", "BM_capa_frente_a_fopen/1/0/manual_time", true, 0},
    {"wfsopen r+b deny-all + close, cost vs fopen", "BM_capa_frente_a_fopen/1/16/manual_time", true, 0},
    {"f_lc_fopen rb + lc_fclose, cost vs fopen + fclose", "BM_publica_frente_a_fopen/0/manual_time", true, 2.0},
    {"f_lc_fopen r+b + lc_fclose, cost vs fopen + fclose", "BM_publica_frente_a_fopen/1/manual_time", true, 0},
    {"bare system calls of an rb open with its mark vs fopen", "BM_suelo_frente_a_fopen/manual_time", true, 0},
    {"wfsopen rb, 4,096 open vs none", "BM_capa_con_4096_abiertos/iterations:30/manual_time", true, 1.2},
    {"f_lc_fopen rb, 4,096 open vs none", "BM_publica_con_4096_abiertos/iterations:30/manual_time", true, 1.2},
};

}  // namespace

BENCHMARK(BM_capa_frente_a_fopen)
    ->Args({0, 0})
    ->Args({0, VXLONGPATH_SH_DENYWR})
    ->Args({1, 0})
    ->Args({1, VXLONGPATH_SH_DENYRW})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_suelo_frente_a_fopen)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_publica_frente_a_fopen)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_capa_con_4096_abiertos)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_publica_con_4096_abiertos)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  // Room for the 4,096 streams and the benchmark's own files.
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 8192 && rl.rlim_max > rl.rlim_cur) {
    rl.rlim_cur = rl.rlim_max < 8192 ? rl.rlim_max : 8192;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  return zzbench::ejecuta(argc, argv, k_metas);
}
