/* zuzive: checked writing. */
#ifndef ZUZIVE_ESCRITURA_H
#define ZUZIVE_ESCRITURA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

ZUZIVE_EXTERN_C_END

#endif
