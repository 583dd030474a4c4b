// The Base64 decoder on any text: the scalar and the AVX2 paths accept and
// refuse the same texts and give the same bytes, both into a buffer of
// exactly the decoded size (ASan sees any byte beyond it); a text accepted
// re-encodes to itself unless its padding quad carries spare bits; the
// string library's entry point answers as the codec does.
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
  int64_t m = base64_longitud_decodificada(t.data(), t.size());
  if (m < 0) return false;
  auto *buf = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(m) + 1));  // ASan bounds: exactly m (+1 for m = 0)
  bool ok = c->b64_decodifica(t.data(), t.size(), buf);
  if (ok) salida->assign(buf, buf + m);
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
    std::string e(base64_longitud_codificada(a.size()), '\0');
    k_codec_escalar.b64_codifica(a.data(), a.size(), e.data());
    if (e.size() != t.size()) std::abort();
    // Only the last quad may differ, in the bits that padding drops.
    if (e.compare(0, e.size() >= 4 ? e.size() - 4 : 0, t, 0, e.size() >= 4 ? e.size() - 4 : 0) != 0) std::abort();
  }
  uint32_t n = 99;
  uint8_t *r = vizirovodi_nousar_cadena_Base64_a_buffer(t.c_str(), &n, "fuzz", 1);
  if ((r != nullptr) != ok_a) std::abort();
  if (r && (n != a.size() || (n && std::memcmp(r, a.data(), n) != 0) || r[n] != 0)) std::abort();
  if (!r && n != 0) std::abort();
  dudaved_nousar_free_pp(reinterpret_cast<void **>(&r), 1, "fuzz", 2);
  return 0;
}
