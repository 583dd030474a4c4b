// The MD5 engine (RFC 1321) behind md5_str and md5_fichero: a context fed
// in pieces of any size, and a one-shot form. Internal to the library; the
// tests and benchmarks reach it through the static archive.
#ifndef ZZ_MD5_NUCLEO_H
#define ZZ_MD5_NUCLEO_H

#include <cstddef>
#include <cstdint>

namespace zuzive::detail {

struct ContextoMd5 {
  uint64_t cuenta;  // bytes fed so far; turned into bits only at the end
  uint32_t estado[4];
  uint8_t bloque[64];
  uint8_t digesto[16];
};

void i_md5_inicia(ContextoMd5 &c) noexcept;
void i_md5_actualiza(ContextoMd5 &c, const void *datos, size_t n) noexcept;
// Pads, appends the bit length and leaves the 16 digest bytes in c.digesto.
void i_md5_termina(ContextoMd5 &c) noexcept;
void i_md5(const void *datos, size_t n, uint8_t digesto[16]) noexcept;

}  // namespace zuzive::detail

#endif
