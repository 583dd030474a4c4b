// md5_str and md5_fichero: the MD5 engine applied to a text or to a file
// read through the checked file layer, the digest given as hexadecimal.
#define ZUZIVE_MODULO ZZ_MODULO_MD5
#include "md5.h"

#include "comun/marco.h"
#include "md5/md5_nucleo.h"
#include "videruzorado.h"

using namespace zuzive::detail;

namespace {

char *i_texto_md5(const uint8_t digesto[16]) {
  return vizirovodi_nousar_buffer_a_cadena_hexadecimal(digesto, 16, ZUZIVE_MODULO, __LINE__);
}

}  // namespace

ZUZIVE_API char *md5_str(const char *str) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    if (!ZZ_NO_NULO(str)) return static_cast<char *>(nullptr);
    uint8_t digesto[16];
    i_md5(str, vxstdc_strlen(str), digesto);
    return i_texto_md5(digesto);
  });
}
