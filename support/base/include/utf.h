// Lossless conversion between UTF-8 and UTF-16 (a byte that is not part of
// valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF and converts back to
// the same byte; other lone surrogates are written in their three-byte
// form). The bottom layer: every layer above, the platform backend included,
// may use it; it uses nothing of the system.
#ifndef ZZ_BASE_UTF_H
#define ZZ_BASE_UTF_H

#include <string>
#include <string_view>

namespace zuzive::detail {
std::string a_utf8(const char16_t *texto);
std::string a_utf8(std::u16string_view texto);
std::u16string de_utf8(std::string_view texto);
}  // namespace zuzive::detail

#endif
