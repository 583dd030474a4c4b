/* A plain C11 program that includes every public header and calls into
   each family through the shared library. */
#include "zz_prueba_c.h"

#include <stdio.h>
#include <string.h>

#include "fichmem.h"
#include "fichmem_part.h"
#include "md5.h"
#include "multiinst.h"
#include "safemutex.h"
#include "sha1.h"
#include "vxcompartida.h"
#include "vxhash.h"
#include "vxmutex.h"
#include "vxmutexrw.h"
#include "zuzive.h"

/* Drives the library from C in one straight run and ends with 0 when its checks hold. The report
   handler installed first feeds zz_errores_internos, so the order of calls matters: the count must
   be 0 after the file calls, becomes 1 with the deliberate bad release, and must still be 1 at the
   end. */
int main(void) {
  zuzive_pon_sumidero(zz_cuenta_informes, NULL);
  zuzive_pon_idioma(8);

  FILE *f = tmpfile();
  CHECK(f != NULL);
  CHECK(f_lc_setvbuf(f) == 0);
  /* The byte -1 comes back as 255, its unsigned value, so it cannot be confused with EOF. */
  CHECK(f_lc_fputc((int8_t)-1, f) == 255);
  f_lc_rewind(f);
  CHECK(f_lc_fgetc(f) == 255);
  f_lc_ungetc(EOF, f);
  CHECK(zz_errores_internos == 0);
  fclose(f);

  zuzive_libera(NULL);
  CHECK(zz_errores_internos == 1);

  CHECK(lc_disco_libre(0) >= 0.0);

  {
    /* one call into each family the other C consumers leave out */
    vxmutex_t *m = vxmutex_crea_u(u"consumidor_c");
    CHECK(m != NULL);
    vxmutex_entra(m);
    vxmutex_sal(m);
    vxmutex_destruye(&m);
    CHECK(m == NULL);

    fichmem_t *fm = fichmem_crea("0123456789", 10);
    fichmem_part_cambia_tamanyo_bloque(4);
    fichmem_part_t *p = fichmem_part_crea(&fm);
    CHECK(fm == NULL && p != NULL);
    /* Ten bytes in blocks of 4 make parts of 4, 4 and 2. */
    CHECK(fichmem_part_dame_numero_partes(p) == 3);
    fichmem_part_destruye(&p);
    fichmem_part_cambia_tamanyo_bloque(262144);

    char *h = md5_str("abc");
    CHECK(h != NULL && strcmp(h, "900150983cd24fb0d6963f7d28e17f72") == 0);
    zuzive_libera_texto(&h);
  }
  CHECK(zz_errores_internos == 1);

  zuzive_pon_sumidero(NULL, NULL);
  zuzive_pon_idioma(-1);
  puts("c consumer ok");
  return 0;
}
