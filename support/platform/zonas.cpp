// Byte-range locks of the C runtime's _locking, met with open-file-description
// locks: a lock belongs to the open file, not to the process, so two streams
// of one process exclude each other as they do on the system the callers
// were written for, and closing an unrelated descriptor never drops it.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "plataforma.h"
#include "videruzorado.h"
#include "winbase.h"

namespace pl = zuzive::plataforma;

namespace {

// The sharing marks of the long-path layer (ficheros.cpp) live from 2^62 on;
// a region lock that reached them would replace or drop them.
constexpr off_t k_fin_zonas = static_cast<off_t>(1) << 62;

int i_falla(int e, uint32_t codigo) {
  errno = e;
  SetLastError(codigo);
  return -1;
}

int i_fcntl(int fd, int cmd, short tipo, off_t desde, off_t n, struct flock *salida = nullptr) {
  struct flock fl {};
  fl.l_type = tipo;
  fl.l_whence = SEEK_SET;
  fl.l_start = desde;
  fl.l_len = n;
  fl.l_pid = 0;
  int r;
  do {
    r = pl::llamadas().fcntl_lock(fd, cmd, &fl);
  } while (r != 0 && errno == EINTR);
  if (r == 0 && salida) *salida = fl;
  return r;
}

bool i_ocupado(int e) { return e == EAGAIN || e == EACCES; }

// An exclusive lock that never waits. A write lock needs a descriptor open
// for writing; a read-only one takes a read lock and then asks whether any
// other open file holds a lock in the range. Two read-only lockers racing
// can then both be refused, never both granted, since each takes its lock
// before it asks.
int i_bloquea(int fd, off_t desde, off_t n) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return i_falla(errno, pl::codigo_de_errno(errno));
  if ((flags & O_ACCMODE) != O_RDONLY) {
    if (i_fcntl(fd, F_OFD_SETLK, F_WRLCK, desde, n) == 0) return 0;
    if (i_ocupado(errno)) return i_falla(EACCES, ERROR_LOCK_VIOLATION);
    return i_falla(errno, pl::codigo_de_errno(errno));
  }
  if (i_fcntl(fd, F_OFD_SETLK, F_RDLCK, desde, n) != 0) {
    if (i_ocupado(errno)) return i_falla(EACCES, ERROR_LOCK_VIOLATION);
    return i_falla(errno, pl::codigo_de_errno(errno));
  }
  struct flock visto {};
  bool preguntado = i_fcntl(fd, F_OFD_GETLK, F_WRLCK, desde, n, &visto) == 0;
  int e = errno;
  if (preguntado && visto.l_type == F_UNLCK) return 0;
  i_fcntl(fd, F_OFD_SETLK, F_UNLCK, desde, n);
  if (preguntado) return i_falla(EACCES, ERROR_LOCK_VIOLATION);
  return i_falla(e, pl::codigo_de_errno(e));
}

}  // namespace

extern "C" int vxstdc__locking(int fd, int modo, int32_t nbytes) {
  if (nbytes < 0 || (modo != VXSTDC_LK_UNLCK && modo != VXSTDC_LK_NBLCK && modo != VXSTDC_LK_NBRLCK))
    return i_falla(EINVAL, ERROR_INVALID_PARAMETER);
  off_t desde = ::lseek(fd, 0, SEEK_CUR);
  if (desde < 0) return i_falla(errno, pl::codigo_de_errno(errno));
  if (desde >= k_fin_zonas || static_cast<off_t>(nbytes) > k_fin_zonas - desde)
    return i_falla(EINVAL, ERROR_INVALID_PARAMETER);
  // The system reads a length of 0 as "to the end of the file and beyond";
  // _locking's 0 bytes lock nothing.
  if (nbytes == 0) return 0;
  if (modo == VXSTDC_LK_UNLCK) {
    if (i_fcntl(fd, F_OFD_SETLK, F_UNLCK, desde, nbytes) == 0) return 0;
    return i_falla(errno, pl::codigo_de_errno(errno));
  }
  return i_bloquea(fd, desde, nbytes);
}
