/* winfile by wide name: the Unicode library's opens of system file handles
   and its reporting write. Names are UTF-16, given to the system as UTF-8
   (lossless, see unicode.h). The handles are those of winfile.h, which
   this header includes. */
#ifndef ZZ_WINFILE_UNICODE_H
#define ZZ_WINFILE_UNICODE_H

#include "winfile.h"

ZUZIVE_EXTERN_C_BEGIN

/* Opening, with the sharing rule of every open made through the library
   (vxlongpath.h). Directories are refused (access denied). The reading
   forms never create, truncate or block on a FIFO.
   - lectura: for reading, denying writers that go through the library for
     as long as it (or a mapping made from it) is open; null when the file
     cannot be opened.
   - lectura_compartida: for reading, denying nothing; null on failure.
   - escritura: for writing, the file created (mode 0666 less the umask) or
     emptied; WINFILE_HANDLE_INVALIDO on failure, reported with the name and
     the system's text.
   - escritura_seguro: the same, reporting nothing.
   - append_escritura_seguro: every write goes to the end of the file, made
     if missing; nothing is reported; WINFILE_HANDLE_INVALIDO on failure.
   An open that could not be checked against other processes is reported
   once in the process (see vxlongpath.h). */
winfile_handle winfile_abre_fichero_lectura(const char16_t *nombre);
winfile_handle winfile_abre_fichero_lectura_compartida(const char16_t *nombre);
winfile_handle winfile_abre_fichero_escritura(const char16_t *nombre);
winfile_handle winfile_abre_fichero_escritura_seguro(const char16_t *nombre);
winfile_handle winfile_abre_fichero_append_escritura_seguro(const char16_t *nombre);

/* winfile_graba_buffer_seguro, reporting a failure with the file name and
   the system's text. */
void winfile_graba_buffer(winfile_handle fichero, const char16_t *nombre, const void *bytes, uint32_t n);

ZUZIVE_EXTERN_C_END

#endif
