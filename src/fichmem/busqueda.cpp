// The field lookup between two markers and the unique search behind it.
// The search gives the answers of a plain scan that tries every start
// offset (overlapping occurrences count, the second occurrence ends it),
// found with a filter on the mask's first and last bytes, 32 offsets at a
// time where the CPU has AVX2, else with memmem.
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

namespace {

constexpr uint64_t k_no_encontrado = 0xFFFFFFFFull;

int64_t i_busca_generica(const uint8_t *p, uint64_t n, const uint8_t *m, uint64_t tam, uint64_t desde) {
  if (desde > n || tam > n - desde) return -1;
  const void *r = tam == 1 ? std::memchr(p + desde, m[0], n - desde) : memmem(p + desde, n - desde, m, tam);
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

using funcion_busca = int64_t (*)(const uint8_t *, uint64_t, const uint8_t *, uint64_t, uint64_t);

funcion_busca i_elige_busca() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // runs among the static constructors
  if (__builtin_cpu_supports("avx2")) return i_busca_avx2;
#endif
  return i_busca_generica;
}

const funcion_busca s_busca = i_elige_busca();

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

}  // namespace

int64_t i_fichmem_busca_desde(const uint8_t *p, uint64_t n, const uint8_t *mascara, uint64_t tam, uint64_t desde) {
  if (tam == 0) return -1;
  return s_busca(p, n, mascara, tam, desde);
}

int16_t i_fichmem_busca_unica(const fichmem_t *fichmem, const void *mascara, uint64_t tam_masc, bool ancha,
                              uint64_t *posicion) {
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
  int16_t encontrado = FALSO;
  uint64_t pos = k_no_encontrado;
  const void *buff2 = mascara;
  // Offsets are counted at 32 bits: beyond 4 GiB the scan could not end
  // where it should, so such a memory file has no unique mask.
  if (tam_masc > 0 && ZZ_NO_NULO(buff2) && fichmem->longitud <= k_no_encontrado) {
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
    uint64_t p1 = k_no_encontrado, p2 = k_no_encontrado;
    int16_t a = i_fichmem_busca_unica(fichmem, mascara_inicio, tam_mascara_inicio, false, &p1);
    int16_t b = i_fichmem_busca_unica(fichmem, mascara_fin, tam_mascara_fin, false, &p2);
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
    uint64_t p1 = k_no_encontrado, p2 = k_no_encontrado;
    int16_t a = i_fichmem_busca_unica(fichmem, mascara_inicio, bytes_inicio, true, &p1);
    int16_t b = i_fichmem_busca_unica(fichmem, mascara_fin, bytes_fin, true, &p2);
    uint64_t inicio_valor = p1 + bytes_inicio;
    // The gap is compared as a difference: 2 × tam_valor could wrap round
    // and match a gap it is not.
    bool hueco_justo = p2 >= inicio_valor && tam_valor <= UINT64_MAX / 2 && p2 - inicio_valor == 2 * tam_valor;
    *pos_valor = i_estrecha(inicio_valor);
    return (a && b && hueco_justo) ? CIERTO : FALSO;
  });
}

}  // extern "C"
