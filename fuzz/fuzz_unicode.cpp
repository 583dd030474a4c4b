// Any byte string survives UTF-8 -> UTF-16 -> UTF-8; any UTF-16 text without
// the escape range survives UTF-16 -> UTF-8 -> UTF-16.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  if (zuzive::detail::a_utf8(zuzive::detail::de_utf8(bytes)) != bytes) std::abort();

  std::u16string w;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c >= 0xDC80 && c <= 0xDCFF) continue;  // the escapes stand for bytes
    w.push_back(c);
  }
  if (zuzive::detail::de_utf8(zuzive::detail::a_utf8(w)) != w) std::abort();
  return 0;
}
