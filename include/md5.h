/* md5: the MD5 digest (RFC 1321) of a text or of a file's whole content.
   Results are 32 lower-case hexadecimal digits, new and owned by the caller,
   who releases them with zuzive_libera_texto. No state between calls; any
   thread may call them. MD5 is no protection against deliberate
   collisions: use it to recognise content, not to authenticate it. */
#ifndef ZUZIVE_MD5_H
#define ZUZIVE_MD5_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* MD5 of the bytes of str before its terminating zero. A null str is
   reported as "(str) != NULL" and gives null. */
ZUZIVE_API char *md5_str(const char *str);

/* MD5 of the whole content of the file named ruta_fichero (8-bit, the
   system's code page), read through the checked file layer: the stream is
   entered in the open-file registry while it is read and closed before the
   call returns. Null when the name is not an existing file (nothing is
   opened then, nothing reported). A file that exists but cannot be opened
   goes through the opening's retries and prompts. A read failure ends the
   input there: the digest is that of the bytes read up to it. What is not a
   regular file (a FIFO, a device) is reported as
   "GetFileType(fichero) == FILE_TYPE_DISK" with the name and gives null,
   without waiting for the other end of a FIFO. A null
   ruta_fichero is reported as "(ruta_fichero) != NULL" and gives null. */
ZUZIVE_API char *md5_fichero(const char *ruta_fichero);

ZUZIVE_EXTERN_C_END

#endif
