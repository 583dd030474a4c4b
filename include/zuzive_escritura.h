/* zuzive: checked writing.

   f_lc_fwrite does not return a failure: when fewer bytes than asked for
   reach the stream, it first runs the fatal disk check on the stream's file
   name (on a full disk, a quota used up or a network resource the process
   ends with exit code 4 after its message), then shows the localized write
   message (element count, element size, file name, the caller's module and
   line) and raises it as the internal error "zuzive_f_lc_fwrite_2".
   A stream the library did not open is named "(no abierto con zuzive)" and
   never leads to the disk messages. Blocks of 10 MiB or more go out in
   pieces of 10 MiB straight from the buffer, every piece even after a short
   one; the failure is judged on the sum. Bytes that stay in the stream's
   buffer count as written: a full disk may show only at the flush or the
   close (lc_fclose checks it). Any thread; a write in pieces is several
   C-runtime writes, so another thread on the same stream interleaves. */
#ifndef ZUZIVE_ESCRITURA_H
#define ZUZIVE_ESCRITURA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Writes count elements of size bytes from buffer, as described above.
   A null buffer is never written from: it shows the write-from-NULL
   message, raised as "zuzive_f_lc_fwrite_1" (only in a test run when nothing
   was to be written), then "(buffer) != NULL". A null stream is reported as
   "(stream) != NULL" and nothing is written. A write interrupted by a
   signal (EINTR) is resumed, not failed; so is that of
   f_lc_fwrite_sin_errores.
   A block of more than SIZE_MAX bytes (size * count beyond it) is refused
   with the failed check "count == 0 || size <= SIZE_MAX / count" and
   nothing is written. */
ZUZIVE_API void f_lc_fwrite(const void *buffer, size_t size, size_t count, FILE *stream, const char *modulo,
                            int linea);

/* The C fwrite: the number of whole elements written; reports nothing. */
ZUZIVE_API size_t f_lc_fwrite_sin_errores(const void *buffer, size_t size, size_t count, FILE *stream);

/* For a caller that found a write error itself: the fatal disk check on the
   stream's file name, then the write error message followed by the name,
   shown and raised. */
ZUZIVE_API void lc_error_escribiendo_fichero(FILE *stream);

ZUZIVE_EXTERN_C_END

#endif
