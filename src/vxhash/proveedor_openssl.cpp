// The provider table on Linux: libcrypto's SHA-256, fetched once per
// process.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "vxhash/proveedor.h"

namespace zuzive::detail {
namespace {

const EVP_MD *i_algoritmo_real() {
  // Thread-safe once: the fetch costs more than hashing a short message and
  // its result never changes while the process runs.
  static EVP_MD *const s_sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return s_sha256;
}

int i_longitud_digesto(const EVP_MD *md) { return EVP_MD_get_size(md); }
int i_longitud_bloque(const EVP_MD *md) { return EVP_MD_get_block_size(md); }
int i_inicia(EVP_MD_CTX *c, const EVP_MD *md) { return EVP_DigestInit_ex2(c, md, nullptr); }
int i_actualiza(EVP_MD_CTX *c, const void *d, size_t n) { return EVP_DigestUpdate(c, d, n); }
int i_termina(EVP_MD_CTX *c, unsigned char *d, unsigned int *n) { return EVP_DigestFinal_ex(c, d, n); }

static_assert(EVP_MAX_MD_SIZE <= k_digesto_maximo);

const ProveedorSha256 k_real = {i_algoritmo_real, EVP_MD_CTX_new, EVP_MD_CTX_free, i_longitud_digesto,
                                i_longitud_bloque, i_inicia,       i_actualiza,     i_termina,
                                std::malloc,      std::free};

}  // namespace

const ProveedorSha256 &i_proveedor_sha256_real() noexcept { return k_real; }

void i_borra_seguro(void *p, size_t n) noexcept { OPENSSL_cleanse(p, n); }

}  // namespace zuzive::detail
