/* The checked file layer from plain C11 through the shared library: open,
   write, position, size, lock, read and close one temporary file. */
#include "zz_prueba_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zuzive.h"

int main(void) {
  char ruta[4200];
  char leido[6] = {0};
  FILE *f;
  const char *dir = zz_crea_dir_temporal();
  CHECK(dir != NULL);
  snprintf(ruta, sizeof ruta, "%s/ficheros.bin", dir);
  zuzive_pon_sumidero(zz_cuenta_informes, NULL);

  f = f_lc_fopen(ruta, "wb+", "c (ZUZIVE.DLL)", __LINE__);
  CHECK(f != NULL);
  f_lc_fwrite("hola c", 1, 6, f, "c (ZUZIVE.DLL)", __LINE__);
  CHECK(lc_ftell(f) == 6);
  CHECK(zuzive_ftell_i64(f) == 6);
  CHECK(lc_bloquea_zona_fichero(f, 0, SEEK_SET, 6) == 1);
  CHECK(cio_telli64(f) == 0);
  CHECK(lc_desbloquea_zona_fichero(f, 0, SEEK_SET, 6) == 1);
  f_lc_fread(leido, 1, 5, f, "c (ZUZIVE.DLL)", __LINE__);
  CHECK(memcmp(leido, "hola ", 5) == 0);
  CHECK(cdir_longitud_fichero_puntero(f) == 6);
  lc_fclose(f);
  CHECK(cdir_longitud_fichero(ruta) == 6);
  CHECK(zz_informes == 0);

  remove(ruta);
  zuzive_pon_sumidero(NULL, NULL);
  puts("c file layer ok");
  return 0;
}
