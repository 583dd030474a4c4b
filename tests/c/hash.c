/* The hashing headers from plain C11: one call into each family through the
   shared library. */
#include "zz_prueba_c.h"

#include <stdio.h>
#include <string.h>

#include "md5.h"
#include "sha1.h"
#include "vxhash.h"
#include "zuzive.h"

/* Checks each hashing header against fixed results for short inputs. Texts returned by the library
   belong to the caller, who gives them back through zuzive_libera_texto, which also clears the
   pointer. */
int main(void) {
  char *t;
  CHECK(vxhash_calcula_crc32("abc", 3) == 294u);
  CHECK(vxhash_calcula_murmurOAAT64("abc", 3) == 0x02F4FE7691C76395ull);
  t = vxhash_sha256("abc");
  CHECK(t != NULL && strcmp(t, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") == 0);
  zuzive_libera_texto(&t);
  CHECK(t == NULL);
  t = md5_str("abc");
  CHECK(t != NULL && strcmp(t, "900150983cd24fb0d6963f7d28e17f72") == 0);
  zuzive_libera_texto(&t);
  /* A file that cannot be opened gives NULL, not the digest of empty content. */
  CHECK(md5_fichero("/nonexistent/zuzive-hash-test") == NULL);
  t = sha1_generar_hmacsha1("what do ya want for nothing?", "Jefe");
  CHECK(t != NULL && strcmp(t, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79") == 0);
  zuzive_libera_texto(&t);
  {
    fichmem_t *f = sha1_generar_hmacsha1_raw("what do ya want for nothing?", "Jefe");
    /* The raw form holds the 20 bytes themselves: 0xef and 0x79 are the first and last pairs of
       the text above. */
    CHECK(f != NULL && f->longitud == 20 && f->bitsArchivo[0] == 0xef && f->bitsArchivo[19] == 0x79);
    fichmem_destruye(&f);
    CHECK(f == NULL);
  }
  puts("c hash consumer ok");
  return 0;
}
