/* A plain C11 program that includes every public header and calls into
   each family through the shared library. */
#include <stdio.h>
#include <string.h>

#include "zuzive.h"

static int s_informes = 0;
static void sumidero(const zuzive_informe *inf, void *ctx) {
  (void)ctx;
  if (inf->tipo == ZUZIVE_INFORME_ERROR_INTERNO) ++s_informes;
}

#define CHECK(c)                                              \
  do {                                                        \
    if (!(c)) {                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #c); \
      return 1;                                               \
    }                                                         \
  } while (0)

int main(void) {
  zuzive_pon_sumidero(sumidero, NULL);
  zuzive_pon_idioma(8);

  FILE *f = tmpfile();
  CHECK(f != NULL);
  CHECK(f_lc_setvbuf(f) == 0);
  CHECK(f_lc_fputc((int8_t)-1, f) == 255);
  f_lc_rewind(f);
  CHECK(f_lc_fgetc(f) == 255);
  f_lc_ungetc(EOF, f);
  CHECK(s_informes == 0);
  fclose(f);

  zuzive_libera(NULL);
  CHECK(s_informes == 1);

  CHECK(lc_disco_libre(0) >= 0.0);

  zuzive_pon_sumidero(NULL, NULL);
  zuzive_pon_idioma(-1);
  puts("c consumer ok");
  return 0;
}
