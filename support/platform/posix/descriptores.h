// The POSIX backend's file descriptors, shared by its file layers (the
// streams of ficheros.cpp, winfile's handles, the region locks): names of
// any length, the sharing rule kept per descriptor, the one open with
// sharing that both the streams and the handles make, and the whole read.
// Only the backend and the tests include it.
#ifndef ZZ_POSIX_DESCRIPTORES_H
#define ZZ_POSIX_DESCRIPTORES_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "ficheros.h"

namespace zuzive::plataforma {

// The system open of a name of any length: a name of PATH_MAX bytes or more
// is reached by opening its directories with descriptors, piece by piece
// (the attribute, directory and free-space queries of ficheros.h do the
// same). Interrupted opens are made again. The descriptor, or -1 with errno
// set (and the last error, when a directory on the way failed).
int abre_ruta(const char *ruta, int flags, mode_t modo);

// The sharing place of one descriptor: what it does (lee, escribe) and what
// it denies others (modo_comparticion as in ficheros.h). Returns true when
// granted; false when another holder conflicts (last error 32, errno
// EACCES; nothing left behind) or the descriptor is bad (last error set).
// The place is kept for the descriptor number until comparticion_suelta(fd)
// (cierra_flujo for a stream of abre_flujo): closing the descriptor by other
// means leaves it until the number is given out again to an open of this
// layer. Nothing is locked on the file itself, so advisory locks that others
// take on it neither refuse nor delay an open. Works for descriptors opened
// read-only, write-only or for both. Thread-safe; a descriptor holds one
// place. Between processes the place is kept in the private directory; when
// that cannot be used, the rule holds within this process only, and the
// first such open of the process fills *aviso (when given; see
// aviso_comparticion).
bool comparticion_toma(int fd, bool lee, bool escribe, int modo_comparticion,
                       aviso_comparticion *aviso = nullptr);
// Gives up the descriptor's place (nothing else of its locks). Call it
// before the descriptor is closed.
void comparticion_suelta(int fd);

// What abre_compartido opened.
struct fichero_abierto {
  int fd = -1;
  bool regular = false;  // a regular file (not a FIFO or a device)
  uint64_t tam = 0;      // its size once opened (0 after the truncation)
};

// The open of both file layers, in the order the sharing rule needs: the
// name is opened (any length) close-on-exec and without waiting for the
// other end of a FIFO (a file under a lease is waited for, as any open
// waits); a directory is refused (errno EISDIR); the open's place is taken
// in the sharing rule, reading and writing as the access mode of `flags`
// says; and only then, with `trunca`, a regular file is emptied, so that a
// refused open has touched nothing. flags: the access mode and any of
// O_CREAT, O_APPEND, O_EXCL, O_NOCTTY (never O_TRUNC); files are made with
// mode 0666 less the umask. The transfers on the descriptor block as ever.
// False with errno and the last error set (32 when another holder's sharing
// refuses it), nothing left open.
bool abre_compartido(const char *ruta, int flags, bool trunca, int modo_comparticion, aviso_comparticion *aviso,
                     fichero_abierto *abierto);

// read(2) of n bytes, again after an interruption and after a short count,
// until n bytes or the end of the file: the count, or -1 with errno set
// (*hecho, when given, says how many came before the failure).
ssize_t lee_todo(int fd, void *buffer, size_t n, size_t *hecho = nullptr);

}  // namespace zuzive::plataforma

#endif
