/* zuzive: closing and region locks.

   A stream opened through the library is closed here: it leaves the
   open-file registry, is flushed and closed, and is gone afterwards whether
   the close succeeded or not. A failed close (the flush that precedes it
   included: data that never reached the file is never a silent success)
   runs the fatal disk check: on a full disk or a network resource the
   process ends with exit code 4 after its message; otherwise the closing
   message followed by the file name is shown and raised. Only the thread
   that holds a stream closes it. */
#ifndef ZUZIVE_CIERRE_H
#define ZUZIVE_CIERRE_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Closes the stream as said above. A null stream is not closed; a stream
   the library did not open is closed all the same (its name in messages is
   "(no abierto con zuzive)", which never leads to the disk messages). */
ZUZIVE_API void lc_fclose(FILE *stream);

/* Closes a stream that should stand at the end of its file: takes its
   position, closes it with lc_fclose, then reads the file's size by name;
   in a test run (environment variable ENPRUEBA set) a size that differs
   from the position is warned about, the warning's text being the file
   name. Never warns outside a test run. */
ZUZIVE_API void lc_fclose_al_final(FILE *stream);

/* Closes, as lc_fclose does, every stream that the calling thread opened
   while a trappable-read context was open (zuzive_set_lecturas_trapables);
   other threads' streams stay open. Called with no context open it reports
   "s_en_contexto_trapable > 0" and closes them all the same. Holds the
   library mutex throughout. */
ZUZIVE_API void zuzive_cierra_ficheros_abierto_en_contexto_trapable(void);

/* Locks nbytes bytes of the stream's file (0 is taken as 1) from offset,
   counted from origin (SEEK_SET, SEEK_CUR or SEEK_END), against every other
   open of the file, in this process or another. Never waits: 1 when locked,
   0 when another open holds a byte of the range (or the lock is refused).
   The lock is advisory: it stops those who ask for locks, not plain reads
   and writes. It lasts until the range is unlocked or the stream closed.
   Afterwards the stream stands at the start of the range (its buffer
   flushed by the seek) and its descriptor where the seek left it. A null
   stream is reported and gives 0. Not with another thread on the same
   stream meanwhile. */
ZUZIVE_API int lc_bloquea_zona_fichero(FILE *fichero, int64_t offset, int origin, int32_t nbytes);
/* Unlocks the range the same way; 1 on success (also where nothing was
   locked), 0 on failure. */
ZUZIVE_API int lc_desbloquea_zona_fichero(FILE *fichero, int64_t offset, int origin, int32_t nbytes);

ZUZIVE_EXTERN_C_END

#endif
