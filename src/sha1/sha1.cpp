// sha1_generar_sha1 and the HMAC-SHA-1 functions: the SHA-1 engine applied
// to zero-terminated texts, the digest given as hexadecimal text or, for
// the raw HMAC, as a memory file.
#define ZUZIVE_MODULO ZZ_MODULO_SHA1
#include "sha1.h"

#include <cstring>

#include "comun/marco.h"
#include "fichmem.h"
#include "sha1/sha1_nucleo.h"
#include "vezurev.h"
#include "videruzorado.h"

using namespace zuzive::detail;

namespace {

// H0..H4 each as eight digits, most significant first: the digest bytes in
// order.
char *i_texto_sha1(const uint8_t digesto[20]) {
  return vizirovodi_nousar_buffer_a_cadena_hexadecimal(digesto, 20, ZUZIVE_MODULO, __LINE__);
}

// Both arguments are checked, each reporting by itself, before any work.
bool i_comprueba(const char *msg, const char *key) {
  const bool con_msg = ZZ_NO_NULO(msg);
  const bool con_key = ZZ_NO_NULO(key);
  return con_msg && con_key;
}

void i_hmac_de_textos(const char *msg, const char *key, uint8_t digesto[20]) {
  i_hmac_sha1(key, vxstdc_strlen(key), msg, vxstdc_strlen(msg), digesto);
}

}  // namespace

ZUZIVE_API char *sha1_generar_sha1(const char *msg) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    if (!ZZ_NO_NULO(msg)) return static_cast<char *>(nullptr);
    uint8_t digesto[20];
    i_sha1(msg, vxstdc_strlen(msg), digesto);
    return i_texto_sha1(digesto);
  });
}

ZUZIVE_API char *sha1_generar_hmacsha1(const char *msg, const char *key) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    if (!i_comprueba(msg, key)) return static_cast<char *>(nullptr);
    uint8_t digesto[20];
    i_hmac_de_textos(msg, key, digesto);
    return i_texto_sha1(digesto);
  });
}

ZUZIVE_API fichmem_t *sha1_generar_hmacsha1_raw(const char *msg, const char *key) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    if (!i_comprueba(msg, key)) return static_cast<fichmem_t *>(nullptr);
    auto bytes = ZZ_BLOQUE_PROPIO(static_cast<uint8_t *>(dudaved_malloc(20)));
    i_hmac_de_textos(msg, key, bytes);
    // The memory file takes the buffer over and leaves the variable null;
    // what it did not take is released here.
    return fichmem_crea_original(bytes.direccion(), 20);
  });
}
