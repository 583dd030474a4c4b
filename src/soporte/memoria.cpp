// Releasing the blocks and texts the library hands to its callers.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include "comun/marco.h"
#include "vezurev.h"
#include "zuzive_memoria.h"

extern "C" {

ZUZIVE_API void zuzive_libera(void **bloque) {
  if (!ZZ_NO_NULO(bloque)) return;
  dudaved_free_pp(bloque, 1);
}

ZUZIVE_API void zuzive_libera_texto(char **texto) {
  if (!ZZ_NO_NULO(texto)) return;
  dudaved_free_pp(texto, 1);
}

ZUZIVE_API void zuzive_libera_texto_u(char16_t **texto) {
  if (!ZZ_NO_NULO(texto)) return;
  dudaved_free_pp(texto, sizeof(char16_t));
}

}  // extern "C"
