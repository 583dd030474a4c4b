/* zuzive: checked reading. */
#ifndef ZUZIVE_LECTURA_H
#define ZUZIVE_LECTURA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

ZUZIVE_EXTERN_C_END

#endif
