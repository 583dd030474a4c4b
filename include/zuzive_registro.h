/* zuzive: the open-file registry and the start-up call. */
#ifndef ZUZIVE_REGISTRO_H
#define ZUZIVE_REGISTRO_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

ZUZIVE_EXTERN_C_END

#endif
