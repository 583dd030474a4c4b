/* zuzive: the message catalogue as an application may show it. The library
   reports file errors with thirteen catalogue messages, ids 53986 to 53998,
   each worded in the language slots 0 to 40 (zuzive_pon_idioma). */
#ifndef ZUZIVE_MENSAJES_H
#define ZUZIVE_MENSAJES_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* The text of catalogue message id in the current language slot, with its
   %s, %d and %c left for the caller to fill in; a constant text that is not
   to be released. Null for an id outside the catalogue. Any thread may call. */
ZUZIVE_API const char16_t *zuzive_mensaje_u(int32_t id);

/* The language slot of a locale or language name ("de", "pt_BR",
   "fr_FR.UTF-8", "C"); for a null name, the slot messages are shown in now.
   -1 for a name the catalogue has no language for. Any thread may call. */
ZUZIVE_API int zuzive_ranura_idioma(const char *nombre);

ZUZIVE_EXTERN_C_END

#endif
