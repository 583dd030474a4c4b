// UTF-8 to and from the library's UTF-16 texts (comandos.h).
#include <cstdint>
#include <string>

#include "comandos.h"

namespace zztool {

// Converts text between UTF-8 and UTF-16, putting U+FFFD where a sequence is malformed or a
// surrogate is unpaired instead of failing. Going in, each pass decodes one code point and writes
// one or two units. Coming back, the string overload hands its buffer to the pointer one, which
// does the work.
std::u16string ancho(const std::string &s) {
  std::u16string r;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;  // not UTF-8: the replacement character
    } else {
      cp = n == 1 ? c : c & (0x7F >> n);
      bool bien = true;
      for (size_t k = 1; k < n; ++k) {
        auto d = static_cast<unsigned char>(s[i + k]);
        bien = bien && (d >> 6) == 2;
        cp = (cp << 6) | (d & 0x3F);
      }
      if (!bien || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
      // After a bad continuation byte only the lead is skipped, so E2 41 42 gives U+FFFD, then A
      // and B.
      i += bien ? n : 1;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, giving D83D and DE00.
      r += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      r += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      r += char16_t(cp);
    }
  }
  return r;
}

// Needs a zero-terminated text; null gives an empty string.
std::string utf8(const char16_t *s) {
  std::string r;
  if (!s) return r;
  for (; *s; ++s) {
    uint32_t cp = *s;
    // Reading s[1] is within bounds because *s is not the terminator.
    if (cp >= 0xD800 && cp < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00);
      ++s;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      r += char(cp);
    } else if (cp < 0x800) {
      r += char(0xC0 | (cp >> 6));
      r += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      r += char(0xE0 | (cp >> 12));
      r += char(0x80 | ((cp >> 6) & 0x3F));
      r += char(0x80 | (cp & 0x3F));
    } else {
      r += char(0xF0 | (cp >> 18));
      r += char(0x80 | ((cp >> 12) & 0x3F));
      r += char(0x80 | ((cp >> 6) & 0x3F));
      r += char(0x80 | (cp & 0x3F));
    }
  }
  return r;
}

// Conversion ends at the first zero unit, even if s is longer.
std::string utf8(const std::u16string &s) { return utf8(s.c_str()); }

}  // namespace zztool
