// The SHA-1 block function with the SHA extensions: four rounds per
// sha1rnds4, the schedule in sha1msg1/sha1msg2. Chosen at run time (cpuid);
// this file is compiled for the whole x86-64 base and only the function
// itself uses the extra instruction sets.
#define ZUZIVE_MODULO ZZ_MODULO_SHA1
#include "sha1/sha1_nucleo.h"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace zuzive::detail {
namespace {

#define ZZ_DESTINO __attribute__((target("sha,sse4.1")))

// Group g of four rounds. m[g % 4] holds W[4g..4g+3] by now; the group also
// advances the schedule: it finishes the words of group g+1, xors in its own
// words for group g+2 and starts those of group g+3. e[g % 2] holds E (plus
// its words for group 0) and e[(g+1) % 2] receives ABCD for the next group.
template <int g>
ZZ_DESTINO inline void i_grupo(__m128i &abcd, __m128i (&e)[2], __m128i (&m)[4], const uint8_t *p, __m128i mascara) {
  if constexpr (g < 4)
    m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g)), mascara);
  if constexpr (g == 0)
    e[0] = _mm_add_epi32(e[0], m[0]);
  else
    e[g % 2] = _mm_sha1nexte_epu32(e[g % 2], m[g % 4]);
  e[(g + 1) % 2] = abcd;
  if constexpr (g >= 3 && g <= 18) m[(g + 1) % 4] = _mm_sha1msg2_epu32(m[(g + 1) % 4], m[g % 4]);
  abcd = _mm_sha1rnds4_epu32(abcd, e[g % 2], g / 5);
  if constexpr (g >= 1 && g <= 16) m[(g + 3) % 4] = _mm_sha1msg1_epu32(m[(g + 3) % 4], m[g % 4]);
  if constexpr (g >= 2 && g <= 17) m[(g + 2) % 4] = _mm_xor_si128(m[(g + 2) % 4], m[g % 4]);
}

template <int... g>
ZZ_DESTINO inline void i_grupos(__m128i &abcd, __m128i (&e)[2], __m128i (&m)[4], const uint8_t *p, __m128i mascara,
                                std::integer_sequence<int, g...>) {
  (i_grupo<g>(abcd, e, m, p, mascara), ...);
}

}  // namespace

ZZ_DESTINO void i_sha1_bloques_shani(uint32_t h[5], const uint8_t *p, size_t nbloques) noexcept {
  const __m128i mascara = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0x1b);
  __m128i e[2] = {_mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0), _mm_setzero_si128()};
  __m128i m[4];
  for (; nbloques > 0; --nbloques, p += 64) {
    const __m128i abcd0 = abcd, e0 = e[0];
    i_grupos(abcd, e, m, p, mascara, std::make_integer_sequence<int, 20>{});
    // After group 19, e[0] holds ABCD as it was before the last four rounds,
    // whose rotated A is the final E.
    e[0] = _mm_sha1nexte_epu32(e[0], e0);
    abcd = _mm_add_epi32(abcd, abcd0);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h), _mm_shuffle_epi32(abcd, 0x1b));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e[0], 3));
}

#undef ZZ_DESTINO

bool i_sha1_hay_shani() noexcept {
  static const bool hay = [] {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return ssse3 && sse41 && (b & bit_SHA) != 0;
  }();
  return hay;
}

}  // namespace zuzive::detail

#else

namespace zuzive::detail {
// No SHA extensions off x86: the portable function serves every state.
void i_sha1_bloques_shani(uint32_t h[5], const uint8_t *p, size_t nbloques) noexcept {
  i_sha1_bloques_portable(h, p, nbloques);
}
bool i_sha1_hay_shani() noexcept { return false; }
}  // namespace zuzive::detail

#endif
