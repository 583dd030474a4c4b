/* The language slot (0..40) that messages are shown in: the one set with
   zuzive_pon_idioma, else on Linux the one the environment names (LANGUAGE,
   LC_ALL, LC_MESSAGES, LANG, first set and not empty), on Windows the one of
   the user's interface language (GetUserDefaultUILanguage). */
#ifndef ZZ_IDIOMA_H
#define ZZ_IDIOMA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

int idioma_ranura_actual(void);
/* The slot for a locale name such as "pt_BR.UTF-8" (English, 8, when
   unknown). Only language and territory count (codeset and modifier never
   do); a bare language takes its main slot ("es" 0, "pt" 3); in a list
   ("es:en") the first language that has a slot counts. */
int idioma_ranura_de_locale(const char *locale);
/* The slot for a Windows language identifier (primary language and
   sublanguage): the slot of the locale name of the same language and
   territory ("es" for Spanish neutral, "es_ES" for Spanish of Spain, "pt_BR"
   for Portuguese of Brazil), English (8) for a language without a slot. */
int idioma_ranura_de_langid(uint16_t langid);

ZUZIVE_EXTERN_C_END

#endif
