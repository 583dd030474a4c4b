/* zuzive: positioning, sizes and truncation. */
#ifndef ZUZIVE_POSICION_H
#define ZUZIVE_POSICION_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

ZUZIVE_EXTERN_C_END

#endif
