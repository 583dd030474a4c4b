// Byte-range locks of the C runtime's _locking, met with open-file-description
// locks: a lock belongs to the open file, not to the process, so two streams
// of one process exclude each other as they do on the system the callers
// were written for, and closing an unrelated descriptor never drops it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "descriptores.h"
#include "flujos.h"
#include "llamadas.h"
#include "plataforma.h"
#include "sistema.h"
#include "base_windows.h"

namespace pl = zuzive::plataforma;

namespace {

// The largest range end the system's offsets hold.
constexpr off_t k_fin_zonas = std::numeric_limits<off_t>::max();

int i_falla(int e, uint32_t codigo) {
  errno = e;
  SetLastError(codigo);
  return -1;
}

bool i_ocupado(int e) { return e == EAGAIN || e == EACCES; }

// The OFD locks that this open file description holds within [desde,
// desde + n), merged and in order, as the kernel lists them under
// /proc/self/fdinfo. False when the list cannot be read.
bool i_propias(int fd, off_t desde, off_t n, std::vector<std::pair<off_t, off_t>> *tramos) {
  char ruta[64];
  std::snprintf(ruta, sizeof ruta, "/proc/self/fdinfo/%d", fd);
  const int d = pl::abre_reintentando(ruta, O_RDONLY | O_CLOEXEC);
  if (d < 0) return false;
  std::string texto;
  char buf[4096];
  for (;;) {
    const ssize_t r = pl::lee_todo(d, buf, sizeof buf);
    if (r <= 0) break;
    texto.append(buf, static_cast<size_t>(r));
  }
  pl::llamadas().close(d);
  const off_t fin = desde + n;
  // "lock:\t1: OFDLCK ADVISORY  READ -1 fe:00:123 <first> <last or EOF>"
  for (size_t p = texto.find("lock:"); p != std::string::npos; p = texto.find("lock:", p + 1)) {
    size_t eol = texto.find('\n', p);
    std::string linea = texto.substr(p, eol == std::string::npos ? std::string::npos : eol - p);
    if (linea.find("OFDLCK") == std::string::npos) continue;
    size_t ult = linea.find_last_of(' ');
    if (ult == std::string::npos) continue;
    size_t pen = linea.find_last_of(' ', ult - 1);
    if (pen == std::string::npos) continue;
    off_t a = std::strtoll(linea.c_str() + pen + 1, nullptr, 10);
    std::string ultimo = linea.substr(ult + 1);
    off_t b = ultimo == "EOF" ? std::numeric_limits<off_t>::max() : std::strtoll(ultimo.c_str(), nullptr, 10) + 1;
    a = std::max(a, desde);
    b = std::min(b, fin);
    if (a < b) tramos->push_back({a, b});
  }
  std::sort(tramos->begin(), tramos->end());
  return true;
}

// Does another open file description hold a lock in the range?
int i_ajena(int fd, off_t desde, off_t n, bool *hay) {
  struct flock visto {};
  if (pl::cerrojo(fd, F_OFD_GETLK, F_WRLCK, desde, n, &visto) != 0) return -1;
  *hay = visto.l_type != F_UNLCK;
  return 0;
}

// An exclusive lock that never waits. A write lock needs a descriptor open
// for writing, and the kernel grants or refuses it whole. A read-only one
// takes a read lock and then asks whether any other open file holds a lock
// in the range; two read-only lockers racing can then both be refused,
// never both granted, since each takes its lock before it asks. A refusal
// must leave every range the descriptor held before exactly as it was; the
// read lock merges with those, so the undo releases only the bytes that
// were not held before, as the kernel's own list of our locks tells.
int i_bloquea(int fd, off_t desde, off_t n) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return i_falla(errno, pl::codigo_de_errno(errno));
  if ((flags & O_ACCMODE) != O_RDONLY) {
    if (pl::cerrojo(fd, F_OFD_SETLK, F_WRLCK, desde, n) == 0) return 0;
    if (i_ocupado(errno)) return i_falla(EACCES, ERROR_LOCK_VIOLATION);
    return i_falla(errno, pl::codigo_de_errno(errno));
  }
  // The plain refusal touches nothing.
  bool hay = false;
  if (i_ajena(fd, desde, n, &hay) != 0) return i_falla(errno, pl::codigo_de_errno(errno));
  if (hay) return i_falla(EACCES, ERROR_LOCK_VIOLATION);
  std::vector<std::pair<off_t, off_t>> propias;
  const bool conocidas = i_propias(fd, desde, n, &propias);
  if (pl::cerrojo(fd, F_OFD_SETLK, F_RDLCK, desde, n) != 0) {
    if (i_ocupado(errno)) return i_falla(EACCES, ERROR_LOCK_VIOLATION);
    return i_falla(errno, pl::codigo_de_errno(errno));
  }
  int preguntado = i_ajena(fd, desde, n, &hay);
  int e = errno;
  if (preguntado == 0 && !hay) return 0;
  // Someone raced us in. Without the list of our own locks the range stays
  // read-locked (over-locking keeps every exclusion; releasing could drop a
  // range the caller holds).
  if (conocidas) {
    off_t desde_libre = desde;
    for (const auto &t : propias) {
      if (t.first > desde_libre) pl::cerrojo(fd, F_OFD_SETLK, F_UNLCK, desde_libre, t.first - desde_libre);
      desde_libre = std::max(desde_libre, t.second);
    }
    if (desde_libre < desde + n) pl::cerrojo(fd, F_OFD_SETLK, F_UNLCK, desde_libre, desde + n - desde_libre);
  }
  if (preguntado == 0) return i_falla(EACCES, ERROR_LOCK_VIOLATION);
  return i_falla(e, pl::codigo_de_errno(e));
}

}  // namespace

int pl::bloquea_zona(numero_fichero n, int modo, int32_t nbytes) {
  const int fd = static_cast<int>(n);
  if (nbytes < 0 || (modo != k_zona_suelta && modo != k_zona_bloquea && modo != k_zona_bloquea_lectura))
    return i_falla(EINVAL, ERROR_INVALID_PARAMETER);
  off_t desde = ::lseek(fd, 0, SEEK_CUR);
  if (desde < 0) return i_falla(errno, pl::codigo_de_errno(errno));
  if (desde >= k_fin_zonas || static_cast<off_t>(nbytes) > k_fin_zonas - desde)
    return i_falla(EINVAL, ERROR_INVALID_PARAMETER);
  // The system reads a length of 0 as "to the end of the file and beyond";
  // _locking's 0 bytes lock nothing.
  if (nbytes == 0) return 0;
  if (modo == k_zona_suelta) {
    if (pl::cerrojo(fd, F_OFD_SETLK, F_UNLCK, desde, nbytes) == 0) return 0;
    return i_falla(errno, pl::codigo_de_errno(errno));
  }
  return i_bloquea(fd, desde, nbytes);
}
