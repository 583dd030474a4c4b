// The system's digests and HMACs, streamed (digesto.h).
#include "digesto.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/params.h>
#endif

#include <cstdio>
#include <cstring>

namespace zztool {

namespace {

// Computes digests and keyed HMACs over data that arrives in pieces, with one implementation on
// BCrypt and another on libcrypto. The constructor obtains the library's objects in alg_ and ctx_
// and sets bien_ only when everything started. After that, actualiza feeds the bytes and drops
// bien_ at the first failure, and termina turns the value into lowercase hexadecimal text and
// drops bien_ for good. The destructor releases whatever was obtained, even after a failed start.
std::string i_hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

}  // namespace

#ifdef _WIN32

Digesto::Digesto(const char *algo, const std::string *clave) {
  const wchar_t *id = std::strcmp(algo, "md5") == 0    ? BCRYPT_MD5_ALGORITHM
                      : std::strcmp(algo, "sha1") == 0 ? BCRYPT_SHA1_ALGORITHM
                                                       : BCRYPT_SHA256_ALGORITHM;
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, id, nullptr, clave ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0)))
    return;
  // Kept before the later steps, so that the destructor closes the provider even if one of them
  // returns early.
  alg_ = alg;
  DWORD n = 0;
  ULONG cb = 0;
  // termina writes the value into a 64-byte buffer, so a length above 64 is refused here.
  if (!BCRYPT_SUCCESS(BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&n), sizeof n, &cb, 0)) ||
      cb != sizeof n || n == 0 || n > 64)
    return;
  longitud_ = n;
  // The key of an HMAC goes to the hash object (an empty key is a key too:
  // a pointer is given for it all the same).
  uint8_t vacia = 0;
  PUCHAR k = clave ? (clave->empty() ? &vacia : reinterpret_cast<PUCHAR>(const_cast<char *>(clave->data()))) : nullptr;
  const ULONG lk = clave ? static_cast<ULONG>(clave->size()) : 0;
  BCRYPT_HASH_HANDLE h = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &h, nullptr, 0, k, lk, 0))) return;
  ctx_ = h;
  bien_ = true;
}

Digesto::~Digesto() {
  if (ctx_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
  if (alg_) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(alg_), 0);
}

bool Digesto::actualiza(const uint8_t *p, size_t n) {
  // BCrypt takes at most a ULONG's worth at a time.
  while (bien_ && n > 0) {
    // A piece is at most 0x40000000 bytes (1 GiB): 2.5 GiB go in three calls of 1, 1 and 0.5 GiB.
    // With n == 0 the loop does nothing and the current state is returned.
    const ULONG trozo = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    bien_ = BCRYPT_SUCCESS(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(ctx_), const_cast<PUCHAR>(p), trozo, 0));
    p += trozo;
    n -= trozo;
  }
  return bien_;
}

bool Digesto::termina(std::string &hex) {
  uint8_t d[64];
  bien_ = bien_ && BCRYPT_SUCCESS(
                       BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_), d, static_cast<ULONG>(longitud_), 0));
  if (bien_) hex = i_hex(d, longitud_);
  const bool r = bien_;
  bien_ = false;  // a finished hash takes nothing more
  return r;
}

#else

Digesto::Digesto(const char *algo, const std::string *clave) {
  if (!clave) {
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    ctx_ = c;
    bien_ = c && EVP_DigestInit_ex(c, EVP_get_digestbyname(algo), nullptr) == 1;
  } else {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // alg_ is set only for an HMAC, and the other methods use it to tell which type ctx_ has.
    alg_ = mac;
    EVP_MAC_CTX *c = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    ctx_ = c;
    // OSSL_PARAM_construct_utf8_string takes a non-const char pointer, hence a local buffer; its
    // size of 0 means the length is taken from the text.
    char digesto[16];
    std::snprintf(digesto, sizeof digesto, "%s",
                  std::strcmp(algo, "sha1") == 0 ? "SHA1" : std::strcmp(algo, "md5") == 0 ? "MD5" : "SHA256");
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digesto, 0), OSSL_PARAM_construct_end()};
    bien_ = c && EVP_MAC_init(c, reinterpret_cast<const unsigned char *>(clave->data()), clave->size(), params) == 1;
  }
}

// If the HMAC could not be fetched, both pointers are null and the second branch frees a null
// context, which does nothing.
Digesto::~Digesto() {
  if (alg_) {
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX *>(ctx_));
    EVP_MAC_free(static_cast<EVP_MAC *>(alg_));
  } else {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx_));
  }
}

bool Digesto::actualiza(const uint8_t *p, size_t n) {
  if (!bien_) return false;
  bien_ = alg_ ? EVP_MAC_update(static_cast<EVP_MAC_CTX *>(ctx_), p, n) == 1
               : EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx_), p, n) == 1;
  return bien_;
}

bool Digesto::termina(std::string &hex) {
  uint8_t d[EVP_MAX_MD_SIZE];
  size_t n = 0;
  if (bien_) {
    if (alg_) {
      bien_ = EVP_MAC_final(static_cast<EVP_MAC_CTX *>(ctx_), d, &n, sizeof d) == 1;
    } else {
      unsigned int u = 0;
      bien_ = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(ctx_), d, &u) == 1;
      n = u;
    }
  }
  if (bien_) hex = i_hex(d, n);
  const bool r = bien_;
  // A second call returns false and leaves hex as it was.
  bien_ = false;
  return r;
}

#endif

}  // namespace zztool
