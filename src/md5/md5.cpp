// md5_str and md5_fichero: the MD5 engine applied to a text or to a file
// read through the checked file layer, the digest given as hexadecimal.
#define ZUZIVE_MODULO ZZ_MODULO_MD5
#include "md5.h"

#include "comun/marco.h"
#include "flujos.h"
#include "md5/md5_nucleo.h"
#include "rovezer.h"
#include "vezurev.h"
#include "videruzorado.h"
#include "zuzive.h"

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

ZUZIVE_API char *md5_fichero(const char *ruta_fichero) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    if (!ZZ_NO_NULO(ruta_fichero)) return static_cast<char *>(nullptr);
    // Only an existing file is opened: the checked opening would otherwise
    // wait and prompt for a name that is not there.
    if (cdir_existe_fichero(ruta_fichero) != CIERTO) return static_cast<char *>(nullptr);
    FILE *f = f_lc_fopen(ruta_fichero, "rb", ZUZIVE_MODULO, __LINE__);
    if (f == nullptr) return static_cast<char *>(nullptr);
    // Only a regular file has a content to digest: a FIFO or a device would
    // give whatever comes through it, or wait for it without end.
    if (!zuzive::plataforma::es_fichero_regular(f)) {
      error_interno_msg_u(u"GetFileType(fichero) == FILE_TYPE_DISK", ZUZIVE_MODULO, __LINE__, ZZ_ANCHO(ruta_fichero),
                          FALSO);
      lc_fclose(f);
      return static_cast<char *>(nullptr);
    }
    uint8_t *buffer = static_cast<uint8_t *>(dudaved_malloc(1024));
    ContextoMd5 c;
    i_md5_inicia(c);
    // A read error ends the input where it happened, as the end of the file does.
    size_t n;
    while ((n = f_lc_fread_sin_error(buffer, 1, 1024, f)) != 0) i_md5_actualiza(c, buffer, n);
    i_md5_termina(c);
    dudaved_free_pp(&buffer, 1024);
    lc_fclose(f);
    return i_texto_md5(c.digesto);
  });
}
