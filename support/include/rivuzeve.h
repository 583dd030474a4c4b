/* rivuzeve: checked numeric conversions. A value that does not fit is
   reported and saturated. */
#ifndef RIVUZEVE_H
#define RIVUZEVE_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

uint32_t cambtipo_size_t_a_unsigned_long(size_t valor);
uint32_t cambtipo_int64_a_unsigned_long(int64_t valor);
int64_t cambtipo_unsigned_int64_a_int64(uint64_t valor);

ZUZIVE_EXTERN_C_END

#endif
