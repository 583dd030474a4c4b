/* zuzive: positioning, sizes and truncation.

   Three strengths, told apart by their names:
   - zuzive_fseek_i64, zuzive_ftell_i64, the cdir_longitud* queries without
     _seguro_u, cdir_longitud_fichero_puntero, cdir_cambia_longitud_fichero
     and cdir_cambia_longitud_fichero64 raise an internal error (through the
     diagnostics library) when the operation fails, and go on;
   - lc_fseek and lc_ftell, the user-facing 32-bit pair, show a localized
     message; a failed lc_fseek first runs the fatal disk check: on a full
     disk or a network resource the process ends with exit code 4;
   - the quiet ones (cio_telli64, lc_fseek_sin_error, the _seguro_u queries,
     cdir_cambia_longitud_fichero_con_comprobacion, lc_tamanyo_fichero*)
     report nothing but a bad argument and answer with what the operation
     gave.
   Every function but lc_tamanyo_fichero_por_nombre (which reports nothing)
   reports a null pointer argument and then returns at once (-1 for a
   position or a length, 0 for a size, FALSO, or nothing); lc_fseek then
   also shows its message for "(fichero NULL)".
   Positions and 64-bit sizes are signed 64-bit. A size by name is read from
   the file system (links followed), not from an open stream; a size by
   stream is that of its descriptor, so bytes still in the stream's buffer
   do not count. No lock and no state: any thread, on its own streams. */
#ifndef ZUZIVE_POSICION_H
#define ZUZIVE_POSICION_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Moves the stream; origin is SEEK_SET, SEEK_CUR or SEEK_END. Another origin
   raises "origin == SEEK_CUR || origin == SEEK_SET || origin == SEEK_END"
   and the seek is still tried; a failed seek raises "res == 0". */
ZUZIVE_API void zuzive_fseek_i64(FILE *stream, int64_t offset, int origin);
/* The stream's position; -1 (raised as "res != -1L") on failure. */
ZUZIVE_API int64_t zuzive_ftell_i64(FILE *stream);
/* The stream's position, or -1 on failure, without a report. */
ZUZIVE_API int64_t cio_telli64(FILE *file);

/* fseek with a 32-bit offset. On failure: the fatal disk check on the
   stream's file name (exit code 4 after the full-disk or network message),
   else the positioning message with the offset, the origin and the name,
   shown and raised as "zuzive_lc_fseek". Positions beyond 2 GiB - 1 need
   zuzive_fseek_i64. */
ZUZIVE_API void lc_fseek(FILE *stream, int32_t offset, int origin);
/* The C fseek: 0 on success, else nonzero; no report. Pending output is
   flushed first; when that flush fails the answer is -1 without seeking,
   and the lost write is kept for the stream: lc_fclose reports it (and
   ends the process on a full disk). lc_fseek, zuzive_fseek_i64 and the
   region locks flush first too, and treat a failed flush as a failed write
   (fatal disk check, else the write message). A seek that fails on a file
   system without blocks (/proc, /sys) is never taken for a full disk. */
ZUZIVE_API int lc_fseek_sin_error(FILE *stream, int32_t offset, int origin);
/* The position as a signed 32-bit number. A position beyond 2 GiB - 1 (or a
   failure) gives -1 and shows the position message followed by the file
   name; no disk check. */
ZUZIVE_API int32_t lc_ftell(FILE *stream);

/* Size of the named file, unsigned 32-bit. A file that cannot be looked at
   raises "res != 0" with "name, system reason" and gives 0; a file of 4 GiB
   or more raises "atributos.nFileSizeHigh == 0" with the name and gives the
   low 32 bits of its size. */
ZUZIVE_API uint32_t cdir_longitud_fichero(const char *nombre);
ZUZIVE_API uint32_t cdir_longitud_fichero_u(const char16_t *nombre);
/* Size of the named file, 64-bit; "res != 0" with the name and 0 on failure. */
ZUZIVE_API int64_t cdir_longitud64_fichero_u(const char16_t *nombre);
/* Quiet: CIERTO with *tamanyo = the low 32 bits of the size, or FALSO with
   *tamanyo = 0. */
ZUZIVE_API int16_t cdir_longitud_fichero_seguro_u(const char16_t *nombre, uint32_t *tamanyo);
/* Quiet: CIERTO with *tamanyo = the size (and *texto_error = null when
   texto_error is given), or FALSO with *tamanyo = 0 and, when texto_error is
   given, a new text "GetLastError(): %x" (the system error code in
   hexadecimal, 2 for a missing file) that the caller releases. */
ZUZIVE_API int16_t cdir_longitud64_fichero_seguro_u(const char16_t *nombre, int64_t *tamanyo,
                                                    char16_t **texto_error);
/* Size of the stream's file (its descriptor); a negative answer raises
   "longitud >= 0L" and is returned unchanged. */
ZUZIVE_API int64_t cdir_longitud_fichero_puntero(FILE *fich);

/* Cuts the stream's file to nueva_longitud bytes, or extends it with zero
   bytes; a negative length raises "nueva_longitud >= 0", a failure
   "res_chsize==0". None of the three flushes the stream: flush what was
   written through it first. The stream's position is not moved. */
ZUZIVE_API void cdir_cambia_longitud_fichero(FILE *pfichero, int32_t nueva_longitud);
ZUZIVE_API void cdir_cambia_longitud_fichero64(FILE *pfichero, int64_t nueva_longitud);
/* The same without the failure report: 0 on success, -1 on failure. */
ZUZIVE_API int cdir_cambia_longitud_fichero_con_comprobacion(FILE *pfichero, int32_t nueva_longitud);

/* Size of the stream's file as a double; -1 on failure, no report. */
ZUZIVE_API double lc_tamanyo_fichero(FILE *fichero);
/* Size of the named file as a double, read through a stream opened for
   reading that lets others read but not write (sharing mode 32); 0 when it
   cannot be opened, for instance while another holder writes it through
   this library. Reports nothing. What is not a regular file (a FIFO, a
   device) gives 0, and opening it never waits. */
ZUZIVE_API double lc_tamanyo_fichero_por_nombre(const char16_t *nombre);

ZUZIVE_EXTERN_C_END

#endif
