// Base64 with AVX-512 VBMI, chosen at load on CPUs that have it: 48 bytes to
// 64 characters and back per step, the alphabet looked up with vpermb (64
// entries) and vpermt2b (128). Hexadecimal stays with the AVX2 code. Ends
// and the padded last quad go through the scalar code, so texts and
// validation are the scalar ones.
#include <cstring>

#include "vizirovodi_interno.h"

#if defined(__x86_64__)
// GCC 12's VBMI intrinsics start from _mm512_undefined_epi32() and its
// warning takes that for a read of an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#define ZZ_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace zuzive::detail {

namespace {

// The value of each ASCII character in the alphabet, 0x80 for the others
// (the sign bit marks a character outside it).
struct TablaDecodifica {
  uint8_t v[128];
  constexpr TablaDecodifica() : v{} {
    for (auto &x : v) x = 0x80;
    for (int i = 0; i < 64; ++i)
      v[static_cast<unsigned char>("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i])] =
          static_cast<uint8_t>(i);
  }
};
alignas(64) constexpr TablaDecodifica s_decodifica;
alignas(64) constexpr char k_alfabeto[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint64_t k_48 = (uint64_t(1) << 48) - 1;

}  // namespace

ZZ_VBMI void base64_codifica_avx512(const uint8_t *in, size_t n, char *out) {
  // Each 32-bit lane gets the bytes b, a, c, b of one group a b c; one
  // multishift then cuts the four 6-bit fields out of each lane (the
  // lookup uses the low six bits of each byte only).
  const __m512i baraja = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                                           0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                                           0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  const __m512i desplazamientos = _mm512_set1_epi64(0x3036242a1016040aLL);
  const __m512i alfabeto = _mm512_loadu_si512(k_alfabeto);
  size_t i = 0;
  for (; i + 48 <= n; i += 48) {
    // A masked load reads the 48 bytes and nothing past them.
    __m512i x = _mm512_maskz_loadu_epi8(k_48, in + i);
    x = _mm512_permutexvar_epi8(baraja, x);
    x = _mm512_multishift_epi64_epi8(desplazamientos, x);
    _mm512_storeu_si512(out, _mm512_permutexvar_epi8(x, alfabeto));
    out += 64;
  }
  base64_codifica_escalar(in + i, n - i, out);
}

ZZ_VBMI bool base64_decodifica_avx512(const char *t, size_t n, uint8_t *out) {
  if (n % 4 != 0) return false;
  if (n == 0) return true;
  const __m512i tabla_0 = _mm512_loadu_si512(s_decodifica.v);
  const __m512i tabla_1 = _mm512_loadu_si512(s_decodifica.v + 64);
  // Each 32-bit lane holds its three bytes in reverse order after the
  // multiply-adds; this gathers them, in order, into the first 48 bytes.
  alignas(64) uint8_t junta_bytes[64] = {};
  for (int j = 0; j < 48; ++j) junta_bytes[j] = static_cast<uint8_t>(4 * (j / 3) + 2 - j % 3);
  const __m512i junta = _mm512_load_si512(junta_bytes);
  const size_t cuerpo = n - 4;  // the last quad may hold padding: scalar
  size_t i = 0, o = 0;
  for (; i + 64 <= cuerpo; i += 64, o += 48) {
    const __m512i x = _mm512_loadu_si512(t + i);
    // Characters from 128 up have the sign bit themselves; those below
    // take it from the table when they are not in the alphabet.
    const __m512i v = _mm512_permutex2var_epi8(tabla_0, x, tabla_1);
    if (_mm512_movepi8_mask(_mm512_or_si512(v, x)) != 0) return false;
    const __m512i ab = _mm512_maddubs_epi16(v, _mm512_set1_epi32(0x01400140));
    const __m512i abc = _mm512_madd_epi16(ab, _mm512_set1_epi32(0x00011000));
    _mm512_mask_storeu_epi8(out + o, k_48, _mm512_permutexvar_epi8(junta, abc));
  }
  return base64_decodifica_escalar(t + i, n - i, out + o);
}

namespace {
constexpr Codec k_codec_avx512 = {base64_codifica_avx512, base64_decodifica_avx512, hex_codifica_avx2,
                                  hex_decodifica_avx2};
}  // namespace

const Codec *codec_avx512() {
  __builtin_cpu_init();  // may run among the static constructors
  const bool hay = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx2");
  return hay ? &k_codec_avx512 : nullptr;
}

}  // namespace zuzive::detail

#else

namespace zuzive::detail {
const Codec *codec_avx512() { return nullptr; }
}  // namespace zuzive::detail

#endif
