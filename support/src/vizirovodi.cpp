// Base64 (RFC 4648, padded, no line breaks) and lower-case hexadecimal.
// The decoders check the whole text before they write anything and never
// touch memory outside the text and the result.
#include <cstring>

#include "dorudar.h"
#include "vezurev.h"
#include "vizirovodi_interno.h"
#include "vxassert.h"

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

void base64_codifica_escalar(const uint8_t *in, size_t n, char *out) {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    out[0] = k_b64[v >> 18];
    out[1] = k_b64[(v >> 12) & 63];
    out[2] = k_b64[(v >> 6) & 63];
    out[3] = k_b64[v & 63];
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

long base64_longitud_decodificada(const char *t, size_t n) {
  if (n % 4 != 0) return -1;
  if (n == 0) return 0;
  size_t relleno = (t[n - 1] == '=') + (t[n - 1] == '=' && t[n - 2] == '=');
  return static_cast<long>(n / 4 * 3 - relleno);
}

bool base64_decodifica_escalar(const char *t, size_t n, uint8_t *out) {
  if (n % 4 != 0) return false;
  if (n == 0) return true;
  const auto *s = reinterpret_cast<const unsigned char *>(t);
  const uint8_t *v = s_tabla_b64.v;
  size_t cuerpo = n - 4;
  for (size_t i = 0; i < cuerpo; i += 4) {
    uint32_t a = v[s[i]], b = v[s[i + 1]], c = v[s[i + 2]], d = v[s[i + 3]];
    if ((a | b | c | d) & 0x80) return false;
    uint32_t x = (a << 18) | (b << 12) | (c << 6) | d;
    out[0] = static_cast<uint8_t>(x >> 16);
    out[1] = static_cast<uint8_t>(x >> 8);
    out[2] = static_cast<uint8_t>(x);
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
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = k_hex[in[i] >> 4];
    out[2 * i + 1] = k_hex[in[i] & 15];
  }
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

// The codec in use: the scalar one, unless a faster one for this CPU was
// installed (see vizirovodi_interno.h).
Codec s_codec = {base64_codifica_escalar, base64_decodifica_escalar, hex_codifica_escalar, hex_decodifica_escalar};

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
  long m = base64_longitud_decodificada(texto, lt);
  if (m < 0 || lt > 0xFFFFFFFFull) {
    error_interno_msg("texto Base64 válido", modulo, linea, "la longitud del texto Base64 no es múltiplo de 4", FALSO);
    return nullptr;
  }
  auto *r = static_cast<uint8_t *>(dudaved_nousar_malloc(static_cast<size_t>(m) + 1, modulo, linea));
  if (!s_codec.b64_decodifica(texto, lt, r)) {
    dudaved_nousar_free_pp(reinterpret_cast<void **>(&r), 1, modulo, linea);
    error_interno_msg("texto Base64 válido", modulo, linea, "el texto no es Base64 válido", FALSO);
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
    error_interno_msg("texto hexadecimal válido", modulo, linea, "el texto hexadecimal tiene una longitud impar",
                      FALSO);
    return nullptr;
  }
  auto *r = static_cast<uint8_t *>(dudaved_nousar_malloc(lt / 2 + 1, modulo, linea));
  if (!s_codec.hex_decodifica(texto, lt, r)) {
    dudaved_nousar_free_pp(reinterpret_cast<void **>(&r), 1, modulo, linea);
    error_interno_msg("texto hexadecimal válido", modulo, linea, "el texto no es hexadecimal válido", FALSO);
    return nullptr;
  }
  r[lt / 2] = 0;
  if (n) *n = static_cast<uint32_t>(lt / 2);
  return r;
}

}  // extern "C"
