// The SHA-1 engine (FIPS 180) behind the sha1_ functions and HMAC-SHA-1
// (RFC 2104) over it. Two block functions: one with the SHA extensions,
// chosen at run time when the processor has them, and a portable one.
// Internal to the library; tests and benchmarks reach it through the
// static archive.
#ifndef ZZ_SHA1_NUCLEO_H
#define ZZ_SHA1_NUCLEO_H

#include <cstddef>
#include <cstdint>

namespace zuzive::detail {

using funcion_bloques_sha1 = void (*)(uint32_t h[5], const uint8_t *p, size_t nbloques) noexcept;

struct EstadoSha1 {
  uint32_t h[5];
  uint64_t bytes;  // fed so far; the bit length is bytes * 8 (mod 2^64)
  uint8_t bloque[64];
  funcion_bloques_sha1 bloques;  // the block function fixed for this state
};

void i_sha1_inicia(EstadoSha1 &e) noexcept;
void i_sha1_actualiza(EstadoSha1 &e, const void *datos, size_t n) noexcept;
// Pads, appends the bit length and writes the 20 digest bytes (H0..H4,
// each big-endian). The state must be started again before reuse.
void i_sha1_termina(EstadoSha1 &e, uint8_t digesto[20]) noexcept;
void i_sha1(const void *datos, size_t n, uint8_t digesto[20]) noexcept;
// HMAC-SHA-1 of the message under the key (any lengths).
void i_hmac_sha1(const void *clave, size_t lclave, const void *mensaje, size_t n,
                 uint8_t digesto[20]) noexcept;

// The two block functions themselves.
void i_sha1_bloques_portable(uint32_t h[5], const uint8_t *p, size_t nbloques) noexcept;
void i_sha1_bloques_shani(uint32_t h[5], const uint8_t *p, size_t nbloques) noexcept;
// Whether this processor has the SHA extensions (and SSSE3/SSE4.1 with
// them), asked once through cpuid.
bool i_sha1_hay_shani() noexcept;
// Forces the portable block function for every state started from now on
// (false returns to the run-time choice). For tests and benchmarks, so that
// both paths are always exercised; safe to call from any thread.
void i_sha1_fuerza_portable(bool forzar) noexcept;
// The block function a state started now would use.
funcion_bloques_sha1 i_sha1_funcion_bloques() noexcept;

}  // namespace zuzive::detail

#endif
