/* winfile: the Unicode library's file operations on system file handles,
   and the few kernel file calls around them (size of an open file, one
   whole read, a read-only mapping of a whole file). The opens by wide name
   and the reporting write are the support layer's (winfile_unicode.h);
   here the system's side, which reports nothing.
   A handle is an opaque pointer: null or WINFILE_HANDLE_INVALIDO when
   nothing was opened. Every failing call sets the calling thread's last
   error (base_windows.h). Handles may be used from any thread, one at a time. */
#ifndef ZZ_WINFILE_H
#define ZZ_WINFILE_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

typedef void *winfile_handle;
/* The invalid-handle value (all bits set). */
#define WINFILE_HANDLE_INVALIDO ((winfile_handle)(intptr_t)-1)

/* Writes all n bytes (retrying short writes): CIERTO when every byte was
   written. */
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

#ifdef __cplusplus
#include "ficheros.h"

namespace zuzive::plataforma {

/* How abre_fichero opens. Directories are refused (access denied). The
   reading forms never create, truncate or block on a FIFO.
   - lectura: for reading, denying writers that go through the library for
     as long as it (or a mapping made from it) is open.
   - lectura_compartida: for reading, denying nothing.
   - escritura: for writing, the file created (mode 0666 less the umask) or
     emptied (only once the sharing is granted, and only a regular file).
   - anadido: every write goes to the end of the file, made if missing. */
enum class apertura_fichero { lectura, lectura_compartida, escritura, anadido };
/* Opens the UTF-8 name (any length) with the sharing rule of every open
   made through the library (ficheros.h). The handle, or null with the last
   error set (87 for a null name, 3 for an empty one, 32 when another
   holder's sharing refuses it). *aviso (may be null) as aviso_comparticion
   says. */
winfile_handle abre_fichero(const char *ruta, apertura_fichero como, aviso_comparticion *aviso);

}  // namespace zuzive::plataforma
#endif

#endif
