// The checksums and one-at-a-time hashes: byte sum, position-weighted sum,
// Jenkins and murmur. Their values are stored by the applications, so each
// is exactly the plain per-byte definition; the two sums run sixteen bytes
// at a time in SSE2 (base x86-64, no check needed) with the same result,
// and the byte sum 32 or 64 at a time where the CPU has AVX2 or AVX-512
// (BW), chosen once at load.
#define ZUZIVE_MODULO ZZ_MODULO_VXHASH
#include "vxhash.h"

#include "comun/marco.h"
#include "vxhash/sumas.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zuzive::detail {

uint32_t i_suma_bytes_simple(const uint8_t *p, uint64_t n) noexcept {
  uint32_t h = 0;
  for (uint64_t i = 0; i < n; ++i) h += p[i];
  return h;
}

uint32_t i_suma_ponderada_simple(const uint8_t *p, uint64_t n) noexcept {
  uint32_t h = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (p[i] != 0)
      h += static_cast<uint32_t>(static_cast<uint64_t>(p[i]) * i);
    else
      h += static_cast<uint32_t>(i);
  }
  return h;
}

#if defined(__SSE2__)

namespace {

inline __m128i i_carga(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Sum of the two 64-bit lanes, low 32 bits.
inline uint32_t i_suma_carriles64(__m128i v) {
  return static_cast<uint32_t>(_mm_cvtsi128_si64(v) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

inline uint32_t i_suma_carriles32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

}  // namespace

uint32_t i_suma_bytes_sse2(const uint8_t *p, uint64_t n) noexcept {
  // psadbw against zero adds eight bytes into each 64-bit lane, which
  // cannot overflow. 128 bytes a round in two chains, and the lines a
  // kilobyte ahead asked for early: the sum is bound by reading memory.
  const __m128i cero = _mm_setzero_si128();
  __m128i s0 = cero, s1 = cero;
  uint64_t i = 0;
  for (; i + 128 <= n; i += 128) {
    _mm_prefetch(reinterpret_cast<const char *>(p + i) + 1024, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(p + i) + 1088, _MM_HINT_T0);
    const __m128i x0 = _mm_add_epi64(_mm_sad_epu8(i_carga(p + i), cero), _mm_sad_epu8(i_carga(p + i + 16), cero));
    const __m128i x1 = _mm_add_epi64(_mm_sad_epu8(i_carga(p + i + 32), cero), _mm_sad_epu8(i_carga(p + i + 48), cero));
    const __m128i x2 = _mm_add_epi64(_mm_sad_epu8(i_carga(p + i + 64), cero), _mm_sad_epu8(i_carga(p + i + 80), cero));
    const __m128i x3 = _mm_add_epi64(_mm_sad_epu8(i_carga(p + i + 96), cero), _mm_sad_epu8(i_carga(p + i + 112), cero));
    s0 = _mm_add_epi64(s0, _mm_add_epi64(x0, x1));
    s1 = _mm_add_epi64(s1, _mm_add_epi64(x2, x3));
  }
  for (; i + 16 <= n; i += 16) s0 = _mm_add_epi64(s0, _mm_sad_epu8(i_carga(p + i), cero));
  const uint32_t h = i_suma_carriles64(_mm_add_epi64(s0, s1));
  return h + i_suma_bytes_simple(p + i, n - i);
}

#if defined(__x86_64__)

// As the SSE2 form, 32 and 64 bytes a load: four loads a round in two
// chains, so that the loads, not the adds, set the pace.
__attribute__((target("avx2"))) uint32_t i_suma_bytes_avx2(const uint8_t *p, uint64_t n) noexcept {
  const __m256i cero = _mm256_setzero_si256();
  __m256i s0 = cero, s1 = cero;
  uint64_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const auto *q = reinterpret_cast<const __m256i *>(p + i);
    s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(_mm256_loadu_si256(q), cero));
    s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(_mm256_loadu_si256(q + 1), cero));
    s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(_mm256_loadu_si256(q + 2), cero));
    s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(_mm256_loadu_si256(q + 3), cero));
  }
  s0 = _mm256_add_epi64(s0, s1);
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(s0), _mm256_extracti128_si256(s0, 1));
  const uint32_t h = static_cast<uint32_t>(_mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
  return h + i_suma_bytes_sse2(p + i, n - i);
}

__attribute__((target("avx512f,avx512bw"))) uint32_t i_suma_bytes_avx512(const uint8_t *p, uint64_t n) noexcept {
  const __m512i cero = _mm512_setzero_si512();
  __m512i s0 = cero, s1 = cero;
  uint64_t i = 0;
  for (; i + 256 <= n; i += 256) {
    s0 = _mm512_add_epi64(s0, _mm512_sad_epu8(_mm512_loadu_si512(p + i), cero));
    s1 = _mm512_add_epi64(s1, _mm512_sad_epu8(_mm512_loadu_si512(p + i + 64), cero));
    s0 = _mm512_add_epi64(s0, _mm512_sad_epu8(_mm512_loadu_si512(p + i + 128), cero));
    s1 = _mm512_add_epi64(s1, _mm512_sad_epu8(_mm512_loadu_si512(p + i + 192), cero));
  }
  alignas(64) uint64_t carriles[8];
  _mm512_store_si512(carriles, _mm512_add_epi64(s0, s1));
  uint64_t total = 0;
  for (uint64_t c : carriles) total += c;
  const auto h = static_cast<uint32_t>(total);
  return h + i_suma_bytes_sse2(p + i, n - i);
}

#endif

namespace {

using funcion_suma = uint32_t (*)(const uint8_t *, uint64_t) noexcept;

funcion_suma i_elige_suma(int nivel, int *elegido) {
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run among the static constructors
  if (nivel >= 2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    *elegido = 2;
    return i_suma_bytes_avx512;
  }
  if (nivel >= 1 && __builtin_cpu_supports("avx2")) {
    *elegido = 1;
    return i_suma_bytes_avx2;
  }
#endif
  (void)nivel;
  *elegido = 0;
  return i_suma_bytes_sse2;
}

int s_nivel_suma = 0;
funcion_suma s_suma_bytes = i_elige_suma(2, &s_nivel_suma);

}  // namespace

int i_sumas_fuerza_camino(int nivel) noexcept {
  s_suma_bytes = i_elige_suma(nivel, &s_nivel_suma);
  return s_nivel_suma;
}

uint32_t i_suma_bytes(const uint8_t *p, uint64_t n) noexcept { return s_suma_bytes(p, n); }

uint32_t i_suma_ponderada(const uint8_t *p, uint64_t n) noexcept {
  // A zero byte adds its index, any other byte b adds b * i: both are
  // i * max(b, 1), one weighted sum. Everything is modulo 2^32, so the
  // 32-bit and 64-bit vector lanes may wrap freely.
  //
  // For the K vectors v_k at offset 16k: sum of (16k + r) * w is
  // 16 * sum k*S_k + sum r * w, with S_k the (weight) byte sum of v_k.
  // Adding up the running prefix P_k = S_0 + ... + S_(k-1) over all k gives
  // R = sum (K-1-k) * S_k, so sum k*S_k = (K-1) * T - R with T the total.
  // sum r * w collects the bytes per lane r in 16-bit lanes (flushed before
  // they can overflow) and weighs them by r at the end.
  const __m128i cero = _mm_setzero_si128();
  const __m128i uno = _mm_set1_epi8(1);
  const __m128i pesos_bajos = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i pesos_altos = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  __m128i prefijo = cero, suma_prefijos = cero;  // 64-bit lanes
  __m128i por_carril = cero;                     // 32-bit lanes: sum r * w
  uint64_t i = 0;
  while (i + 16 <= n) {
    // At most 128 vectors per round: pmaddwd takes its 16-bit lanes as
    // signed, and 128 * 255 is the most that stays below 2^15.
    const uint64_t vectores = (n - i) / 16 < 128 ? (n - i) / 16 : 128;
    __m128i bajos = cero, altos = cero;  // 16-bit lanes
    for (uint64_t k = 0; k < vectores; ++k, i += 16) {
      if ((k & 3) == 0) _mm_prefetch(reinterpret_cast<const char *>(p + i) + 1024, _MM_HINT_T0);
      const __m128i w = _mm_max_epu8(i_carga(p + i), uno);
      suma_prefijos = _mm_add_epi64(suma_prefijos, prefijo);
      prefijo = _mm_add_epi64(prefijo, _mm_sad_epu8(w, cero));
      bajos = _mm_add_epi16(bajos, _mm_unpacklo_epi8(w, cero));
      altos = _mm_add_epi16(altos, _mm_unpackhi_epi8(w, cero));
    }
    por_carril = _mm_add_epi32(por_carril, _mm_madd_epi16(bajos, pesos_bajos));
    por_carril = _mm_add_epi32(por_carril, _mm_madd_epi16(altos, pesos_altos));
  }
  const uint32_t k = static_cast<uint32_t>(i / 16);
  const uint32_t total = i_suma_carriles64(prefijo), r = i_suma_carriles64(suma_prefijos);
  uint32_t h = 16u * ((k - 1u) * total - r) + i_suma_carriles32(por_carril);
  for (; i < n; ++i) {
    const uint32_t b = p[i] != 0 ? p[i] : 1u;
    h += b * static_cast<uint32_t>(i);
  }
  return h;
}

#else

uint32_t i_suma_bytes(const uint8_t *p, uint64_t n) noexcept { return i_suma_bytes_simple(p, n); }
int i_sumas_fuerza_camino(int) noexcept { return 0; }
uint32_t i_suma_ponderada(const uint8_t *p, uint64_t n) noexcept { return i_suma_ponderada_simple(p, n); }

#endif

}  // namespace zuzive::detail

using namespace zuzive::detail;

// Nothing below can throw; the guard is there as at every exported
// function and costs nothing once inlined.
ZUZIVE_API uint32_t vxhash_calcula_crc32(const void *bitsArchivo, uint64_t longitud) {
  return ZZ_FRONTERA(0u, {
    if (!ZZ_NO_NULO(bitsArchivo)) return 0u;
    return i_suma_bytes(static_cast<const uint8_t *>(bitsArchivo), longitud);
  });
}

ZUZIVE_API uint32_t vxhash_calcular_CRC(const void *bitsArchivo, uint64_t longitud) {
  return ZZ_FRONTERA(0u, {
    if (!ZZ_NO_NULO(bitsArchivo)) return 0u;
    return i_suma_ponderada(static_cast<const uint8_t *>(bitsArchivo), longitud);
  });
}

ZUZIVE_API uint32_t vxhash_calcula_JenkinsOAAT32(const void *bitsArchivo, uint64_t longitud) {
  return ZZ_FRONTERA(0u, {
    if (!ZZ_NO_NULO(bitsArchivo)) return 0u;
    const uint8_t *p = static_cast<const uint8_t *>(bitsArchivo);
    uint32_t h = 0;
    for (uint64_t i = 0; i < longitud; ++i) {
      h += p[i];
      h += h << 10;
      h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
  });
}

ZUZIVE_API uint32_t vxhash_calcula_murmurOAAT32(const void *bitsArchivo, uint64_t longitud) {
  return ZZ_FRONTERA(0x12345678u, {
    uint32_t h = 0x12345678u;
    if (!ZZ_NO_NULO(bitsArchivo)) return h;
    const uint8_t *p = static_cast<const uint8_t *>(bitsArchivo);
    for (uint64_t i = 0; i < longitud; ++i) {
      h ^= p[i];
      h *= 0x5bd1e995u;
      h ^= h >> 15;
    }
    return h;
  });
}

namespace {

// No final mixing: feeding a buffer in pieces gives the value of the whole.
inline uint64_t i_murmur64(uint64_t h, const uint8_t *p, uint64_t n) noexcept {
  for (uint64_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x5bd1e9955bd1e995ull;
    h ^= h >> 47;
  }
  return h;
}

}  // namespace

ZUZIVE_API uint64_t vxhash_update_murmurOAAT64(uint64_t h, const void *bitsArchivo, uint64_t longitud) {
  return ZZ_FRONTERA(h, { return i_murmur64(h, static_cast<const uint8_t *>(bitsArchivo), longitud); });
}

ZUZIVE_API uint64_t vxhash_calcula_murmurOAAT64(const void *bitsArchivo, uint64_t longitud) {
  return ZZ_FRONTERA(static_cast<uint64_t>(0x0749e3e6989df617ull), {
    return i_murmur64(0x0749e3e6989df617ull, static_cast<const uint8_t *>(bitsArchivo), longitud);
  });
}
