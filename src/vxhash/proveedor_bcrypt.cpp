// The provider table on Windows: BCrypt's SHA-256. The algorithm handle is
// opened once per process and kept; each context holds at most one hash
// object, made by inicia and destroyed by termina (a finished BCrypt hash
// takes no more data) or by the next inicia.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>
#include <new>

#include "vxhash/proveedor.h"

namespace zuzive::detail {

struct AlgoritmoBcrypt {
  BCRYPT_ALG_HANDLE h = nullptr;
};

struct ContextoBcrypt {
  BCRYPT_HASH_HANDLE h = nullptr;
  ULONG longitud = 0;  // of the digest the hash object gives
};

namespace {

// SHA-256's block. BCrypt has it as BCRYPT_HASH_BLOCK_LENGTH, which not every
// implementation answers (Wine's does not): the block of an algorithm is
// part of its definition, not the provider's choice.
constexpr int k_bloque_sha256 = 64;

const AlgoritmoBcrypt *i_algoritmo_real() {
  // Thread-safe once, and never closed: the handle serves until the
  // process ends, as libcrypto's fetched algorithm does on Linux.
  static const AlgoritmoBcrypt s_sha256 = [] {
    AlgoritmoBcrypt a;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&a.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) a.h = nullptr;
    return a;
  }();
  return s_sha256.h != nullptr ? &s_sha256 : nullptr;
}

// A DWORD property of an algorithm or hash object, or 0.
ULONG i_propiedad(BCRYPT_HANDLE h, LPCWSTR cual) {
  DWORD valor = 0;
  ULONG cb = 0;
  if (!BCRYPT_SUCCESS(BCryptGetProperty(h, cual, reinterpret_cast<PUCHAR>(&valor), sizeof valor, &cb, 0)) ||
      cb != sizeof valor)
    return 0;
  return valor;
}

ContextoBcrypt *i_nuevo_contexto() { return new (std::nothrow) ContextoBcrypt; }

void i_suelta_hash(ContextoBcrypt *c) {
  if (c->h != nullptr) BCryptDestroyHash(c->h);
  c->h = nullptr;
  c->longitud = 0;
}

void i_libera_contexto(ContextoBcrypt *c) {
  if (c == nullptr) return;
  i_suelta_hash(c);
  delete c;
}

int i_longitud_digesto(const AlgoritmoBcrypt *a) {
  const ULONG l = i_propiedad(a->h, BCRYPT_HASH_LENGTH);
  return l == 0 || l > k_digesto_maximo ? -1 : static_cast<int>(l);
}

int i_longitud_bloque(const AlgoritmoBcrypt *) { return k_bloque_sha256; }

int i_inicia(ContextoBcrypt *c, const AlgoritmoBcrypt *a) {
  i_suelta_hash(c);
  // The hash object in memory of BCrypt's own (no buffer given).
  if (!BCRYPT_SUCCESS(BCryptCreateHash(a->h, &c->h, nullptr, 0, nullptr, 0, 0))) {
    c->h = nullptr;
    return 0;
  }
  c->longitud = i_propiedad(c->h, BCRYPT_HASH_LENGTH);
  if (c->longitud == 0 || c->longitud > k_digesto_maximo) {
    i_suelta_hash(c);
    return 0;
  }
  return 1;
}

int i_actualiza(ContextoBcrypt *c, const void *d, size_t n) {
  if (c->h == nullptr) return 0;
  // BCrypt takes at most a ULONG's worth at a time.
  const auto *p = static_cast<const unsigned char *>(d);
  while (n > 0) {
    const ULONG trozo = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    if (!BCRYPT_SUCCESS(BCryptHashData(c->h, const_cast<PUCHAR>(p), trozo, 0))) return 0;
    p += trozo;
    n -= trozo;
  }
  return 1;
}

int i_termina(ContextoBcrypt *c, unsigned char *d, unsigned int *n) {
  if (c->h == nullptr) return 0;
  const ULONG l = c->longitud;
  const bool bien = BCRYPT_SUCCESS(BCryptFinishHash(c->h, d, l, 0));
  i_suelta_hash(c);
  if (!bien) return 0;
  *n = static_cast<unsigned int>(l);
  return 1;
}

const ProveedorSha256 k_real = {i_algoritmo_real, i_nuevo_contexto, i_libera_contexto, i_longitud_digesto,
                                i_longitud_bloque, i_inicia,         i_actualiza,       i_termina,
                                std::malloc,      std::free};

}  // namespace

const ProveedorSha256 &i_proveedor_sha256_real() noexcept { return k_real; }

void i_borra_seguro(void *p, size_t n) noexcept { SecureZeroMemory(p, n); }

}  // namespace zuzive::detail
