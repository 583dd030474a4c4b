/* zuzive: the stdio pass-throughs. Each calls the standard C function of
   the same meaning and returns its result unchanged; none looks at the
   open-file registry or reports anything, except f_lc_ungetc and the calls
   that flush on their way (f_lc_fflushall, f_lc_fsetpos, f_lc_rewind,
   f_lc_setvbuf), which never let a failed flush pass for written. */
#ifndef ZUZIVE_PASO_H
#define ZUZIVE_PASO_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

ZUZIVE_API int f_getc_sin_error(FILE *stream);              /* fgetc */
ZUZIVE_API int f_lc_fgetc(FILE *stream);                    /* getc */
ZUZIVE_API int f_lc_feof(FILE *stream);
ZUZIVE_API int f_lc_ferror(FILE *stream);
ZUZIVE_API int f_lc_fflush(FILE *stream);
/* Flushes every output stream of the process: first the library's own, one
   by one, where a failed flush is a failed write (fatal disk check, else the
   write message with the file name); then all the others (fflush(NULL)),
   where a failure is reported under "(no abierto con zuzive)". Returns the
   number of streams open in the process (stdin, stdout and stderr
   included), counted under the C library's lock. Safe on any thread. */
ZUZIVE_API int f_lc_fflushall(void);
ZUZIVE_API int f_lc_fgetpos(FILE *stream, fpos_t *pos);
/* Pending output is flushed first; when that flush fails the answer is -1,
   nothing moves and the lost write is kept for lc_fclose to report. */
ZUZIVE_API int f_lc_fsetpos(FILE *stream, fpos_t *pos);
ZUZIVE_API char *f_lc_fgets(char *buffer, int32_t capacidad, FILE *stream);
/* The character is widened with its sign: -1 writes the byte 0xFF and
   returns 255. */
ZUZIVE_API int f_lc_fputc(int8_t c, FILE *stream);
/* Pending output is flushed first; a failed flush is reported as a failed
   write (fatal disk check, else the write message), then the stream is
   rewound all the same. */
ZUZIVE_API void f_lc_rewind(FILE *stream);
/* Makes the stream unbuffered. Pending output is flushed first; when that
   flush fails the answer is EOF, the buffering stays and the lost write is
   kept for lc_fclose to report. */
ZUZIVE_API int f_lc_setvbuf(FILE *stream);
/* Pushes c back; reports "resp == c" when ungetc answers otherwise (so EOF
   itself reports nothing). */
ZUZIVE_API void f_lc_ungetc(int c, FILE *stream);

ZUZIVE_EXTERN_C_END

#endif
