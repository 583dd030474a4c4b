// Base64 (RFC 4648, padded, no line breaks) and lower-case hexadecimal.
// Table-driven scalar code, replaced at load by the AVX-512 or the AVX2
// codec where the CPU has one. The decoders never touch memory outside the text and the result.
#include <cstring>

#include "dorudar.h"
#include "idioma_textos.h"
#include "vezurev.h"
#include "vizirovodi_interno.h"
#include "vxassert.h"

namespace zd = zuzive::detail;

namespace zuzive::detail {

constexpr char k_alfabeto_b64[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char k_b64[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char k_hex[17] = "0123456789abcdef";

namespace {

struct TablaB64 {
  uint8_t v[256];
  constexpr TablaB64() : v{} {
    for (auto &x : v) x = 0xFF;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(k_alfabeto_b64[i])] = static_cast<uint8_t>(i);
  }
};
constexpr TablaB64 s_tabla_b64;

struct TablaHex {
  uint8_t v[256];
  constexpr TablaHex() : v{} {
    for (auto &x : v) x = 0xFF;
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
      v['a' + i] = static_cast<uint8_t>(10 + i);
      v['A' + i] = static_cast<uint8_t>(10 + i);
    }
  }
};
constexpr TablaHex s_tabla_hex;

}  // namespace

size_t base64_longitud_codificada(size_t n) { return (n + 2) / 3 * 4; }

namespace {

// Two output characters per 12 input bits (4096 pairs, 8 KiB), and for
// decoding one table per position in a quad holding the character's six
// bits already in their places among the three output bytes, in memory
// order (little-endian): OR-ing a quad's four entries gives its bytes. A
// character outside the alphabet has bit 31 set in every table, so one test
// covers several quads.
constexpr uint32_t k_invalido = 0x80000000u;
struct TablasRapidas {
  uint16_t par_b64[4096];
  uint32_t dec[4][256];
  uint16_t par_hex[256];
  constexpr TablasRapidas() : par_b64{}, dec{}, par_hex{} {
    for (int i = 0; i < 4096; ++i)
      par_b64[i] = static_cast<uint16_t>(static_cast<uint8_t>(k_alfabeto_b64[i >> 6]) |
                                         (static_cast<uint8_t>(k_alfabeto_b64[i & 63]) << 8));
    for (int c = 0; c < 256; ++c) {
      uint32_t v = s_tabla_b64.v[c];
      bool malo = v == 0xFF;
      dec[0][c] = malo ? k_invalido : v << 2;
      dec[1][c] = malo ? k_invalido : (v >> 4) | ((v & 15) << 12);
      dec[2][c] = malo ? k_invalido : ((v >> 2) << 8) | ((v & 3) << 22);
      dec[3][c] = malo ? k_invalido : v << 16;
    }
    constexpr char hex[17] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b)
      par_hex[b] = static_cast<uint16_t>(static_cast<uint8_t>(hex[b >> 4]) | (static_cast<uint8_t>(hex[b & 15]) << 8));
  }
};
constexpr TablasRapidas s_rapidas;

inline void i_pon16(char *out, uint16_t v) { std::memcpy(out, &v, 2); }

// The three bytes of a quad held in the low bytes of a 64-bit value, in
// memory order, with the invalid bit.
inline uint32_t i_quad(uint64_t c) {
  const auto &d = s_rapidas.dec;
  return d[0][c & 0xFF] | d[1][(c >> 8) & 0xFF] | d[2][(c >> 16) & 0xFF] | d[3][(c >> 24) & 0xFF];
}

}  // namespace

void base64_codifica_escalar(const uint8_t *in, size_t n, char *out) {
  size_t i = 0;
  const uint16_t *par = s_rapidas.par_b64;
  // Six bytes (two groups) per step, eight characters out.
  for (; i + 6 <= n; i += 6) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    uint32_t w = (uint32_t(in[i + 3]) << 16) | (uint32_t(in[i + 4]) << 8) | in[i + 5];
    uint64_t o = uint64_t(par[v >> 12]) | (uint64_t(par[v & 0xFFF]) << 16) | (uint64_t(par[w >> 12]) << 32) |
                 (uint64_t(par[w & 0xFFF]) << 48);
    std::memcpy(out, &o, 8);
    out += 8;
  }
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    i_pon16(out, par[v >> 12]);
    i_pon16(out + 2, par[v & 0xFFF]);
    out += 4;
  }
  if (n - i == 1) {
    uint32_t v = uint32_t(in[i]) << 16;
    out[0] = k_b64[v >> 18];
    out[1] = k_b64[(v >> 12) & 63];
    out[2] = '=';
    out[3] = '=';
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
    out[0] = k_b64[v >> 18];
    out[1] = k_b64[(v >> 12) & 63];
    out[2] = k_b64[(v >> 6) & 63];
    out[3] = '=';
  }
}

int64_t base64_longitud_decodificada(const char *t, size_t n) {
  if (n % 4 != 0) return -1;
  if (n == 0) return 0;
  size_t relleno = (t[n - 1] == '=') + (t[n - 1] == '=' && t[n - 2] == '=');
  return static_cast<int64_t>(n / 4 * 3 - relleno);
}

bool base64_decodifica_escalar(const char *t, size_t n, uint8_t *out) {
  if (n % 4 != 0) return false;
  if (n == 0) return true;
  const auto *s = reinterpret_cast<const unsigned char *>(t);
  const uint8_t *v = s_tabla_b64.v;
  size_t cuerpo = n - 4;
  size_t i = 0;
  // Four quads per step, read eight characters at a time; each pair of
  // quads is stored as eight bytes of which six count. The next step's
  // bytes, or the last quad's, cover the two extra: the loop leaves at
  // least one body quad after it.
  // Two such steps at a time first, with one validity test for both.
  for (; i + 32 < cuerpo; i += 32) {
    uint64_t c0, c1, c2, c3;
    std::memcpy(&c0, s + i, 8);
    std::memcpy(&c1, s + i + 8, 8);
    std::memcpy(&c2, s + i + 16, 8);
    std::memcpy(&c3, s + i + 24, 8);
    uint32_t x0 = i_quad(c0), x1 = i_quad(c0 >> 32), x2 = i_quad(c1), x3 = i_quad(c1 >> 32);
    uint32_t x4 = i_quad(c2), x5 = i_quad(c2 >> 32), x6 = i_quad(c3), x7 = i_quad(c3 >> 32);
    if ((x0 | x1 | x2 | x3 | x4 | x5 | x6 | x7) & k_invalido) return false;
    uint64_t w0 = x0 | (uint64_t(x1) << 24), w1 = x2 | (uint64_t(x3) << 24);
    uint64_t w2 = x4 | (uint64_t(x5) << 24), w3 = x6 | (uint64_t(x7) << 24);
    std::memcpy(out, &w0, 8);
    std::memcpy(out + 6, &w1, 8);
    std::memcpy(out + 12, &w2, 8);
    std::memcpy(out + 18, &w3, 8);
    out += 24;
  }
  for (; i + 16 < cuerpo; i += 16) {
    uint64_t c0, c1;
    std::memcpy(&c0, s + i, 8);
    std::memcpy(&c1, s + i + 8, 8);
    uint32_t x0 = i_quad(c0), x1 = i_quad(c0 >> 32), x2 = i_quad(c1), x3 = i_quad(c1 >> 32);
    if ((x0 | x1 | x2 | x3) & k_invalido) return false;
    uint64_t w0 = x0 | (uint64_t(x1) << 24), w1 = x2 | (uint64_t(x3) << 24);
    std::memcpy(out, &w0, 8);
    std::memcpy(out + 6, &w1, 8);
    out += 12;
  }
  for (; i < cuerpo; i += 4) {
    uint32_t c;
    std::memcpy(&c, s + i, 4);
    uint32_t x = i_quad(c);
    if (x & k_invalido) return false;
    out[0] = static_cast<uint8_t>(x);
    out[1] = static_cast<uint8_t>(x >> 8);
    out[2] = static_cast<uint8_t>(x >> 16);
    out += 3;
  }
  const unsigned char *q = s + cuerpo;
  uint32_t a = v[q[0]], b = v[q[1]];
  if ((a | b) & 0x80) return false;
  if (q[2] == '=') {
    if (q[3] != '=') return false;
    out[0] = static_cast<uint8_t>((a << 2) | (b >> 4));
    return true;
  }
  uint32_t c = v[q[2]];
  if (c & 0x80) return false;
  if (q[3] == '=') {
    uint32_t x = (a << 18) | (b << 12) | (c << 6);
    out[0] = static_cast<uint8_t>(x >> 16);
    out[1] = static_cast<uint8_t>(x >> 8);
    return true;
  }
  uint32_t d = v[q[3]];
  if (d & 0x80) return false;
  uint32_t x = (a << 18) | (b << 12) | (c << 6) | d;
  out[0] = static_cast<uint8_t>(x >> 16);
  out[1] = static_cast<uint8_t>(x >> 8);
  out[2] = static_cast<uint8_t>(x);
  return true;
}

void hex_codifica_escalar(const uint8_t *in, size_t n, char *out) {
  const uint16_t *par = s_rapidas.par_hex;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t o = uint64_t(par[in[i]]) | (uint64_t(par[in[i + 1]]) << 16) | (uint64_t(par[in[i + 2]]) << 32) |
                 (uint64_t(par[in[i + 3]]) << 48);
    std::memcpy(out + 2 * i, &o, 8);
  }
  for (; i < n; ++i) i_pon16(out + 2 * i, par[in[i]]);
}

bool hex_decodifica_escalar(const char *t, size_t n, uint8_t *out) {
  if (n % 2 != 0) return false;
  const auto *s = reinterpret_cast<const unsigned char *>(t);
  const uint8_t *v = s_tabla_hex.v;
  for (size_t i = 0; i < n; i += 2) {
    uint8_t a = v[s[i]], b = v[s[i + 1]];
    if ((a | b) & 0x80) return false;
    out[i / 2] = static_cast<uint8_t>((a << 4) | b);
  }
  return true;
}

const Codec k_codec_escalar = {base64_codifica_escalar, base64_decodifica_escalar, hex_codifica_escalar,
                               hex_decodifica_escalar};

// The codec in use: the scalar one, until the fastest one this CPU runs is
// installed below.
Codec s_codec = k_codec_escalar;

int codec_fuerza(int nivel) {
  if (nivel >= 2)
    if (const Codec *c = codec_avx512()) {
      s_codec = *c;
      return 2;
    }
  if (nivel >= 1)
    if (const Codec *c = codec_avx2()) {
      s_codec = *c;
      return 1;
    }
  s_codec = k_codec_escalar;
  return 0;
}

namespace {
// Installed during static initialisation, before any caller can run.
[[maybe_unused]] const int s_instalado = codec_fuerza(2);
}  // namespace

}  // namespace zuzive::detail

using namespace zuzive::detail;

extern "C" {

char *vizirovodi_nousar_buffer_a_cadena_Base64(const void *bytes, uint32_t n, const char *modulo, int linea) {
  if (!bytes && n) {
    error_interno("(bytes) != NULL", modulo, linea, 0);
    n = 0;
  }
  size_t m = base64_longitud_codificada(n);
  auto *r = static_cast<char *>(dudaved_nousar_malloc(m + 1, modulo, linea));
  if (n) s_codec.b64_codifica(static_cast<const uint8_t *>(bytes), n, r);
  r[m] = 0;
  return r;
}

char *vizirovodi_nousar_buffer_a_cadena_hexadecimal(const void *bytes, uint32_t n, const char *modulo, int linea) {
  if (!bytes && n) {
    error_interno("(bytes) != NULL", modulo, linea, 0);
    n = 0;
  }
  size_t m = size_t(n) * 2;
  auto *r = static_cast<char *>(dudaved_nousar_malloc(m + 1, modulo, linea));
  if (n) s_codec.hex_codifica(static_cast<const uint8_t *>(bytes), n, r);
  r[m] = 0;
  return r;
}

uint8_t *vizirovodi_nousar_cadena_Base64_a_buffer(const char *texto, uint32_t *n, const char *modulo, int linea) {
  if (n) *n = 0;
  if (!texto) {
    error_interno("(texto) != NULL", modulo, linea, 0);
    return nullptr;
  }
  size_t lt = std::strlen(texto);
  const int64_t m = base64_longitud_decodificada(texto, lt);
  if (m < 0 || lt > 0xFFFFFFFFull) {
    error_interno_msg("texto Base64 válido", modulo, linea, zd::texto(zd::texto_propio::base64_longitud), FALSO);
    return nullptr;
  }
  auto *r = static_cast<uint8_t *>(dudaved_nousar_malloc(static_cast<size_t>(m) + 1, modulo, linea));
  if (!s_codec.b64_decodifica(texto, lt, r)) {
    dudaved_nousar_free_pp(reinterpret_cast<void **>(&r), 1, modulo, linea);
    error_interno_msg("texto Base64 válido", modulo, linea, zd::texto(zd::texto_propio::base64_no_valido), FALSO);
    return nullptr;
  }
  r[m] = 0;
  if (n) *n = static_cast<uint32_t>(m);
  return r;
}

uint8_t *vizirovodi_nousar_cadena_hexadecimal_a_buffer(const char *texto, uint32_t *n, const char *modulo, int linea) {
  if (n) *n = 0;
  if (!texto) {
    error_interno("(texto) != NULL", modulo, linea, 0);
    return nullptr;
  }
  size_t lt = std::strlen(texto);
  if (lt % 2 != 0 || lt / 2 > 0xFFFFFFFFull) {
    error_interno_msg("texto hexadecimal válido", modulo, linea, zd::texto(zd::texto_propio::hexadecimal_impar),
                      FALSO);
    return nullptr;
  }
  auto *r = static_cast<uint8_t *>(dudaved_nousar_malloc(lt / 2 + 1, modulo, linea));
  if (!s_codec.hex_decodifica(texto, lt, r)) {
    dudaved_nousar_free_pp(reinterpret_cast<void **>(&r), 1, modulo, linea);
    error_interno_msg("texto hexadecimal válido", modulo, linea, zd::texto(zd::texto_propio::hexadecimal_no_valido),
                      FALSO);
    return nullptr;
  }
  r[lt / 2] = 0;
  if (n) *n = static_cast<uint32_t>(lt / 2);
  return r;
}

}  // extern "C"
