// SHA-256 with the SHA extensions: two rounds per sha256rnds2, the message
// schedule in sha256msg1/sha256msg2, and the padding and HMAC around it.
// Chosen at run time (cpuid); this file is compiled for the whole x86-64
// base and only the block function uses the extra instruction sets.
#define ZUZIVE_MODULO ZZ_MODULO_VXHASH
#include "vxhash/sha256_nucleo.h"

#include <atomic>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zuzive::detail {
namespace {

constexpr uint32_t k_inicial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

std::atomic<bool> s_forzado{false};

// Clears a buffer in a way the compiler cannot drop as a dead store.
inline void i_borra(void *p, size_t n) {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
namespace {

alignas(16) constexpr uint32_t k_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

#define ZZ_DESTINO __attribute__((target("sha,sse4.1")))
// The rounds must stay in registers: an out-of-line group would pass the
// state through memory between every four rounds.
#define ZZ_EN_LINEA __attribute__((target("sha,sse4.1"), always_inline))

// Group g of four rounds on m[g % 4] = W[4g..4g+3]. Along the way it
// finishes W for group g+1 (sha256msg2 over the sum with W[4g-3..4g]) and
// starts W for group g+3 (sha256msg1), so that each word is ready when its
// group comes.
template <int g>
ZZ_EN_LINEA inline void i_grupo(__m128i &abef, __m128i &cdgh, __m128i (&m)[4], const uint8_t *p, __m128i mascara) {
  if constexpr (g < 4)
    m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g)), mascara);
  __m128i w = _mm_add_epi32(m[g % 4], _mm_load_si128(reinterpret_cast<const __m128i *>(k_k + 4 * g)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, w);
  if constexpr (g >= 3 && g <= 14) {
    __m128i t = _mm_alignr_epi8(m[g % 4], m[(g + 3) % 4], 4);
    m[(g + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(g + 1) % 4], t), m[g % 4]);
  }
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(w, 0x0e));
  if constexpr (g >= 1 && g <= 12) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], m[g % 4]);
}

template <int... g>
ZZ_EN_LINEA inline void i_grupos(__m128i &abef, __m128i &cdgh, __m128i (&m)[4], const uint8_t *p, __m128i mascara,
                                std::integer_sequence<int, g...>) {
  (i_grupo<g>(abef, cdgh, m, p, mascara), ...);
}

ZZ_EN_LINEA inline void i_carga(const uint32_t h[8], __m128i &abef, __m128i &cdgh) {
  // The instructions keep the state as ABEF and CDGH.
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0xb1);  // CDAB
  cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4)), 0x1b);   // EFGH
  abef = _mm_alignr_epi8(t, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, t, 0xf0);
}

// Back to H0..H7 order: DCBA and HGFE.
ZZ_EN_LINEA inline void i_descarga(__m128i abef, __m128i cdgh, __m128i &dcba, __m128i &hgfe) {
  __m128i t = _mm_shuffle_epi32(abef, 0x1b);  // FEBA
  cdgh = _mm_shuffle_epi32(cdgh, 0xb1);       // DCHG
  dcba = _mm_blend_epi16(t, cdgh, 0xf0);
  hgfe = _mm_alignr_epi8(cdgh, t, 8);
}

ZZ_EN_LINEA inline void i_bloques(__m128i &abef, __m128i &cdgh, const uint8_t *p, size_t nbloques) {
  const __m128i mascara = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i m[4];
  for (; nbloques > 0; --nbloques, p += 64) {
    const __m128i abef0 = abef, cdgh0 = cdgh;
    i_grupos(abef, cdgh, m, p, mascara, std::make_integer_sequence<int, 16>{});
    abef = _mm_add_epi32(abef, abef0);
    cdgh = _mm_add_epi32(cdgh, cdgh0);
  }
}

}  // namespace

ZZ_DESTINO void i_sha256_bloques_shani(uint32_t h[8], const uint8_t *p, size_t nbloques) noexcept {
  __m128i abef, cdgh, dcba, hgfe;
  i_carga(h, abef, cdgh);
  i_bloques(abef, cdgh, p, nbloques);
  i_descarga(abef, cdgh, dcba, hgfe);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), hgfe);
}

// The end of a message: its last n bytes at p, after `antes` bytes already
// in the state h, padded and hashed, the digest written big-endian. The
// state stays in registers from the first block to the digest.
ZZ_DESTINO void i_sha256_termina_shani(const uint32_t h[8], uint64_t antes, const uint8_t *p, size_t n,
                                       uint8_t digesto[32]) noexcept {
  __m128i abef, cdgh, dcba, hgfe;
  i_carga(h, abef, cdgh);
  const size_t enteros = n / 64;
  i_bloques(abef, cdgh, p, enteros);
  const size_t resto = n % 64;
  alignas(16) uint8_t cola[128];
  std::memcpy(cola, p + enteros * 64, resto);
  cola[resto] = 0x80;
  const size_t largo = resto + 9 <= 64 ? 64 : 128;
  std::memset(cola + resto + 1, 0, largo - 8 - resto - 1);
  const uint64_t bits = __builtin_bswap64((antes + n) * 8);
  std::memcpy(cola + largo - 8, &bits, 8);
  i_bloques(abef, cdgh, cola, largo / 64);
  i_borra(cola, largo);
  i_descarga(abef, cdgh, dcba, hgfe);
  const __m128i inversion = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(digesto), _mm_shuffle_epi8(dcba, inversion));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(digesto + 16), _mm_shuffle_epi8(hgfe, inversion));
}

bool i_sha256_hay_shani() noexcept {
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

#else

void i_sha256_bloques_shani(uint32_t[8], const uint8_t *, size_t) noexcept {}
void i_sha256_termina_shani(const uint32_t[8], uint64_t, const uint8_t *, size_t, uint8_t[32]) noexcept {}
bool i_sha256_hay_shani() noexcept { return false; }

#endif

void i_sha256_propio(const void *datos, size_t n, uint8_t digesto[32]) noexcept {
  i_sha256_termina_shani(k_inicial, 0, static_cast<const uint8_t *>(datos), n, digesto);
}

// RFC 2104 with a 64-byte block: each pad is one block of its own, so each
// half is one block from the pad and then the end of the message.
void i_hmac_sha256_propio(const void *clave, size_t lclave, const void *mensaje, size_t n,
                          uint8_t digesto[32]) noexcept {
  alignas(16) uint8_t k[64];
  if (lclave > 64) {
    i_sha256_propio(clave, lclave, k);
    std::memset(k + 32, 0, 32);
  } else {
    if (lclave > 0) std::memcpy(k, clave, lclave);
    std::memset(k + lclave, 0, 64 - lclave);
  }
  alignas(16) uint8_t pad[64];
  for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
  uint32_t h[8];
  std::memcpy(h, k_inicial, sizeof h);
  i_sha256_bloques_shani(h, pad, 1);
  alignas(16) uint8_t interno[32];
  i_sha256_termina_shani(h, 64, static_cast<const uint8_t *>(mensaje), n, interno);
  for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5c;
  std::memcpy(h, k_inicial, sizeof h);
  i_sha256_bloques_shani(h, pad, 1);
  i_sha256_termina_shani(h, 64, interno, 32, digesto);
  // Key material does not stay behind on the stack.
  i_borra(k, sizeof k);
  i_borra(pad, sizeof pad);
  i_borra(h, sizeof h);
  i_borra(interno, sizeof interno);
}

bool i_sha256_usa_propio() noexcept { return i_sha256_hay_shani() && !s_forzado.load(std::memory_order_relaxed); }

void i_sha256_fuerza_proveedor(bool forzar) noexcept { s_forzado.store(forzar, std::memory_order_relaxed); }

}  // namespace zuzive::detail
