/* The checked file layer from plain C11 through the shared library: open,
   write, position, size, lock, read and close one temporary file. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zuzive.h"

static int s_informes = 0;
static void sumidero(const zuzive_informe *inf, void *ctx) {
  (void)ctx;
  (void)inf;
  ++s_informes;
}

#define CHECK(c)                                                      \
  do {                                                                \
    if (!(c)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #c); \
      return 1;                                                       \
    }                                                                 \
  } while (0)

int main(void) {
  char ruta[] = "/tmp/zuzive-c-ficheros-XXXXXX";
  char leido[6] = {0};
  FILE *f;
  int fd = mkstemp(ruta);
  CHECK(fd >= 0);
  close(fd);
  zuzive_pon_sumidero(sumidero, NULL);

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
  CHECK(s_informes == 0);

  remove(ruta);
  zuzive_pon_sumidero(NULL, NULL);
  puts("c file layer ok");
  return 0;
}
