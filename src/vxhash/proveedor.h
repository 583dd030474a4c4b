// The provider hash routine behind SHA-256 and HMAC-SHA-256: every digest
// comes from the system's provider (libcrypto on Linux, BCrypt on Windows),
// reached through one table of operations so that the tests can make any
// step fail and count what was obtained and released. HMAC is RFC 2104 over
// the provider's SHA-256 on both systems.
#ifndef ZZ_VXHASH_PROVEEDOR_H
#define ZZ_VXHASH_PROVEEDOR_H

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
namespace zuzive::detail {
// An algorithm handle of BCrypt, and a context holding one hash object
// (proveedor_bcrypt.cpp).
struct AlgoritmoBcrypt;
struct ContextoBcrypt;
using AlgoritmoSha256 = AlgoritmoBcrypt;
using ContextoSha256 = ContextoBcrypt;
}  // namespace zuzive::detail
#else
#include <openssl/evp.h>
namespace zuzive::detail {
using AlgoritmoSha256 = EVP_MD;
using ContextoSha256 = EVP_MD_CTX;
}  // namespace zuzive::detail
#endif

namespace zuzive::detail {

// Room for the largest digest a provider writes (SHA-512's 64 bytes), and
// for the largest hash block (SHA-512's 128).
constexpr size_t k_digesto_maximo = 64;
constexpr size_t k_bloque_maximo = 144;

struct ProveedorSha256 {
  // The algorithm: SHA-256, fetched once per process; null when the
  // provider has none.
  const AlgoritmoSha256 *(*algoritmo)();
  ContextoSha256 *(*nuevo_contexto)();
  void (*libera_contexto)(ContextoSha256 *);
  int (*longitud_digesto)(const AlgoritmoSha256 *);
  int (*longitud_bloque)(const AlgoritmoSha256 *);
  // Each answers 1 on success. inicia starts a new digest in the context,
  // dropping any digest it held; termina writes the whole digest (at most
  // k_digesto_maximo bytes) and its length.
  int (*inicia)(ContextoSha256 *, const AlgoritmoSha256 *);
  int (*actualiza)(ContextoSha256 *, const void *, size_t);
  int (*termina)(ContextoSha256 *, unsigned char *, unsigned int *);
  // The digest buffer, from the process heap.
  void *(*reserva)(size_t);
  void (*libera)(void *);
};

// The table in use. Tests may change its entries while no other thread
// hashes, and put back i_proveedor_sha256_real() afterwards.
ProveedorSha256 &i_proveedor_sha256() noexcept;
// The system's operations (proveedor_openssl.cpp, proveedor_bcrypt.cpp).
const ProveedorSha256 &i_proveedor_sha256_real() noexcept;
// Clears n bytes of key material in a way the compiler keeps (the system's
// own routine).
void i_borra_seguro(void *p, size_t n) noexcept;

// SHA-256 of n bytes, or with hmac HMAC-SHA-256 (RFC 2104) under the key's
// lclave bytes. Answers true with the digest length in *cbHash and the
// digest in *pbHash. *pbHash, whenever it is not null (also on false), is
// the caller's, released with the table's libera. Null or empty input
// answers false before any provider call; a failing step answers false and
// releases every provider object obtained. A missing cbHash or pbHash is
// reported and answers false.
bool i_hash_proveedor(bool hmac, const void *clave, uint32_t lclave, const void *datos, uint32_t n,
                      uint32_t *cbHash, uint8_t **pbHash) noexcept;

// The steps of i_hash_proveedor over a table p (proveedor.cpp: they need
// nothing else of the library).
// The digest of a finished context, which must be exactly cb bytes.
bool i_termina_exacto(const ProveedorSha256 &p, ContextoSha256 *c, uint8_t *destino, uint32_t cb) noexcept;
// The keyed start of RFC 2104: the key block (the key, or its digest when
// longer than a block, zero-filled) xor 0x36 goes into the context first;
// the outer pad (xor 0x5c) is left in exterior (capacidad bytes) for the
// finish, and lleno tells how much of it holds key material.
bool i_empieza_hmac(const ProveedorSha256 &p, const AlgoritmoSha256 *md, ContextoSha256 *c, const void *clave,
                    uint32_t lclave, uint32_t cb, uint8_t *exterior, size_t capacidad, size_t &lleno) noexcept;
// The finish: the inner digest, then the digest of the outer pad and it.
bool i_termina_hmac(const ProveedorSha256 &p, const AlgoritmoSha256 *md, ContextoSha256 *c, uint8_t *exterior,
                    uint32_t cb, uint8_t *destino) noexcept;

}  // namespace zuzive::detail

#endif
