/* md5: the MD5 digest (RFC 1321) of a text or of a file's whole content.
   Results are 32 lower-case hexadecimal digits, new and owned by the caller,
   who releases them with zuzive_libera_texto. No state between calls; any
   thread may call them. MD5 is no protection against deliberate
   collisions: use it to recognise content, not to authenticate it. */
#ifndef MD5_H
#define MD5_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* MD5 of the bytes of str before its terminating zero. A null str is
   reported as "(str) != NULL" and gives null. */
ZUZIVE_API char *md5_str(const char *str);

ZUZIVE_EXTERN_C_END

#endif
