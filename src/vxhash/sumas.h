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

// The byte sum is chosen once at load: AVX-512 (BW), else AVX2, else the
// SSE2 form every x86-64 has. This puts the one of the given level in (2,
// 1, 0; a level the CPU lacks falls to the next below) and gives the level
// now in force. For tests and benchmarks; not while another thread sums.
int i_sumas_fuerza_camino(int nivel) noexcept;

}  // namespace zuzive::detail

#endif
