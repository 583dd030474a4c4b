// Conversion between UTF-8 and UTF-16 that loses nothing for any byte
// string: bytes that are not valid UTF-8 travel as the lone surrogates
// U+DC80..U+DCFF (the surrogateescape scheme), so every Linux file name
// survives the round trip. Other lone surrogates are written in their
// three-byte form and read back from it. Needs nothing of the system.
#include "utf.h"

namespace zuzive::detail {
namespace {

inline bool es_alta(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool es_baja(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

inline bool es_alta_codificada(const unsigned char *s, size_t n, size_t i) {
  return i + 2 < n && s[i] == 0xED && s[i + 1] >= 0xA0 && s[i + 1] <= 0xAF && (s[i + 2] & 0xC0) == 0x80;
}

// Decodes one unit of meaning at s[i]: returns the bytes used and writes one
// or two UTF-16 units. An encoded high surrogate is taken as such only when
// `alta_ok` says so (see de_utf8).
size_t decodifica_uno(const unsigned char *s, size_t n, size_t i, char16_t out[2], int &cuantos, bool alta_ok) {
  unsigned c = s[i];
  cuantos = 1;
  if (c < 0x80) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    out[0] = static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    unsigned cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    // The escapes themselves are never read from their encoded form: the way
    // back would give other bytes.
    bool valido = cp >= 0x800 && !(cp >= 0xDC80 && cp <= 0xDCFF) && !(cp >= 0xD800 && cp <= 0xDBFF && !alta_ok);
    if (valido) {
      out[0] = static_cast<char16_t>(cp);
      return 3;
    }
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    unsigned cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      cuantos = 2;
      return 4;
    }
  }
  out[0] = static_cast<char16_t>(0xDC00 + c);
  return 1;
}

}  // namespace

std::u16string de_utf8(std::string_view texto) {
  std::u16string r;
  r.reserve(texto.size());
  auto s = reinterpret_cast<const unsigned char *>(texto.data());
  size_t n = texto.size();
  // An encoded high surrogate must not end up next to a low one, or the
  // pair would read back as one character of four bytes. A run of encoded
  // high surrogates stands or falls together: it is kept only when what
  // follows the run is not a low surrogate.
  size_t fin_cadena = 0;
  bool cadena_ok = false;
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      r.push_back(static_cast<char16_t>(s[i++]));
      continue;
    }
    bool alta_ok = false;
    if (es_alta_codificada(s, n, i)) {
      if (i >= fin_cadena) {
        size_t j = i;
        while (es_alta_codificada(s, n, j)) j += 3;
        cadena_ok = true;
        if (j < n) {
          char16_t sig[2];
          int k;
          decodifica_uno(s, n, j, sig, k, false);
          cadena_ok = !es_baja(sig[0]);
        }
        fin_cadena = j;
      }
      alta_ok = cadena_ok;
    }
    char16_t u[2];
    int k;
    size_t usados = decodifica_uno(s, n, i, u, k, alta_ok);
    r.append(u, static_cast<size_t>(k));
    i += usados;
  }
  return r;
}

std::string a_utf8(std::u16string_view t) {
  std::string r;
  r.reserve(t.size() + t.size() / 2);
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned c = t[i];
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (es_alta(static_cast<char16_t>(c)) && i + 1 < t.size() && es_baja(t[i + 1])) {
      unsigned cp = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
      r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      r.push_back(static_cast<char>(c - 0xDC00));
    } else {
      r.push_back(static_cast<char>(0xE0 | (c >> 12)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

std::string a_utf8(const char16_t *texto) {
  if (!texto) return {};
  return a_utf8(std::u16string_view(texto));
}

}  // namespace zuzive::detail
