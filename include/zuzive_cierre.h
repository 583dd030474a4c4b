/* zuzive: closing and region locks. */
#ifndef ZUZIVE_CIERRE_H
#define ZUZIVE_CIERRE_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

ZUZIVE_EXTERN_C_END

#endif
