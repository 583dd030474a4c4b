// The field lookup between two markers and the unique search behind it.
// The search gives the answers of a plain scan that tries every start
// offset (overlapping occurrences count, the second occurrence ends it),
// found with a filter on the mask's first and last bytes, 64 offsets at a
// time where the CPU has AVX-512 (BW), 32 with AVX2, else with memmem (on
// Windows, whose C library has none, with i_fichmem_busca_bytes). A
// field's two markers are looked for in one pass over the contents: the
// data is read once, however far apart the markers are.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM
#include <cstring>
#include <string>

#include "comun/marco.h"
#include "fichmem.h"
#include "fichmem/fichmem_interno.h"
#include "rivuzeve.h"
#include "unicode.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zuzive::detail {

const uint8_t *i_fichmem_busca_bytes(const uint8_t *p, uint64_t n, const uint8_t *m, uint64_t tam) {
  if (tam == 0) return p;
  if (tam > n) return nullptr;
  // Candidates are where the first byte is (memchr, the C library's vector
  // scan), confirmed on the last byte and then on the bytes between.
  const uint8_t *const ultimo_inicio = p + (n - tam);
  for (const uint8_t *q = p; q <= ultimo_inicio;) {
    q = static_cast<const uint8_t *>(std::memchr(q, m[0], static_cast<size_t>(ultimo_inicio - q) + 1));
    if (q == nullptr) return nullptr;
    if (q[tam - 1] == m[tam - 1] && (tam <= 2 || std::memcmp(q + 1, m + 1, tam - 2) == 0)) return q;
    ++q;
  }
  return nullptr;
}

namespace {

constexpr uint64_t k_no_encontrado = 0xFFFFFFFFull;

int64_t i_busca_generica(const uint8_t *p, uint64_t n, const uint8_t *m, uint64_t tam, uint64_t desde) {
  if (desde > n || tam > n - desde) return -1;
#if defined(_WIN32)
  // (the C library of Windows has no memmem)
  const void *r = i_fichmem_busca_bytes(p + desde, n - desde, m, tam);
#else
  const void *r = tam == 1 ? std::memchr(p + desde, m[0], n - desde) : memmem(p + desde, n - desde, m, tam);
#endif
  return r ? static_cast<const uint8_t *>(r) - p : -1;
}

#if defined(__x86_64__)
// Offsets whose first and last mask bytes both match, 32 at a time; each
// candidate is confirmed with memcmp on the bytes between.
__attribute__((target("avx2"))) int64_t i_busca_avx2(const uint8_t *p, uint64_t n, const uint8_t *m, uint64_t tam,
                                                     uint64_t desde) {
  if (desde > n || tam > n - desde) return -1;
  if (tam == 1) return i_busca_generica(p, n, m, tam, desde);
  const __m256i primero = _mm256_set1_epi8(static_cast<char>(m[0]));
  const __m256i ultimo = _mm256_set1_epi8(static_cast<char>(m[tam - 1]));
  uint64_t i = desde;
  // Both loads of a step stay inside the contents: i + tam - 1 + 32 <= n.
  for (; n - i >= tam - 1 + 32; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + tam - 1));
    uint32_t bits = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, primero), _mm256_cmpeq_epi8(b, ultimo))));
    while (bits) {
      unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
      if (tam <= 2 || std::memcmp(p + i + k + 1, m + 1, tam - 2) == 0) return static_cast<int64_t>(i + k);
      bits &= bits - 1;
    }
  }
  return i_busca_generica(p, n, m, tam, i);
}
#endif

// The first two occurrences of each of two masks, both searched in one
// pass. Every offset below the vector loop's stop has been tried for both
// masks; the rest is left to the plain scan.
struct Dos {
  int64_t primero = -1, segundo = -1;
  bool completo() const { return segundo >= 0; }
  void anota(int64_t pos) { (primero < 0 ? primero : segundo) = pos; }
};

void i_completa(const uint8_t *p, uint64_t n, const uint8_t *m, uint64_t tam, uint64_t desde, Dos &d) {
  while (!d.completo()) {
    int64_t a = i_busca_generica(p, n, m, tam, desde);
    if (a < 0) return;
    d.anota(a);
    desde = static_cast<uint64_t>(a) + 1;
  }
}

void i_par_generica(const uint8_t *p, uint64_t n, const uint8_t *m1, uint64_t t1, const uint8_t *m2, uint64_t t2,
                    Dos *r) {
  i_completa(p, n, m1, t1, 0, r[0]);
  i_completa(p, n, m2, t2, 0, r[1]);
}

#if defined(__x86_64__)
// Candidates of a step are confirmed in order, so the first two
// confirmed are the first two occurrences.
template <class Bits>
inline void i_confirma(Bits bits, uint64_t base, const uint8_t *p, const uint8_t *m, uint64_t tam, Dos &d) {
  while (bits && !d.completo()) {
    unsigned k = static_cast<unsigned>(__builtin_ctzll(static_cast<unsigned long long>(bits)));
    if (tam <= 2 || std::memcmp(p + base + k + 1, m + 1, tam - 2) == 0) d.anota(static_cast<int64_t>(base + k));
    bits &= bits - 1;
  }
}

__attribute__((target("avx2"))) void i_par_avx2(const uint8_t *p, uint64_t n, const uint8_t *m1, uint64_t t1,
                                                const uint8_t *m2, uint64_t t2, Dos *r) {
  const __m256i a1 = _mm256_set1_epi8(static_cast<char>(m1[0])), z1 = _mm256_set1_epi8(static_cast<char>(m1[t1 - 1]));
  const __m256i a2 = _mm256_set1_epi8(static_cast<char>(m2[0])), z2 = _mm256_set1_epi8(static_cast<char>(m2[t2 - 1]));
  const uint64_t tmax = t1 > t2 ? t1 : t2;
  uint64_t i = 0;
  // Every load of a step stays inside the contents: i + tmax - 1 + 32 <= n.
  for (; n >= tmax - 1 + 32 && i <= n - (tmax - 1 + 32); i += 32) {
    const auto *q = reinterpret_cast<const __m256i *>(p + i);
    __m256i c = _mm256_loadu_si256(q);
    __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + t1 - 1));
    __m256i f2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + t2 - 1));
    auto b1 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(c, a1), _mm256_cmpeq_epi8(f1, z1))));
    auto b2 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(c, a2), _mm256_cmpeq_epi8(f2, z2))));
    if ((b1 | b2) == 0) [[likely]]
      continue;
    i_confirma(b1, i, p, m1, t1, r[0]);
    i_confirma(b2, i, p, m2, t2, r[1]);
    if (r[0].completo() && r[1].completo()) return;
  }
  if (!r[0].completo()) i_completa(p, n, m1, t1, i, r[0]);
  if (!r[1].completo()) i_completa(p, n, m2, t2, i, r[1]);
}

__attribute__((target("avx512f,avx512bw"))) void i_par_avx512(const uint8_t *p, uint64_t n, const uint8_t *m1,
                                                              uint64_t t1, const uint8_t *m2, uint64_t t2, Dos *r) {
  const __m512i a1 = _mm512_set1_epi8(static_cast<char>(m1[0])), z1 = _mm512_set1_epi8(static_cast<char>(m1[t1 - 1]));
  const __m512i a2 = _mm512_set1_epi8(static_cast<char>(m2[0])), z2 = _mm512_set1_epi8(static_cast<char>(m2[t2 - 1]));
  const uint64_t tmax = t1 > t2 ? t1 : t2;
  uint64_t i = 0;
  if (tmax <= 64) {
    // One load per 64 bytes: the last-byte matches of a mask are the
    // block's own, moved down by tam - 1, with the next block's filling in
    // from the top (the mask's end may lie there). (x << 1) << (63 - s) is
    // x << (64 - s) for s in 1..63 and 0 for s = 0, without an undefined
    // shift by 64.
    const unsigned s1 = static_cast<unsigned>(t1 - 1), s2 = static_cast<unsigned>(t2 - 1);
    if (n >= 128) {
      __m512i c = _mm512_loadu_si512(p);
      uint64_t f1 = _mm512_cmpeq_epi8_mask(c, a1), l1 = _mm512_cmpeq_epi8_mask(c, z1);
      uint64_t f2 = _mm512_cmpeq_epi8_mask(c, a2), l2 = _mm512_cmpeq_epi8_mask(c, z2);
      for (; i <= n - 128; i += 64) {
        __m512i d = _mm512_loadu_si512(p + i + 64);
        uint64_t g1 = _mm512_cmpeq_epi8_mask(d, a1), m1l = _mm512_cmpeq_epi8_mask(d, z1);
        uint64_t g2 = _mm512_cmpeq_epi8_mask(d, a2), m2l = _mm512_cmpeq_epi8_mask(d, z2);
        uint64_t b1 = f1 & ((l1 >> s1) | ((m1l << 1) << (63 - s1)));
        uint64_t b2 = f2 & ((l2 >> s2) | ((m2l << 1) << (63 - s2)));
        if ((b1 | b2) != 0) [[unlikely]] {
          i_confirma(b1, i, p, m1, t1, r[0]);
          i_confirma(b2, i, p, m2, t2, r[1]);
          if (r[0].completo() && r[1].completo()) return;
        }
        f1 = g1, l1 = m1l, f2 = g2, l2 = m2l;
      }
    }
  }
  for (; n >= tmax - 1 + 64 && i <= n - (tmax - 1 + 64); i += 64) {
    __m512i c = _mm512_loadu_si512(p + i);
    __mmask64 b1 = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(c, a1), _mm512_loadu_si512(p + i + t1 - 1), z1);
    __mmask64 b2 = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(c, a2), _mm512_loadu_si512(p + i + t2 - 1), z2);
    if ((b1 | b2) == 0) [[likely]]
      continue;
    i_confirma(static_cast<uint64_t>(b1), i, p, m1, t1, r[0]);
    i_confirma(static_cast<uint64_t>(b2), i, p, m2, t2, r[1]);
    if (r[0].completo() && r[1].completo()) return;
  }
  if (!r[0].completo()) i_completa(p, n, m1, t1, i, r[0]);
  if (!r[1].completo()) i_completa(p, n, m2, t2, i, r[1]);
}
#endif

using funcion_busca = int64_t (*)(const uint8_t *, uint64_t, const uint8_t *, uint64_t, uint64_t);
using funcion_par = void (*)(const uint8_t *, uint64_t, const uint8_t *, uint64_t, const uint8_t *, uint64_t, Dos *);

struct Camino {
  funcion_busca busca;
  funcion_par par;
};

Camino i_camino(int nivel) {
#if defined(__x86_64__)
  __builtin_cpu_init();  // runs among the static constructors
  if (nivel >= 2 && __builtin_cpu_supports("avx512bw")) return {i_busca_avx2, i_par_avx512};
  if (nivel >= 1 && __builtin_cpu_supports("avx2")) return {i_busca_avx2, i_par_avx2};
#endif
  (void)nivel;
  return {i_busca_generica, i_par_generica};
}

Camino s_camino = i_camino(2);

// A mask without a size need not be terminated: at most this many units
// of it are read for the report.
constexpr size_t k_max_texto_mascara = 256;

// The report's text of a mask without a size: up to its terminator or the
// bound (then "..." follows), as UTF-8. 8-bit text is in the ANSI code page
// (UTF-8); a byte that is not part of valid UTF-8, and a lone surrogate of a
// wide text, become U+FFFD.
std::string i_texto_de_mascara(const void *mascara, bool ancha) {
  std::u16string u;
  bool cortado;
  if (ancha) {
    const auto *w = static_cast<const char16_t *>(mascara);
    size_t n = 0;
    while (n < k_max_texto_mascara && w[n] != 0) ++n;
    cortado = n == k_max_texto_mascara;
    u.assign(w, n);
  } else {
    const auto *c = static_cast<const char *>(mascara);
    size_t n = strnlen(c, k_max_texto_mascara);
    u = de_utf8(std::string_view(c, n));
    cortado = n == k_max_texto_mascara;
  }
  for (size_t i = 0; i < u.size(); ++i) {
    const char16_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      u[i] = 0xFFFD;
    }
  }
  std::string r = a_utf8(u);
  if (cortado) r += "...";
  return r;
}

bool i_mascara_valida(const fichmem_t *fichmem, const void *mascara, uint64_t tam_masc, bool ancha) {
  if (tam_masc == 0) {
    // The mask goes with the report as the text it is: a size of 0 given
    // with a text is most often a length taken from the wrong variable.
    if (mascara) {
      std::string texto = i_texto_de_mascara(mascara, ancha);
      error_interno_msg("tam_masc > 0", ZUZIVE_MODULO, __LINE__, texto.c_str(), FALSO);
    } else {
      error_interno_msg("tam_masc > 0", ZUZIVE_MODULO, __LINE__, nullptr, FALSO);
    }
  }
  const void *buff2 = mascara;
  // Offsets are counted at 32 bits: beyond 4 GiB the scan could not end
  // where it should, so such a memory file has no unique mask.
  return tam_masc > 0 && ZZ_NO_NULO(buff2) && fichmem->longitud <= k_no_encontrado;
}

}  // namespace

int64_t i_fichmem_busca_desde(const uint8_t *p, uint64_t n, const uint8_t *mascara, uint64_t tam, uint64_t desde) {
  if (tam == 0) return -1;
  return s_camino.busca(p, n, mascara, tam, desde);
}

int i_fichmem_fuerza_camino(int nivel) {
  s_camino = i_camino(nivel);
#if defined(__x86_64__)
  if (s_camino.par == i_par_avx512) return 2;
  if (s_camino.par == i_par_avx2) return 1;
#endif
  return 0;
}

void i_fichmem_busca_par(const uint8_t *p, uint64_t n, const uint8_t *m1, uint64_t t1, const uint8_t *m2,
                         uint64_t t2, int64_t primero[2], int64_t segundo[2]) {
  Dos r[2];
  if (t1 > 0 && t2 > 0) s_camino.par(p, n, m1, t1, m2, t2, r);
  for (int k = 0; k < 2; ++k) {
    primero[k] = r[k].primero;
    segundo[k] = r[k].segundo;
  }
}

int16_t i_fichmem_busca_unica(const fichmem_t *fichmem, const void *mascara, uint64_t tam_masc, bool ancha,
                              uint64_t *posicion) {
  int16_t encontrado = FALSO;
  uint64_t pos = k_no_encontrado;
  if (i_mascara_valida(fichmem, mascara, tam_masc, ancha)) {
    const auto *m = static_cast<const uint8_t *>(mascara);
    int64_t a = i_fichmem_busca_desde(fichmem->bitsArchivo, fichmem->longitud, m, tam_masc, 0);
    if (a >= 0) {
      pos = static_cast<uint64_t>(a);
      int64_t b = i_fichmem_busca_desde(fichmem->bitsArchivo, fichmem->longitud, m, tam_masc, pos + 1);
      encontrado = b < 0 ? CIERTO : FALSO;
    }
  }
  if (posicion) *posicion = pos;
  return encontrado;
}

void i_fichmem_busca_dos_unicas(const fichmem_t *fichmem, const void *m1, uint64_t t1, const void *m2, uint64_t t2,
                                bool ancha, uint64_t posicion[2], int16_t encontrado[2]) {
  // Checked (and reported) in the order of the two separate searches.
  bool v1 = i_mascara_valida(fichmem, m1, t1, ancha);
  bool v2 = i_mascara_valida(fichmem, m2, t2, ancha);
  posicion[0] = posicion[1] = k_no_encontrado;
  encontrado[0] = encontrado[1] = FALSO;
  if (!v1 || !v2) {
    if (v1) encontrado[0] = i_fichmem_busca_unica(fichmem, m1, t1, ancha, &posicion[0]);
    if (v2) encontrado[1] = i_fichmem_busca_unica(fichmem, m2, t2, ancha, &posicion[1]);
    return;
  }
  int64_t primero[2], segundo[2];
  i_fichmem_busca_par(fichmem->bitsArchivo, fichmem->longitud, static_cast<const uint8_t *>(m1), t1,
                      static_cast<const uint8_t *>(m2), t2, primero, segundo);
  for (int k = 0; k < 2; ++k) {
    if (primero[k] < 0) continue;
    posicion[k] = static_cast<uint64_t>(primero[k]);
    encontrado[k] = segundo[k] < 0 ? CIERTO : FALSO;
  }
}

}  // namespace zuzive::detail

using namespace zuzive::detail;

namespace {

// The position after a marker, narrowed to 32 bits. It fits whenever the
// marker was found; after a miss it is the not-found mark plus the marker's
// size, given as the not-found mark without a report (a missing marker is
// an answer, not a fault).
uint32_t i_estrecha(uint64_t posicion) {
  if (posicion > k_no_encontrado) return static_cast<uint32_t>(k_no_encontrado);
  return cambtipo_size_t_a_unsigned_long(static_cast<size_t>(posicion));
}

}  // namespace

extern "C" {

ZUZIVE_API int16_t fichmem_dame_posicion_buffer_variable(const fichmem_t *fichmem, const void *mascara_inicio,
                                                         uint64_t tam_mascara_inicio, const void *mascara_fin,
                                                         uint64_t tam_mascara_fin, uint32_t *pos_valor,
                                                         uint64_t *tam_valor) {
  return ZZ_FRONTERA(FALSO, {
    bool bien = ZZ_NO_NULO(pos_valor);
    bien = ZZ_NO_NULO(tam_valor) && bien;
    if (!bien) return FALSO;
    if (!i_fichmem_comprueba(fichmem)) {
      *pos_valor = static_cast<uint32_t>(k_no_encontrado);
      *tam_valor = 0;
      return FALSO;
    }
    uint64_t pos[2];
    int16_t unica[2];
    i_fichmem_busca_dos_unicas(fichmem, mascara_inicio, tam_mascara_inicio, mascara_fin, tam_mascara_fin, false, pos,
                               unica);
    uint64_t p1 = pos[0], p2 = pos[1];
    int16_t a = unica[0], b = unica[1];
    uint64_t inicio_valor = p1 + tam_mascara_inicio;
    int16_t r = (a && b && p2 > inicio_valor) ? CIERTO : FALSO;
    *pos_valor = i_estrecha(inicio_valor);
    *tam_valor = p2 - inicio_valor;
    return r;
  });
}

ZUZIVE_API int16_t fichmem_dame_posicion_buffer_constante_u(const fichmem_t *fichmem, const char16_t *mascara_inicio,
                                                            const char16_t *mascara_fin, uint64_t tam_valor,
                                                            uint32_t *pos_valor) {
  return ZZ_FRONTERA(FALSO, {
    (void)ZZ_COMPRUEBA(tam_valor > 0);
    if (!ZZ_NO_NULO(pos_valor)) return FALSO;
    if (!i_fichmem_comprueba(fichmem)) {
      *pos_valor = static_cast<uint32_t>(k_no_encontrado);
      return FALSO;
    }
    uint64_t bytes_inicio = uint64_t(widestr_nousar_longitud(mascara_inicio, ZUZIVE_MODULO, __LINE__)) * 2;
    uint64_t bytes_fin = uint64_t(widestr_nousar_longitud(mascara_fin, ZUZIVE_MODULO, __LINE__)) * 2;
    uint64_t pos[2];
    int16_t unica[2];
    i_fichmem_busca_dos_unicas(fichmem, mascara_inicio, bytes_inicio, mascara_fin, bytes_fin, true, pos, unica);
    uint64_t p1 = pos[0], p2 = pos[1];
    int16_t a = unica[0], b = unica[1];
    uint64_t inicio_valor = p1 + bytes_inicio;
    // The gap is compared as a difference: 2 × tam_valor could wrap round
    // and match a gap it is not.
    bool hueco_justo = p2 >= inicio_valor && tam_valor <= UINT64_MAX / 2 && p2 - inicio_valor == 2 * tam_valor;
    *pos_valor = i_estrecha(inicio_valor);
    return (a && b && hueco_justo) ? CIERTO : FALSO;
  });
}

}  // extern "C"
