/* A plain C11 program over the memory files: the header (with its
   generated assembly members) in C, and each kind of call once. */
#include "zz_prueba_c.h"

#include <stdio.h>
#include <string.h>

#include "fichmem.h"
#include "zuzive.h"

static fichmem_t *s_ab;
static fichmem_t *s_cd;
static const fichmem_t *dame_ab(void) { return s_ab; }
static const fichmem_t *dame_cd(void) { return s_cd; }

int main(void) {
  fichmem_t *f = NULL;
  uint32_t pos = 0;
  uint64_t tam = 0;
  char *b64;
  s_ab = fichmem_crea_de_cadena("<a>");
  s_cd = fichmem_crea_de_cadena("v</a>");
  fichmem_registra_atexit_contenido(&s_ab);
  fichmem_registra_atexit_contenido(&s_cd);
  fichmem_genera_contenido2(&f, dame_ab, dame_cd);
  CHECK(f != NULL && f->longitud == 8 && memcmp(f->bitsArchivo, "<a>v</a>", 9) == 0);
  CHECK(fichmem_dame_posicion_buffer_variable(f, "<a>", 3, "</a>", 4, &pos, &tam) == CIERTO);
  CHECK(pos == 3 && tam == 1);
  fichmem_escribe_ulong_en_posicion(f, 1, 0x41424344u);
  CHECK(fichmem_lee_ushort_en_posicion(f, 2) == 0x4243);
  b64 = fichmem_convierte_a_cadena_base64(f);
  CHECK(b64 != NULL && strcmp(b64, "PERDQkEvYT4=") == 0);
  zuzive_libera_texto(&b64);
  fichmem_destruye(&f);
  CHECK(f == NULL);
  puts("c fichmem consumer ok");
  return 0;
}
