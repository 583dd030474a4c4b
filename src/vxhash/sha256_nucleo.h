// The library's own SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104) for
// processors with the SHA extensions: a short message costs a few hundred
// cycles, so the provider's context set-up and look-ups would cost more
// than the hash. Without the extensions the digests come from libcrypto.
// Internal to the library; tests and benchmarks reach it through the
// static archive.
#ifndef ZZ_VXHASH_SHA256_NUCLEO_H
#define ZZ_VXHASH_SHA256_NUCLEO_H

#include <cstddef>
#include <cstdint>

namespace zuzive::detail {

// The block function with the SHA extensions: h is H0..H7.
void i_sha256_bloques_shani(uint32_t h[8], const uint8_t *p, size_t nbloques) noexcept;
// The last n bytes of a message after `antes` bytes already hashed into h:
// hashed, padded and the digest written (h itself is left as it was).
void i_sha256_termina_shani(const uint32_t h[8], uint64_t antes, const uint8_t *p, size_t n,
                            uint8_t digesto[32]) noexcept;
// Whether this processor has the SHA extensions (and SSSE3/SSE4.1 with
// them), asked once through cpuid.
bool i_sha256_hay_shani() noexcept;

// Digests with the own block function; only where i_sha256_hay_shani().
void i_sha256_propio(const void *datos, size_t n, uint8_t digesto[32]) noexcept;
void i_hmac_sha256_propio(const void *clave, size_t lclave, const void *mensaje, size_t n,
                          uint8_t digesto[32]) noexcept;

// Whether the public functions use the own digests now: the processor has
// the extensions and they are not forced off.
bool i_sha256_usa_propio() noexcept;
// Forces libcrypto for every digest from now on (false returns to the
// run-time choice). For tests and benchmarks, so that both paths are
// always exercised; safe to call from any thread.
void i_sha256_fuerza_proveedor(bool forzar) noexcept;

}  // namespace zuzive::detail

#endif
