// Memory files against the bare system calls, measured in the same run:
// reading a whole 256 MiB (and a 1 GiB) file into a memory file (through the checked
// streams and through the Unicode library's file operations) against one read of the
// whole file into a new buffer; a mapped view of a 1 GiB file (made and
// destroyed) against a bare open + mmap + close (and munmap); the field
// lookup on a 64 MiB memory file against one memmem over the same bytes.
// After the runs a table gives each ratio with its goal. Run it with
// --benchmark_repetitions=5 (or more). The files go to TMPDIR (or /tmp).
#include <benchmark/benchmark.h>

#include "metas.h"
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fichmem.h"
#include "unicode.h"

namespace {

constexpr size_t k_MiB = 1u << 20;

std::string i_ruta(const char *que) {
  const char *t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/zuzive-bench-fichmem-" + que + "-" + std::to_string(getpid());
}

// A file of the size, written once (its pages stay in the page cache).
struct Fichero {
  std::string ruta;
  std::u16string ancha;
  size_t tam;
  Fichero(const char *que, size_t t) : ruta(i_ruta(que)), ancha(zuzive::detail::de_utf8(ruta)), tam(t) {
    FILE *f = std::fopen(ruta.c_str(), "wb");
    std::vector<char> trozo(k_MiB);
    std::mt19937 r(7);
    for (auto &c : trozo) c = static_cast<char>(r());
    for (size_t hecho = 0; hecho < tam; hecho += trozo.size()) std::fwrite(trozo.data(), 1, trozo.size(), f);
    std::fclose(f);
  }
  ~Fichero() { std::remove(ruta.c_str()); }
};


// See zzbench::par.
template <class A, class B>
void i_par(benchmark::State &st, size_t lote, bool tiempo, A &&nuestro, B &&referencia) {
  zzbench::par(st, lote, tiempo, 0, nuestro, referencia);
}

// ---- reading a whole file ----

void i_lee_referencia(const Fichero &f) {
  int fd = ::open(f.ruta.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  ::fstat(fd, &st);
  auto *buf = static_cast<char *>(std::malloc(static_cast<size_t>(st.st_size) + 1));
  ssize_t n = ::read(fd, buf, static_cast<size_t>(st.st_size));
  benchmark::DoNotOptimize(n);
  benchmark::DoNotOptimize(buf);
  ::close(fd);
  std::free(buf);
}

void BM_lee_unicode_seguro(benchmark::State &st) {
  static Fichero f("lee", 256 * k_MiB);
  i_par(
      st, 1, false,
      [&] {
        fichmem_t *m = fichmem_lee_unicode_seguro(f.ancha.c_str());
        if (!m || m->longitud != f.tam) std::abort();
        fichmem_destruye(&m);
      },
      [&] { i_lee_referencia(f); });
}
BENCHMARK(BM_lee_unicode_seguro)->UseManualTime()->Unit(benchmark::kMillisecond);

// A gibibyte: the fresh buffer's first touch is what the two sides differ
// in (huge pages against 4 KiB faults on the reference's malloc'd buffer).
void BM_lee_unicode_seguro_1GiB(benchmark::State &st) {
  static Fichero f("lee1g", 1024 * k_MiB);
  i_par(
      st, 1, false,
      [&] {
        fichmem_t *m = fichmem_lee_unicode_seguro(f.ancha.c_str());
        if (!m || m->longitud != f.tam) std::abort();
        fichmem_destruye(&m);
      },
      [&] { i_lee_referencia(f); });
}
BENCHMARK(BM_lee_unicode_seguro_1GiB)->UseManualTime()->Unit(benchmark::kMillisecond);

// Through the checked streams: the opening with its registry entry and
// sharing marks, reads in pieces of 10 MiB, the checked close.
void BM_lee_unicode(benchmark::State &st) {
  static Fichero f("lee", 256 * k_MiB);
  i_par(
      st, 1, false,
      [&] {
        fichmem_t *m = fichmem_lee_unicode(f.ancha.c_str());
        if (!m || m->longitud != f.tam) std::abort();
        fichmem_destruye(&m);
      },
      [&] { i_lee_referencia(f); });
}
BENCHMARK(BM_lee_unicode)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the mapped view ----

void BM_crea_virual(benchmark::State &st) {
  static Fichero f("vista", 1024 * k_MiB);
  i_par(
      st, 64, true,
      [&] {
        fichmem_t *m = fichmem_crea_virual_de_fichero(f.ancha.c_str());
        if (!m || m->longitud != f.tam) std::abort();
        fichmem_destruye(&m);
      },
      [&] {
        int fd = ::open(f.ruta.c_str(), O_RDONLY | O_CLOEXEC);
        void *v = ::mmap(nullptr, f.tam, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (v == MAP_FAILED) std::abort();
        benchmark::DoNotOptimize(v);
        ::munmap(v, f.tam);
      });
}
BENCHMARK(BM_crea_virual)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- the field lookup ----

// Text of letters, digits and spaces, with one field between two markers
// three quarters of the way in: the lookup reads the whole contents (a
// mask must not occur a second time).
fichmem_t *i_contenido_busqueda(size_t mib) {
  static std::map<size_t, fichmem_t *> hechos;
  fichmem_t *&f = hechos[mib];
  if (!f) {
    std::string s(mib * k_MiB, ' ');
    std::mt19937 r(3);
    const char letras[] = "abcdefghijklmnopqrstuvwxyz0123456789     ";
    for (auto &c : s) c = letras[r() % (sizeof letras - 1)];
    const std::string campo = "<valor>12345</valor>";
    s.replace(s.size() / 4 * 3, campo.size(), campo);
    f = fichmem_crea(s.data(), s.size());
  }
  return f;
}

void i_busca_campo(fichmem_t *f) {
  uint32_t pos = 0;
  uint64_t tam = 0;
  if (!fichmem_dame_posicion_buffer_variable(f, "<valor>", 7, "</valor>", 8, &pos, &tam) || tam != 5) std::abort();
}

// Against the machine's limit: one memchr pass over the same bytes (for a
// byte that does not occur, so it reads them all).
void BM_busca_campo_memchr(benchmark::State &st) {
  fichmem_t *f = i_contenido_busqueda(static_cast<size_t>(st.range(0)));
  i_par(
      st, st.range(0) > 64 ? 1 : 4, false, [&] { i_busca_campo(f); },
      [&] { benchmark::DoNotOptimize(std::memchr(f->bitsArchivo, '\x01', f->longitud)); });
}
BENCHMARK(BM_busca_campo_memchr)->Arg(64)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Against what a caller would write: memmem for each marker over the same
// span, and again past the first hit to know that it is the only one.
void BM_busca_campo(benchmark::State &st) {
  fichmem_t *f = i_contenido_busqueda(64);
  i_par(
      st, 4, false, [&] { i_busca_campo(f); },
      [&] {
        const auto *p = f->bitsArchivo;
        size_t n = f->longitud;
        for (const char *m : {"<valor>", "</valor>"}) {
          size_t t = std::strlen(m);
          auto *a = static_cast<const uint8_t *>(memmem(p, n, m, t));
          if (!a) std::abort();
          benchmark::DoNotOptimize(memmem(a + 1, n - size_t(a + 1 - p), m, t));
        }
      });
}
BENCHMARK(BM_busca_campo)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same with wide masks, found at any byte offset (for information).
void BM_busca_campo_u(benchmark::State &st) {
  static fichmem_t *f = [] {
    std::u16string s(32 * k_MiB, u' ');
    std::mt19937 r(4);
    for (auto &c : s) c = static_cast<char16_t>(u'a' + r() % 26);
    const std::u16string campo = u"<valor>12345</valor>";
    s.replace(s.size() / 4 * 3, campo.size(), campo);
    return fichmem_crea(s.data(), s.size() * 2);
  }();
  i_par(
      st, 4, false,
      [&] {
        uint32_t pos = 0;
        if (!fichmem_dame_posicion_buffer_constante_u(f, u"<valor>", u"</valor>", 5, &pos)) std::abort();
      },
      [&] { benchmark::DoNotOptimize(memmem(f->bitsArchivo, f->longitud, u"<valor>", 14)); });
}
BENCHMARK(BM_busca_campo_u)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- the table ----

const zzbench::Meta k_metas[] = {
    {"fichmem_lee_unicode 256 MiB, speed vs read", "BM_lee_unicode/manual_time", false, 0.9},
    {"fichmem_lee_unicode_seguro 256 MiB, speed vs read", "BM_lee_unicode_seguro/manual_time", false, 0.9},
    {"fichmem_lee_unicode_seguro 1 GiB, speed vs open+malloc+read", "BM_lee_unicode_seguro_1GiB/manual_time", false,
     3.0},
    {"fichmem_crea_virual 1 GiB, cost vs open+mmap+close", "BM_crea_virual/manual_time", true, 2.0},
    {"field lookup 64 MiB, speed vs memmem of both markers", "BM_busca_campo/manual_time", false, 0.5},
    {"field lookup 64 MiB, speed vs one memchr pass", "BM_busca_campo_memchr/64/manual_time", false, 0.6},
    {"field lookup 1 GiB, speed vs one memchr pass", "BM_busca_campo_memchr/1024/manual_time", false, 0.6},
};

}  // namespace

int main(int argc, char **argv) { return zzbench::ejecuta(argc, argv, k_metas); }
