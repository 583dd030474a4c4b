/* winfile: the Unicode library's file operations on system file handles,
   and the few kernel file calls around them (size of an open file, one
   whole read, a read-only mapping of a whole file). Met over POSIX
   descriptors; names are UTF-16, given to the system as UTF-8.
   A handle is an opaque pointer: null or WINFILE_HANDLE_INVALIDO when
   nothing was opened. Every failing call sets the calling thread's last
   error (winbase.h). Handles may be used from any thread, one at a time. */
#ifndef ZZ_WINFILE_H
#define ZZ_WINFILE_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

typedef void *winfile_handle;
/* The invalid-handle value (all bits set). */
#define WINFILE_HANDLE_INVALIDO ((winfile_handle)(intptr_t)-1)

/* Opening. Directories are refused (access denied). The reading forms never
   create, truncate or block on a FIFO.
   - lectura: for reading, denying writers that go through the library for
     as long as it (or a mapping made from it) is open; null when the file
     cannot be opened.
   - lectura_compartida: for reading, denying nothing; null on failure.
   - escritura: for writing, the file created (mode 0666 less the umask) or
     emptied; WINFILE_HANDLE_INVALIDO on failure, reported with the name and
     the system's text.
   - escritura_seguro: the same, reporting nothing.
   - append_escritura_seguro: every write goes to the end of the file, made
     if missing; nothing is reported; WINFILE_HANDLE_INVALIDO on failure. */
winfile_handle winfile_abre_fichero_lectura(const char16_t *nombre);
winfile_handle winfile_abre_fichero_lectura_compartida(const char16_t *nombre);
winfile_handle winfile_abre_fichero_escritura(const char16_t *nombre);
winfile_handle winfile_abre_fichero_escritura_seguro(const char16_t *nombre);
winfile_handle winfile_abre_fichero_append_escritura_seguro(const char16_t *nombre);

/* Writes all n bytes (retrying short writes). The plain form reports a
   failure with the file name; the _seguro form reports nothing and answers
   CIERTO when every byte was written. */
void winfile_graba_buffer(winfile_handle fichero, const char16_t *nombre, const void *bytes, uint32_t n);
int16_t winfile_graba_buffer_seguro(winfile_handle fichero, const void *bytes, uint32_t n);

/* Closes the handle (null and the invalid value are ignored) and sets the
   variable to null. */
void winfile_cierra_fichero(winfile_handle *fichero);

/* Size of an open file: CIERTO and *tam, or FALSO. The 32-bit form gives the
   low 32 bits, 0xFFFFFFFF on failure. */
int16_t winfile_dame_tamanyo_ex(winfile_handle fichero, uint64_t *tam);
uint32_t winfile_dame_tamanyo(winfile_handle fichero);

/* One synchronous read of n bytes from the current position, retrying
   until n bytes or the end of the file: CIERTO with the count in *leidos,
   FALSO on an error. */
int16_t winfile_lee(winfile_handle fichero, void *buffer, uint32_t n, uint32_t *leidos);

/* Read-only mapping of the first tam bytes of a regular file opened for
   reading: tam > 0 and not beyond the size last seen on the handle (at its
   opening or its last size query). The mapping keeps the open file (and
   the sharing marks that the reading handle took) until it is closed, also
   after the file handle is closed. Null on failure. */
winfile_handle winfile_crea_mapeo_lectura(winfile_handle fichero, uint64_t tam);
/* The view of the whole mapping (one per mapping), read-only; null on
   failure. Pages are brought in as they are read. */
const void *winfile_mapea_vista_lectura(winfile_handle mapeo);
/* Unmaps the mapping's view; CIERTO when it was the mapping's view. */
int16_t winfile_desmapea_vista(winfile_handle mapeo, const void *vista);
/* Closes the mapping (unmapping a view still mapped) and sets the variable
   to null. */
void winfile_cierra_mapeo(winfile_handle *mapeo);

ZUZIVE_EXTERN_C_END

#endif
