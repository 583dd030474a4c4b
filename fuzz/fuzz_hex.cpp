// The hexadecimal decoder on any text: the scalar and the AVX2 paths agree,
// write only the decoded size (ASan sees beyond), and an accepted text
// re-encodes to itself in lower case; the entry point answers as the codec.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dorudar.h"
#include "vezurev.h"
#include "vizirovodi_interno.h"
#include "zuzive_soporte.h"

using namespace zuzive::detail;

namespace {
void i_callado(const zuzive_informe *, void *) {}

bool i_decodifica(const Codec *c, const std::string &t, std::vector<uint8_t> *salida) {
  if (t.size() % 2) return c->hex_decodifica(t.data(), t.size(), nullptr);
  auto *buf = static_cast<uint8_t *>(std::malloc(t.size() / 2 + 1));
  bool ok = c->hex_decodifica(t.data(), t.size(), buf);
  if (ok) salida->assign(buf, buf + t.size() / 2);
  std::free(buf);
  return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zuzive_pon_sumidero(i_callado, nullptr);
  std::string t(reinterpret_cast<const char *>(data), size);
  t = t.substr(0, t.find('\0'));
  std::vector<uint8_t> a, b;
  bool ok_a = i_decodifica(&k_codec_escalar, t, &a);
  if (const Codec *avx2 = codec_avx2()) {
    bool ok_b = i_decodifica(avx2, t, &b);
    if (ok_a != ok_b || (ok_a && a != b)) std::abort();
  }
  if (ok_a) {
    std::string e(2 * a.size(), '\0');
    k_codec_escalar.hex_codifica(a.data(), a.size(), e.data());
    std::string minus = t;
    for (auto &c : minus) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e != minus) std::abort();
  }
  uint32_t n = 99;
  uint8_t *r = vizirovodi_nousar_cadena_hexadecimal_a_buffer(t.c_str(), &n, "fuzz", 1);
  if ((r != nullptr) != ok_a) std::abort();
  if (r && (n != a.size() || (n && std::memcmp(r, a.data(), n) != 0))) std::abort();
  dudaved_nousar_free_pp(reinterpret_cast<void **>(&r), 1, "fuzz", 2);
  return 0;
}
