/* zuzive: checked reading.

   f_lc_fread never lets a short read pass silently, but it does not return
   it either: the reports are the only signal. A read that comes back short
   shows the localized read message (element count, element size, file name,
   bytes read, the caller's module and line) and raises it as the internal
   error "zuzive_f_lc_fread_2" with the diagnosis line
     "<message>,     res: <bytes read>, '<reason>', lei: <bytes asked>,
      pos: <position>, lon: <file length>"
   where the reason is "feof", "errno N, doserrno N" or "??". Blocks of
   10 MiB or more are read in pieces of 10 MiB straight into the buffer; a
   short piece ends the read. What was read stays in the buffer.
   The calling module (8-bit) and line only go into the messages. File names
   come from the open-file registry: "(no abierto con zuzive)" for a stream
   the library did not open, whose file length is then also reported as
   unknown. Any thread; a read in pieces is several C-runtime reads, so
   another thread on the same stream interleaves with it. */
#ifndef ZUZIVE_LECTURA_H
#define ZUZIVE_LECTURA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Reads count elements of size bytes into buffer, as described above.
   A null buffer is never read into: it shows the read-to-NULL message,
   raised as "zuzive_f_lc_fread_1" (only in a test run when nothing was to be
   read), then "(buffer) != NULL". A null stream is reported as
   "(stream) != NULL" and nothing is read. Element size 0 with a count above
   0 reads nothing and is reported as a short read. A read interrupted by a
   signal (EINTR) is resumed, not failed; so is that of
   f_lc_fread_sin_error.
   A block of more than SIZE_MAX bytes (size * count beyond it) is refused
   with the failed check "count == 0 || size <= SIZE_MAX / count" and
   nothing is read. */
ZUZIVE_API void f_lc_fread(void *buffer, size_t size, size_t count, FILE *stream, const char *modulo, int linea);

/* The C fread: the number of whole elements read; reports nothing. */
ZUZIVE_API size_t f_lc_fread_sin_error(void *buffer, size_t size, size_t count, FILE *stream);

/* f_lc_fread, then, unless version_datos > version_ascii, the text read is
   converted in place from the OEM code page (CP850) to the ANSI one of the
   data files (Windows-1252): up to its first zero byte, and never beyond the
   size * count bytes of the block. A block f_lc_fread refuses is not
   converted. */
ZUZIVE_API void f_lc_fread_ansi_ascii(void *buffer, size_t size, size_t count, FILE *stream,
                                      uint16_t version_datos, uint16_t version_ascii, const char *modulo,
                                      int linea);

/* For a caller that found a read error itself: shows and raises the read
   error message followed by the stream's file name. No disk check. */
ZUZIVE_API void lc_error_leyendo_fichero(FILE *stream);

/* Repositions the stream where it stands (lc_fseek 0 from SEEK_CUR, so that
   a stream just written can be read; a stream without positions, a FIFO or
   a pipe, is only flushed), then reads a line as fgetws does:
   text in the ANSI code page (UTF-8 here; bytes that are not valid UTF-8
   arrive as U+DC80..U+DCFF, as everywhere in the library) into at most
   count - 1 UTF-16 units and a terminating zero, stopping after a '\n'.
   Returns buffer, or null at end of file with nothing read, on a read error,
   or for count < 1 (count 1 stores only the zero). A character that does not
   fit whole stays in the stream for the next call (on a stream without
   positions, the library keeps it for that stream); with room for one unit
   only (count 2), a character of two units comes a unit per call. Either
   way, consecutive calls give the text back exactly and end with null. An
   interrupted read (EINTR) is resumed. */
ZUZIVE_API char16_t *lc_fgetws(char16_t *buffer, int32_t count, FILE *stream);

ZUZIVE_EXTERN_C_END

#endif
