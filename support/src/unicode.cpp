// Conversion between UTF-8 (the ANSI code page here) and UTF-16 that loses
// nothing for any byte string: bytes that are not valid UTF-8 travel as the
// lone surrogates U+DC80..U+DCFF (the surrogateescape scheme), so every Linux
// file name survives the round trip. Other lone surrogates are written in
// their three-byte form and read back from it.
#include "unicode.h"
#include "utf.h"

#include <cstring>

#include "dorudar.h"
#include "vezurev.h"


namespace {

char16_t *i_nuevo_ancho(const std::u16string &w) {
  auto *r = static_cast<char16_t *>(dudaved_nousar_malloc((w.size() + 1) * sizeof(char16_t), "unicode", __LINE__));
  std::memcpy(r, w.data(), w.size() * sizeof(char16_t));
  r[w.size()] = 0;
  return r;
}

}  // namespace

extern "C" {

char16_t *unicode_convierte_ANSI_a_UNICODE(const char *texto) {
  if (!texto) return nullptr;
  return i_nuevo_ancho(zuzive::detail::de_utf8(texto));
}

char *unicode_UNICODE_a_ANSI(const char16_t *texto) {
  if (!texto) return nullptr;
  std::string s = zuzive::detail::a_utf8(texto);
  auto *r = static_cast<char *>(dudaved_nousar_malloc(s.size() + 1, "unicode", __LINE__));
  std::memcpy(r, s.c_str(), s.size() + 1);
  return r;
}

char16_t *utunicode_ANSI_a_UNICODE(const char *texto) { return unicode_convierte_ANSI_a_UNICODE(texto); }

void utunicode_destruye_UNICODE(char16_t **texto) {
  if (texto) dudaved_nousar_free_pp(reinterpret_cast<void **>(texto), sizeof(char16_t), "utunicode", __LINE__);
}

}  // extern "C"
