// SHA-1 state handling, HMAC over it, and the portable block function. The
// portable rounds are unrolled; on x86-64 the message schedule runs four
// words at a time in SSE2 (part of the base instruction set, so no check)
// interleaved with the scalar rounds, which leaves the integer units to the
// round chain.
#define ZUZIVE_MODULO ZZ_MODULO_SHA1
#include "sha1/sha1_nucleo.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zuzive::detail {
namespace {

inline uint32_t i_rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t i_lee32be(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void i_escribe32be(uint8_t *p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

constexpr uint32_t K0 = 0x5a827999u, K1 = 0x6ed9eba1u, K2 = 0x8f1bbcdcu, K3 = 0xca62c1d6u;

// One round: e takes the word and constant first (ready early), then f of
// the older words, and rotl(a, 5) of the newest word last. The majority
// function is the sum of two disjoint parts, so its halves are added apart.
#define ZZ_R0(a, b, c, d, e, t)             \
  e += wk[t];                               \
  e += (d) ^ ((b) & ((c) ^ (d)));           \
  e += i_rotl(a, 5);                        \
  b = i_rotl(b, 30);
#define ZZ_R1(a, b, c, d, e, t)             \
  e += wk[t];                               \
  e += ((c) ^ (d)) ^ (b);                   \
  e += i_rotl(a, 5);                        \
  b = i_rotl(b, 30);
#define ZZ_R2(a, b, c, d, e, t)             \
  e += wk[t];                               \
  e += (c) & (d);                           \
  e += (b) & ((c) ^ (d));                   \
  e += i_rotl(a, 5);                        \
  b = i_rotl(b, 30);
#define ZZ_R3 ZZ_R1

// Five rounds of function R from round t: after five the names are back.
#define ZZ_CINCO(R, t)          \
  R(a, b, c, d, e, (t))          \
  R(e, a, b, c, d, (t) + 1)      \
  R(d, e, a, b, c, (t) + 2)      \
  R(c, d, e, a, b, (t) + 3)      \
  R(b, c, d, e, a, (t) + 4)

#if defined(__SSE2__)

inline __m128i i_rotl4(__m128i x, int s) {
  return _mm_or_si128(_mm_slli_epi32(x, s), _mm_srli_epi32(x, 32 - s));
}

// Lanes 2,3 of a then 0,1 of b: the four words that straddle two vectors.
inline __m128i i_medio(__m128i a, __m128i b) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

inline __m128i i_bswap4(__m128i x) {
  x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xb1), 0xb1);
  return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// The schedule as 20 vectors of four words: w[g] holds W[4g..4g+3].
struct Programa {
  __m128i w[20];
  alignas(16) uint32_t wk[80];

  void carga(const uint8_t *p) {
    for (int g = 0; g < 4; ++g) {
      w[g] = i_bswap4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * g)));
      _mm_store_si128(reinterpret_cast<__m128i *>(wk + 4 * g), _mm_add_epi32(w[g], _mm_set1_epi32(static_cast<int>(K0))));
    }
  }
  // Vector g (4..19) and its words plus constants.
  inline void calcula(int g, uint32_t k) {
    __m128i x;
    if (g < 8) {
      // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]). The last lane
      // needs W[t] of the first lane, not yet known: it is added after the
      // rotation as rotl2 of the first lane's sum.
      const __m128i m3 = _mm_srli_si128(w[g - 1], 4);
      x = _mm_xor_si128(_mm_xor_si128(m3, w[g - 2]), _mm_xor_si128(i_medio(w[g - 4], w[g - 3]), w[g - 4]));
      const __m128i r = i_rotl4(x, 1);
      const __m128i arreglo = i_rotl4(_mm_slli_si128(x, 12), 2);
      x = _mm_xor_si128(r, arreglo);
    } else {
      // From round 32 on, W[t] = rotl2(W[t-6] ^ W[t-16] ^ W[t-28] ^ W[t-32]),
      // with no dependence inside a vector.
      x = _mm_xor_si128(_mm_xor_si128(i_medio(w[g - 2], w[g - 1]), w[g - 4]), _mm_xor_si128(w[g - 7], w[g - 8]));
      x = i_rotl4(x, 2);
    }
    w[g] = x;
    _mm_store_si128(reinterpret_cast<__m128i *>(wk + 4 * g), _mm_add_epi32(x, _mm_set1_epi32(static_cast<int>(k))));
  }
};

#define ZZ_PREPARA(g, k) pr.calcula((g), (k));

#else

struct Programa {
  uint32_t wk[80];
  uint32_t w[80];
  void carga(const uint8_t *p) {
    for (int t = 0; t < 16; ++t) {
      w[t] = i_lee32be(p + 4 * t);
      wk[t] = w[t] + K0;
    }
  }
  inline void calcula(int g, uint32_t k) {
    for (int t = 4 * g; t < 4 * g + 4; ++t) {
      w[t] = i_rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
      wk[t] = w[t] + k;
    }
  }
};

#define ZZ_PREPARA(g, k) pr.calcula((g), (k));

#endif

// Constant of the rounds of schedule vector g.
constexpr uint32_t i_k_de(int g) { return g < 5 ? K0 : g < 10 ? K1 : g < 15 ? K2 : K3; }

}  // namespace

void i_sha1_bloques_portable(uint32_t h[5], const uint8_t *p, size_t nbloques) noexcept {
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (; nbloques > 0; --nbloques, p += 64) {
    Programa pr;
    pr.carga(p);
    // The rounds read the words back from memory as operands of their adds;
    // left to itself the compiler moves each lane out of its vector instead,
    // which costs more than the load.
    const uint32_t *wk = pr.wk;
    __asm__("" : "+r"(wk));
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
    // Each group of five rounds first computes four schedule words that are
    // needed no sooner than the group itself.
    ZZ_PREPARA(4, i_k_de(4)) ZZ_CINCO(ZZ_R0, 0)
    ZZ_PREPARA(5, i_k_de(5)) ZZ_CINCO(ZZ_R0, 5)
    ZZ_PREPARA(6, i_k_de(6)) ZZ_CINCO(ZZ_R0, 10)
    ZZ_PREPARA(7, i_k_de(7)) ZZ_CINCO(ZZ_R0, 15)
    ZZ_PREPARA(8, i_k_de(8)) ZZ_CINCO(ZZ_R1, 20)
    ZZ_PREPARA(9, i_k_de(9)) ZZ_CINCO(ZZ_R1, 25)
    ZZ_PREPARA(10, i_k_de(10)) ZZ_CINCO(ZZ_R1, 30)
    ZZ_PREPARA(11, i_k_de(11)) ZZ_CINCO(ZZ_R1, 35)
    ZZ_PREPARA(12, i_k_de(12)) ZZ_CINCO(ZZ_R2, 40)
    ZZ_PREPARA(13, i_k_de(13)) ZZ_CINCO(ZZ_R2, 45)
    ZZ_PREPARA(14, i_k_de(14)) ZZ_CINCO(ZZ_R2, 50)
    ZZ_PREPARA(15, i_k_de(15)) ZZ_CINCO(ZZ_R2, 55)
    ZZ_PREPARA(16, i_k_de(16)) ZZ_CINCO(ZZ_R3, 60)
    ZZ_PREPARA(17, i_k_de(17)) ZZ_CINCO(ZZ_R3, 65)
    ZZ_PREPARA(18, i_k_de(18)) ZZ_CINCO(ZZ_R3, 70)
    ZZ_PREPARA(19, i_k_de(19)) ZZ_CINCO(ZZ_R3, 75)
    a += a0;
    b += b0;
    c += c0;
    d += d0;
    e += e0;
  }
  h[0] = a;
  h[1] = b;
  h[2] = c;
  h[3] = d;
  h[4] = e;
}

#undef ZZ_R0
#undef ZZ_R1
#undef ZZ_R2
#undef ZZ_R3
#undef ZZ_CINCO
#undef ZZ_PREPARA

namespace {

std::atomic<bool> s_forzar_portable{false};

}  // namespace

void i_sha1_fuerza_portable(bool forzar) noexcept { s_forzar_portable.store(forzar, std::memory_order_relaxed); }

funcion_bloques_sha1 i_sha1_funcion_bloques() noexcept {
  if (!s_forzar_portable.load(std::memory_order_relaxed) && i_sha1_hay_shani()) return i_sha1_bloques_shani;
  return i_sha1_bloques_portable;
}

void i_sha1_inicia(EstadoSha1 &e) noexcept {
  e.h[0] = 0x67452301u;
  e.h[1] = 0xefcdab89u;
  e.h[2] = 0x98badcfeu;
  e.h[3] = 0x10325476u;
  e.h[4] = 0xc3d2e1f0u;
  e.bytes = 0;
  e.bloques = i_sha1_funcion_bloques();
}

void i_sha1_actualiza(EstadoSha1 &e, const void *datos, size_t n) noexcept {
  const uint8_t *p = static_cast<const uint8_t *>(datos);
  const size_t usado = static_cast<size_t>(e.bytes & 63);
  e.bytes += n;
  if (usado != 0) {
    const size_t falta = 64 - usado;
    if (n < falta) {
      std::memcpy(e.bloque + usado, p, n);
      return;
    }
    std::memcpy(e.bloque + usado, p, falta);
    e.bloques(e.h, e.bloque, 1);
    p += falta;
    n -= falta;
  }
  if (n >= 64) {
    e.bloques(e.h, p, n / 64);
    p += n & ~static_cast<size_t>(63);
    n &= 63;
  }
  if (n != 0) std::memcpy(e.bloque, p, n);
}

void i_sha1_termina(EstadoSha1 &e, uint8_t digesto[20]) noexcept {
  const uint64_t bits = e.bytes * 8;
  size_t usado = static_cast<size_t>(e.bytes & 63);
  e.bloque[usado++] = 0x80;
  if (usado > 56) {
    std::memset(e.bloque + usado, 0, 64 - usado);
    e.bloques(e.h, e.bloque, 1);
    usado = 0;
  }
  std::memset(e.bloque + usado, 0, 56 - usado);
  i_escribe32be(e.bloque + 56, static_cast<uint32_t>(bits >> 32));
  i_escribe32be(e.bloque + 60, static_cast<uint32_t>(bits));
  e.bloques(e.h, e.bloque, 1);
  for (int i = 0; i < 5; ++i) i_escribe32be(digesto + 4 * i, e.h[i]);
}

void i_sha1(const void *datos, size_t n, uint8_t digesto[20]) noexcept {
  EstadoSha1 e;
  i_sha1_inicia(e);
  i_sha1_actualiza(e, datos, n);
  i_sha1_termina(e, digesto);
}

void i_hmac_sha1(const void *clave, size_t lclave, const void *mensaje, size_t n,
                 uint8_t digesto[20]) noexcept {
  // A key longer than the 64-byte block is replaced by its digest; the
  // block is zero-filled either way.
  uint8_t bloque[64] = {};
  if (lclave > 64)
    i_sha1(clave, lclave, bloque);
  else if (lclave > 0)
    std::memcpy(bloque, clave, lclave);
  uint8_t relleno[64];
  for (int i = 0; i < 64; ++i) relleno[i] = static_cast<uint8_t>(bloque[i] ^ 0x36);
  uint8_t interior[20];
  EstadoSha1 e;
  i_sha1_inicia(e);
  i_sha1_actualiza(e, relleno, 64);
  i_sha1_actualiza(e, mensaje, n);
  i_sha1_termina(e, interior);
  for (int i = 0; i < 64; ++i) relleno[i] = static_cast<uint8_t>(bloque[i] ^ 0x5c);
  i_sha1_inicia(e);
  i_sha1_actualiza(e, relleno, 64);
  i_sha1_actualiza(e, interior, 20);
  i_sha1_termina(e, digesto);
}

}  // namespace zuzive::detail
