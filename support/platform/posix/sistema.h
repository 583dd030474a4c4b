// The POSIX backend's robust forms of the system calls it repeats: each
// retries a call that a signal interrupted, and goes through the replaceable
// table of llamadas.h unless it says otherwise. Only the backend includes it.
#ifndef ZZ_POSIX_SISTEMA_H
#define ZZ_POSIX_SISTEMA_H

#include <fcntl.h>
#include <sys/types.h>

namespace zuzive::plataforma {

// open(2) and openat(2), again while EINTR; -1 with errno as the last try left it.
int abre_reintentando(const char *ruta, int flags, mode_t modo = 0);
int abre_en_reintentando(int dirfd, const char *ruta, int flags, mode_t modo = 0);

// One open-file-description lock request (orden F_OFD_SETLK, F_OFD_SETLKW or
// F_OFD_GETLK; tipo F_RDLCK, F_WRLCK or F_UNLCK) over `largo` bytes from
// `desde` (0 to the end of any file), again while EINTR. 0 on success, with
// what F_OFD_GETLK saw in *visto when given; -1 with errno set.
int cerrojo(int fd, int orden, short tipo, off_t desde, off_t largo, struct flock *visto = nullptr);
// The same through the real system call, never the table: for the steps
// (sweeps, exit) that must not meet a fault a test injects into the call it
// is testing.
int cerrojo_real(int fd, int orden, short tipo, off_t desde, off_t largo);

}  // namespace zuzive::plataforma

#endif
