// The two sums of vxhash_calcula_crc32 and vxhash_calcular_CRC: the vector
// forms the library uses and the plain per-byte definitions they must
// equal (kept for the tests and benchmarks).
#ifndef ZZ_VXHASH_SUMAS_H
#define ZZ_VXHASH_SUMAS_H

#include <cstdint>

namespace zuzive::detail {

uint32_t i_suma_bytes(const uint8_t *p, uint64_t n) noexcept;
uint32_t i_suma_ponderada(const uint8_t *p, uint64_t n) noexcept;
uint32_t i_suma_bytes_simple(const uint8_t *p, uint64_t n) noexcept;
uint32_t i_suma_ponderada_simple(const uint8_t *p, uint64_t n) noexcept;

}  // namespace zuzive::detail

#endif
