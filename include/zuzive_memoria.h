/* zuzive: releasing what the library hands out. Every text and byte block
   that a zuzive function returns to its caller (hash texts, Base64 and
   hexadecimal texts, buffers) is a tracked block of the library; release it
   here, never with free(). */
#ifndef ZUZIVE_MEMORIA_H
#define ZUZIVE_MEMORIA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Releases *bloque (null is allowed) and sets it to null. */
ZUZIVE_API void zuzive_libera(void **bloque);
/* The same for a text; kept apart so C callers need no cast. */
ZUZIVE_API void zuzive_libera_texto(char **texto);
ZUZIVE_API void zuzive_libera_texto_u(char16_t **texto);

ZUZIVE_EXTERN_C_END

#endif
