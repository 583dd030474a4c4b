// The stdio pass-throughs: the standard calls under the library's names.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include "comun/marco.h"
#include "videruzorado.h"
#include "zuzive_paso.h"

extern "C" {

ZUZIVE_API int f_getc_sin_error(FILE *stream) { return vxstdc_fgetc(stream); }
ZUZIVE_API int f_lc_fgetc(FILE *stream) { return vxstdc_getc(stream); }
ZUZIVE_API int f_lc_feof(FILE *stream) { return vxstdc_feof(stream); }
ZUZIVE_API int f_lc_ferror(FILE *stream) { return vxstdc_ferror(stream); }
ZUZIVE_API int f_lc_fflush(FILE *stream) { return vxstdc_fflush(stream); }
ZUZIVE_API int f_lc_fflushall(void) { return vxstdc__flushall(); }
ZUZIVE_API int f_lc_fgetpos(FILE *stream, fpos_t *pos) { return vxstdc_fgetpos(stream, pos); }
ZUZIVE_API int f_lc_fsetpos(FILE *stream, fpos_t *pos) { return vxstdc_fsetpos(stream, pos); }
ZUZIVE_API char *f_lc_fgets(char *buffer, int32_t capacidad, FILE *stream) {
  return vxstdc_fgets(buffer, capacidad, stream);
}
ZUZIVE_API int f_lc_fputc(int8_t c, FILE *stream) { return vxstdc_fputc(static_cast<int>(c), stream); }
ZUZIVE_API void f_lc_rewind(FILE *stream) { vxstdc_rewind(stream); }
ZUZIVE_API int f_lc_setvbuf(FILE *stream) { return vxstdc_setvbuf(stream, nullptr, _IONBF, 0); }

ZUZIVE_API void f_lc_ungetc(int c, FILE *stream) {
  int resp = vxstdc_ungetc(c, stream);
  ZZ_COMPRUEBA(resp == c);
}

}  // extern "C"
