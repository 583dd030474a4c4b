/* env: environment queries. */
#ifndef ZZ_ENV_H
#define ZZ_ENV_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* CIERTO when "ENPRUEBA" is set and not empty; read at each call. */
int16_t env_esta_definido_ENPRUEBA(void);

ZUZIVE_EXTERN_C_END

#endif
