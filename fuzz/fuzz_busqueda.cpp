// The field lookup on any contents and masks: the unique search answers as
// a plain scan of every offset does, and the lookup's out-values follow from
// it; the contents sit in a buffer of exactly their size (ASan sees beyond).
// Input: two length bytes, the start mask, the end mask, the contents.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fichmem.h"
#include "fichmem/fichmem_interno.h"
#include "zuzive_soporte.h"

using namespace zuzive::detail;

namespace {
void i_callado(const zuzive_informe *, void *) {}

int16_t i_sencilla(const uint8_t *p, size_t n, const uint8_t *m, size_t tm, uint64_t *pos) {
  *pos = 0xFFFFFFFF;
  int16_t r = 0;
  for (size_t i = 0; i + tm <= n; ++i)
    if (std::memcmp(p + i, m, tm) == 0) {
      if (*pos != 0xFFFFFFFF) return 0;
      r = 1;
      *pos = i;
    }
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zuzive_pon_sumidero(i_callado, nullptr);
  if (size < 2) return 0;
  size_t t1 = 1 + data[0] % 48, t2 = 1 + data[1] % 48;
  if (size < 2 + t1 + t2 + 1) return 0;
  const uint8_t *m1 = data + 2, *m2 = data + 2 + t1;
  size_t n = size - 2 - t1 - t2;
  auto *p = static_cast<uint8_t *>(std::malloc(n));
  std::memcpy(p, data + 2 + t1 + t2, n);
  fichmem_t f{p, n, nullptr};

  uint64_t p1r, p2r, p1, p2;
  int16_t a = i_sencilla(p, n, m1, t1, &p1r), b = i_sencilla(p, n, m2, t2, &p2r);
  if (i_fichmem_busca_unica(&f, m1, t1, false, &p1) != a || (a && p1 != p1r)) std::abort();
  if (i_fichmem_busca_unica(&f, m2, t2, false, &p2) != b || (b && p2 != p2r)) std::abort();
  uint32_t pos = 0;
  uint64_t tam = 0;
  int16_t r = fichmem_dame_posicion_buffer_variable(&f, m1, t1, m2, t2, &pos, &tam);
  if (r != (a && b && p2r > p1r + t1)) std::abort();
  if (r && (pos != p1r + t1 || tam != p2r - (p1r + t1))) std::abort();
  if (r) {
    // The field it names lies inside the contents.
    uint8_t byte;
    fichmem_lee_buffer(&f, pos, &byte, 1);
    if (pos + tam > n) std::abort();
  }
  std::free(p);
  return 0;
}
