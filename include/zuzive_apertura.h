/* zuzive: opening files. */
#ifndef ZUZIVE_APERTURA_H
#define ZUZIVE_APERTURA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

ZUZIVE_EXTERN_C_END

#endif
