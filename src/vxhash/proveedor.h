// The provider hash routine behind SHA-256 and HMAC-SHA-256: every digest
// comes from libcrypto, reached through one table of operations so that the
// tests can make any step fail and count what was obtained and released.
#ifndef ZZ_VXHASH_PROVEEDOR_H
#define ZZ_VXHASH_PROVEEDOR_H

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

namespace zuzive::detail {

struct ProveedorSha256 {
  // The algorithm: SHA-256, fetched once per process; null when the
  // provider has none.
  const EVP_MD *(*algoritmo)();
  EVP_MD_CTX *(*nuevo_contexto)();
  void (*libera_contexto)(EVP_MD_CTX *);
  int (*longitud_digesto)(const EVP_MD *);
  int (*longitud_bloque)(const EVP_MD *);
  int (*inicia)(EVP_MD_CTX *, const EVP_MD *);
  int (*actualiza)(EVP_MD_CTX *, const void *, size_t);
  int (*termina)(EVP_MD_CTX *, unsigned char *, unsigned int *);
  // The digest buffer, from the process heap.
  void *(*reserva)(size_t);
  void (*libera)(void *);
};

// The table in use. Tests may change its entries while no other thread
// hashes, and put back i_proveedor_sha256_real() afterwards.
ProveedorSha256 &i_proveedor_sha256() noexcept;
const ProveedorSha256 &i_proveedor_sha256_real() noexcept;

// SHA-256 of n bytes, or with hmac HMAC-SHA-256 (RFC 2104) under the key's
// lclave bytes. Answers true with the digest length in *cbHash and the
// digest in *pbHash. *pbHash, whenever it is not null (also on false), is
// the caller's, released with the table's libera. Null or empty input
// answers false before any provider call; a failing step answers false and
// releases every provider object obtained. A missing cbHash or pbHash is
// reported and answers false.
bool i_hash_proveedor(bool hmac, const void *clave, uint32_t lclave, const void *datos, uint32_t n,
                      uint32_t *cbHash, uint8_t **pbHash) noexcept;

}  // namespace zuzive::detail

#endif
