/*
 * Each call loops until it succeeds or fails with something other than EINTR, and both lock
 * functions build their request through one helper.
 */
#include "sistema.h"

#include <cerrno>

#include "llamadas.h"

namespace zuzive::plataforma {
namespace {

// Offsets count from the start of the file, whatever the descriptor's position: desde 100 with
// largo 10 covers bytes 100 to 109.
struct flock i_peticion(short tipo, off_t desde, off_t largo) {
  struct flock fl {};
  fl.l_type = tipo;
  fl.l_whence = SEEK_SET;
  fl.l_start = desde;
  fl.l_len = largo;
  fl.l_pid = 0;  // required by the open-file-description locks
  return fl;
}

}  // namespace

int abre_reintentando(const char *ruta, int flags, mode_t modo) {
  int fd;
  do {
    fd = llamadas().open(ruta, flags, modo);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int abre_en_reintentando(int dirfd, const char *ruta, int flags, mode_t modo) {
  int fd;
  do {
    fd = llamadas().openat(dirfd, ruta, flags, modo);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int cerrojo(int fd, int orden, short tipo, off_t desde, off_t largo, struct flock *visto) {
  struct flock fl = i_peticion(tipo, desde, largo);
  int r;
  do {
    r = llamadas().fcntl_lock(fd, orden, &fl);
  } while (r != 0 && errno == EINTR);
  // Untouched on failure; when F_OFD_GETLK finds no conflicting lock, l_type comes back as
  // F_UNLCK.
  if (r == 0 && visto) *visto = fl;
  return r;
}

// What F_OFD_GETLK finds is dropped here: the caller learns only whether the call succeeded.
int cerrojo_real(int fd, int orden, short tipo, off_t desde, off_t largo) {
  struct flock fl = i_peticion(tipo, desde, largo);
  int r;
  do {
    r = ::fcntl(fd, orden, &fl);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace zuzive::plataforma
