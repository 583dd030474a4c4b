/* zuzive: disk diagnosis and free space. */
#ifndef ZUZIVE_DISCO_H
#define ZUZIVE_DISCO_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

ZUZIVE_EXTERN_C_END

#endif
