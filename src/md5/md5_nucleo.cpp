// MD5 compression, fully unrolled. MD5 is one long dependency chain, so the
// round functions are written for the shortest path through the newest word
// b: F as d ^ (b & (c ^ d)), and G as two separate adds ((c & ~d) does not
// wait for b), which the OR of the textbook form would chain.
#define ZUZIVE_MODULO ZZ_MODULO_MD5
#include "md5/md5_nucleo.h"

#include <cstring>

namespace zuzive::detail {
namespace {

// s must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit word. The rounds use
// 4 to 23.
inline uint32_t i_rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t i_lee32le(const uint8_t *p) {
  uint32_t v;
  // The copy allows p at any alignment, which is needed because blocks may be read directly from
  // the caller's buffer.
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void i_escribe32le(uint8_t *p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

// Each step adds the message word and the constant first: that sum does not
// depend on the chain and is ready long before b.
#define ZZ_F(a, b, c, d, x, s, t)    \
  a += (x) + (t);                    \
  a += (d) ^ ((b) & ((c) ^ (d)));    \
  a = i_rotl(a, s) + (b);
// Where a bit of d is 1 this picks b, where it is 0 it picks c. The two halves never share a set
// bit, so adding them gives no carries and equals the OR.
#define ZZ_G(a, b, c, d, x, s, t)    \
  a += (x) + (t);                    \
  a += (c) & ~(d);                   \
  a += (b) & (d);                    \
  a = i_rotl(a, s) + (b);
#define ZZ_H(a, b, c, d, x, s, t)    \
  a += (x) + (t);                    \
  a += ((c) ^ (d)) ^ (b);            \
  a = i_rotl(a, s) + (b);
#define ZZ_I(a, b, c, d, x, s, t)    \
  a += (x) + (t);                    \
  a += (c) ^ ((b) | ~(d));           \
  a = i_rotl(a, s) + (b);

// The words are read where they lie, as operands of the adds: a copy of the
// block on the stack first only costs.
#define X(k) i_lee32le(p + 4 * (k))

// Reads 64 * nbloques bytes from p. The state stays in locals between blocks and is stored once at
// the end; with nbloques at 0 it comes out unchanged.
void i_md5_bloques(uint32_t estado[4], const uint8_t *p, size_t nbloques) noexcept {
  uint32_t a = estado[0], b = estado[1], c = estado[2], d = estado[3];
  for (; nbloques > 0; --nbloques, p += 64) {
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // The words are not moved between steps. The argument order rotates instead, so a, d, c and b
    // are updated in turn. The word index advances modulo 16 by 1, 5, 3 and 7 in the four rounds;
    // the second runs 1, 6, 11, 0.
    ZZ_F(a, b, c, d, X(0), 7, 0xd76aa478u)
    ZZ_F(d, a, b, c, X(1), 12, 0xe8c7b756u)
    ZZ_F(c, d, a, b, X(2), 17, 0x242070dbu)
    ZZ_F(b, c, d, a, X(3), 22, 0xc1bdceeeu)
    ZZ_F(a, b, c, d, X(4), 7, 0xf57c0fafu)
    ZZ_F(d, a, b, c, X(5), 12, 0x4787c62au)
    ZZ_F(c, d, a, b, X(6), 17, 0xa8304613u)
    ZZ_F(b, c, d, a, X(7), 22, 0xfd469501u)
    ZZ_F(a, b, c, d, X(8), 7, 0x698098d8u)
    ZZ_F(d, a, b, c, X(9), 12, 0x8b44f7afu)
    ZZ_F(c, d, a, b, X(10), 17, 0xffff5bb1u)
    ZZ_F(b, c, d, a, X(11), 22, 0x895cd7beu)
    ZZ_F(a, b, c, d, X(12), 7, 0x6b901122u)
    ZZ_F(d, a, b, c, X(13), 12, 0xfd987193u)
    ZZ_F(c, d, a, b, X(14), 17, 0xa679438eu)
    ZZ_F(b, c, d, a, X(15), 22, 0x49b40821u)

    ZZ_G(a, b, c, d, X(1), 5, 0xf61e2562u)
    ZZ_G(d, a, b, c, X(6), 9, 0xc040b340u)
    ZZ_G(c, d, a, b, X(11), 14, 0x265e5a51u)
    ZZ_G(b, c, d, a, X(0), 20, 0xe9b6c7aau)
    ZZ_G(a, b, c, d, X(5), 5, 0xd62f105du)
    ZZ_G(d, a, b, c, X(10), 9, 0x02441453u)
    ZZ_G(c, d, a, b, X(15), 14, 0xd8a1e681u)
    ZZ_G(b, c, d, a, X(4), 20, 0xe7d3fbc8u)
    ZZ_G(a, b, c, d, X(9), 5, 0x21e1cde6u)
    ZZ_G(d, a, b, c, X(14), 9, 0xc33707d6u)
    ZZ_G(c, d, a, b, X(3), 14, 0xf4d50d87u)
    ZZ_G(b, c, d, a, X(8), 20, 0x455a14edu)
    ZZ_G(a, b, c, d, X(13), 5, 0xa9e3e905u)
    ZZ_G(d, a, b, c, X(2), 9, 0xfcefa3f8u)
    ZZ_G(c, d, a, b, X(7), 14, 0x676f02d9u)
    ZZ_G(b, c, d, a, X(12), 20, 0x8d2a4c8au)

    ZZ_H(a, b, c, d, X(5), 4, 0xfffa3942u)
    ZZ_H(d, a, b, c, X(8), 11, 0x8771f681u)
    ZZ_H(c, d, a, b, X(11), 16, 0x6d9d6122u)
    ZZ_H(b, c, d, a, X(14), 23, 0xfde5380cu)
    ZZ_H(a, b, c, d, X(1), 4, 0xa4beea44u)
    ZZ_H(d, a, b, c, X(4), 11, 0x4bdecfa9u)
    ZZ_H(c, d, a, b, X(7), 16, 0xf6bb4b60u)
    ZZ_H(b, c, d, a, X(10), 23, 0xbebfbc70u)
    ZZ_H(a, b, c, d, X(13), 4, 0x289b7ec6u)
    ZZ_H(d, a, b, c, X(0), 11, 0xeaa127fau)
    ZZ_H(c, d, a, b, X(3), 16, 0xd4ef3085u)
    ZZ_H(b, c, d, a, X(6), 23, 0x04881d05u)
    ZZ_H(a, b, c, d, X(9), 4, 0xd9d4d039u)
    ZZ_H(d, a, b, c, X(12), 11, 0xe6db99e5u)
    ZZ_H(c, d, a, b, X(15), 16, 0x1fa27cf8u)
    ZZ_H(b, c, d, a, X(2), 23, 0xc4ac5665u)

    ZZ_I(a, b, c, d, X(0), 6, 0xf4292244u)
    ZZ_I(d, a, b, c, X(7), 10, 0x432aff97u)
    ZZ_I(c, d, a, b, X(14), 15, 0xab9423a7u)
    ZZ_I(b, c, d, a, X(5), 21, 0xfc93a039u)
    ZZ_I(a, b, c, d, X(12), 6, 0x655b59c3u)
    ZZ_I(d, a, b, c, X(3), 10, 0x8f0ccc92u)
    ZZ_I(c, d, a, b, X(10), 15, 0xffeff47du)
    ZZ_I(b, c, d, a, X(1), 21, 0x85845dd1u)
    ZZ_I(a, b, c, d, X(8), 6, 0x6fa87e4fu)
    ZZ_I(d, a, b, c, X(15), 10, 0xfe2ce6e0u)
    ZZ_I(c, d, a, b, X(6), 15, 0xa3014314u)
    ZZ_I(b, c, d, a, X(13), 21, 0x4e0811a1u)
    ZZ_I(a, b, c, d, X(4), 6, 0xf7537e82u)
    ZZ_I(d, a, b, c, X(11), 10, 0xbd3af235u)
    ZZ_I(c, d, a, b, X(2), 15, 0x2ad7d2bbu)
    ZZ_I(b, c, d, a, X(9), 21, 0xeb86d391u)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  estado[0] = a;
  estado[1] = b;
  estado[2] = c;
  estado[3] = d;
}

#undef X
#undef ZZ_F
#undef ZZ_G
#undef ZZ_H
#undef ZZ_I

}  // namespace

void i_md5_inicia(ContextoMd5 &c) noexcept {
  c.cuenta = 0;
  c.estado[0] = 0x67452301u;
  c.estado[1] = 0xefcdab89u;
  c.estado[2] = 0x98badcfeu;
  c.estado[3] = 0x10325476u;
}

void i_md5_actualiza(ContextoMd5 &c, const void *datos, size_t n) noexcept {
  const uint8_t *p = static_cast<const uint8_t *>(datos);
  size_t usado = static_cast<size_t>(c.cuenta & 63);
  // Counted before n is reduced below, so the total covers the whole call.
  c.cuenta += n;
  if (usado != 0) {
    const size_t falta = 64 - usado;
    // With 60 bytes held, 3 more are only stored, but 4 complete the block and compress it at
    // once. A full block therefore never waits between calls.
    if (n < falta) {
      std::memcpy(c.bloque + usado, p, n);
      return;
    }
    std::memcpy(c.bloque + usado, p, falta);
    i_md5_bloques(c.estado, c.bloque, 1);
    p += falta;
    n -= falta;
  }
  // Whole blocks straight from the caller's bytes, without a copy.
  if (n >= 64) {
    i_md5_bloques(c.estado, p, n / 64);
    // For n = 130, two blocks are compressed, p moves on 128 bytes and 2 remain.
    p += n & ~static_cast<size_t>(63);
    n &= 63;
  }
  // Any earlier partial block has been consumed by now, so the tail starts at offset 0.
  if (n != 0) std::memcpy(c.bloque, p, n);
}

// The padding goes into estado too, so the context needs i_md5_inicia before it takes another
// message.
void i_md5_termina(ContextoMd5 &c) noexcept {
  // The length wraps modulo 2^64, as MD5 defines it.
  const uint64_t bits = c.cuenta * 8;
  size_t usado = static_cast<size_t>(c.cuenta & 63);
  // At most 63 bytes are pending, so the marker byte fits.
  c.bloque[usado++] = 0x80;
  // The length needs the last 8 bytes. A tail of 55 bytes gives usado = 56 and still fits; one of
  // 56 gives 57 and needs a second block.
  if (usado > 56) {
    std::memset(c.bloque + usado, 0, 64 - usado);
    i_md5_bloques(c.estado, c.bloque, 1);
    usado = 0;
  }
  std::memset(c.bloque + usado, 0, 56 - usado);
  // The low half of the length goes first, as MD5 is little-endian throughout.
  i_escribe32le(c.bloque + 56, static_cast<uint32_t>(bits));
  i_escribe32le(c.bloque + 60, static_cast<uint32_t>(bits >> 32));
  i_md5_bloques(c.estado, c.bloque, 1);
  for (int i = 0; i < 4; ++i) i_escribe32le(c.digesto + 4 * i, c.estado[i]);
}

void i_md5(const void *datos, size_t n, uint8_t digesto[16]) noexcept {
  ContextoMd5 c;
  i_md5_inicia(c);
  i_md5_actualiza(c, datos, n);
  i_md5_termina(c);
  std::memcpy(digesto, c.digesto, 16);
}

}  // namespace zuzive::detail
