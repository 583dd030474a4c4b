// Streams with sharing modes, attributes, directories and free space on
// POSIX. Sharing is kept with open-file-description locks on sentinel bytes
// far beyond any data, so it holds between threads and between processes.
#include "ficheros.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "plataforma.h"
#include "winbase.h"

namespace zuzive::plataforma {
namespace {

// The sentinel region starts at 2^62. Its first byte is the gate; then one
// range of k_franja bytes per mark. A descriptor shows a mark by holding a
// lock somewhere in the mark's range; a question about a mark is one
// F_OFD_GETLK over the whole range, which sees the locks of every other open
// file description and never our own.
//
// Why ranges and not single bytes: a read lock needs a descriptor open for
// reading and a write lock one open for writing. A descriptor that can read
// shows its marks with read locks on the range's first byte, shared with
// every other reader. A write-only descriptor can only take write locks,
// which exclude each other, so it takes one on a free byte of its own in the
// range. The gate is taken exclusively by descriptors that can write and
// shared by read-only ones: every check that involves a writer is
// serialized; two read-only opens that race (one of them denying reading)
// can at worst both be refused, never both granted, because each takes its
// marks before it asks about the other's.
constexpr off_t k_base = static_cast<off_t>(1) << 62;
constexpr off_t k_franja = 1 << 16;
enum marca { k_lee = 1, k_niega_leer = 2, k_escribe = 3, k_niega_escribir = 4 };
constexpr off_t k_puerta = k_base;
constexpr off_t k_fin = k_base + 5 * k_franja;

constexpr off_t inicio_marca(int m) { return k_base + m * k_franja; }

std::atomic<uint32_t> s_turno{0};

enum class resultado { ok, ocupado, sin_soporte };

resultado i_bloquea(int fd, int cmd, short tipo, off_t desde, off_t n) {
  struct flock fl {};
  fl.l_type = tipo;
  fl.l_whence = SEEK_SET;
  fl.l_start = desde;
  fl.l_len = n;
  fl.l_pid = 0;
  for (;;) {
    if (llamadas().fcntl_lock(fd, cmd, &fl) == 0) return resultado::ok;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return resultado::ocupado;
    return resultado::sin_soporte;
  }
}

// Does another open file description hold a lock in the mark's range?
resultado i_marca_ajena(int fd, int m) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = inicio_marca(m);
  fl.l_len = k_franja;
  fl.l_pid = 0;
  for (;;) {
    if (llamadas().fcntl_lock(fd, F_OFD_GETLK, &fl) == 0)
      return fl.l_type == F_UNLCK ? resultado::ok : resultado::ocupado;
    if (errno == EINTR) continue;
    return resultado::sin_soporte;
  }
}

resultado i_pon_marca(int fd, int m, bool puede_leer) {
  off_t desde = inicio_marca(m);
  if (puede_leer && i_bloquea(fd, F_OFD_SETLK, F_RDLCK, desde, 1) == resultado::ok) return resultado::ok;
  // A byte of our own: start where other openers are unlikely to be.
  uint32_t s = static_cast<uint32_t>(getpid()) * 2654435761u + s_turno.fetch_add(1) * 40503u;
  for (off_t i = 0; i < k_franja - 1; ++i) {
    off_t byte = 1 + static_cast<off_t>((s + static_cast<uint32_t>(i)) % (k_franja - 1));
    resultado r = i_bloquea(fd, F_OFD_SETLK, puede_leer ? F_RDLCK : F_WRLCK, desde + byte, 1);
    if (r != resultado::ocupado) return r;
  }
  return resultado::ocupado;
}

void i_suelta(int fd, off_t desde, off_t n) {
  int e = errno;
  i_bloquea(fd, F_OFD_SETLK, F_UNLCK, desde, n);
  errno = e;
}

void i_cierra(int fd) {
  int e = errno;
  llamadas().close(fd);
  errno = e;
}

struct modo_apertura {
  int flags;
  bool lee;
  bool escribe;
  bool trunca;
  const char *modo_fdopen;
};

bool i_interpreta_modo(const char *modo, modo_apertura *m) {
  if (!modo) return false;
  bool mas = false, exclusivo = false;
  for (const char *p = modo + 1; *modo && *p; ++p) {
    switch (*p) {
      case '+':
        if (mas) return false;
        mas = true;
        break;
      case 'x': exclusivo = true; break;
      case 'b': case 't': case 'c': case 'n': case 'N': case 'S': case 'R': case 'T': break;
      default: return false;
    }
  }
  switch (modo[0]) {
    case 'r':
      if (exclusivo) return false;
      *m = mas ? modo_apertura{O_RDWR, true, true, false, "r+"} : modo_apertura{O_RDONLY, true, false, false, "r"};
      return true;
    case 'w':
      *m = mas ? modo_apertura{O_RDWR | O_CREAT, true, true, true, "w+"}
               : modo_apertura{O_WRONLY | O_CREAT, false, true, true, "w"};
      break;
    case 'a':
      *m = mas ? modo_apertura{O_RDWR | O_CREAT | O_APPEND, true, true, false, "a+"}
               : modo_apertura{O_WRONLY | O_CREAT | O_APPEND, false, true, false, "a"};
      break;
    default: return false;
  }
  if (exclusivo) m->flags |= O_EXCL;
  return true;
}

// ---- names longer than the system's limit ------------------------------------

// A name of PATH_MAX bytes or more cannot be given to one system call
// (ENAMETOOLONG), yet the long-path layer takes names of any length. Such a
// name is walked: its directories are opened with descriptors in pieces
// shorter than the limit, each relative to the one before, until what is
// left fits one *at call. The kernel resolves every piece as it would the
// whole name (links and ".." included), so the file reached is the same.
class RutaPorPartes {
 public:
  explicit RutaPorPartes(const char *ruta) : resto_(ruta) {
    if (std::strlen(ruta) < PATH_MAX) return;
    for (;;) {
      const size_t n = std::strlen(resto_);
      if (n < PATH_MAX) break;
      // The longest piece that ends before a '/' and fits; a single
      // component longer than the limit has no such piece.
      size_t corte = 0;
      for (size_t i = PATH_MAX - 1; i > 0; --i)
        if (resto_[i] == '/') {
          corte = i;
          break;
        }
      if (corte == 0) {
        falla(ENAMETOOLONG);
        return;
      }
      std::string pieza(resto_, corte);
      int fd;
      do {
        fd = llamadas().openat(dir_, pieza.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) {
        falla(errno);
        return;
      }
      suelta();
      dir_ = fd;
      resto_ += corte;
      while (*resto_ == '/') ++resto_;
      if (!*resto_) resto_ = ".";  // the name ended in '/': the directory itself
    }
  }
  ~RutaPorPartes() { suelta(); }
  RutaPorPartes(const RutaPorPartes &) = delete;
  RutaPorPartes &operator=(const RutaPorPartes &) = delete;
  // False when a directory on the way could not be opened (errno and the
  // last error say why).
  bool ok() const { return ok_; }
  int dir() const { return dir_; }
  const char *resto() const { return resto_; }

 private:
  void falla(int e) {
    ok_ = false;
    errno = e;
    pon_ultimo_error_de_errno();
  }
  void suelta() {
    if (dir_ != AT_FDCWD) i_cierra(dir_);
    dir_ = AT_FDCWD;
  }
  const char *resto_;
  int dir_ = AT_FDCWD;
  bool ok_ = true;
};

int i_stat_ruta(const char *ruta, struct stat *st) {
  RutaPorPartes r(ruta);
  if (!r.ok()) return -1;
  return llamadas().fstatat(r.dir(), r.resto(), st, 0);
}

int i_mkdir_ruta(const char *ruta, mode_t modo) {
  if (std::strlen(ruta) < PATH_MAX) return llamadas().mkdir(ruta, modo);
  RutaPorPartes r(ruta);
  if (!r.ok()) return -1;
  return llamadas().mkdirat(r.dir(), r.resto(), modo);
}

// A file system's space by name; a long name is asked through a descriptor
// of the file itself (O_PATH needs no access to it, as statvfs does not).
int i_statvfs_ruta(const char *ruta, struct statvfs *sv) {
  if (std::strlen(ruta) < PATH_MAX) return llamadas().statvfs(ruta, sv);
  RutaPorPartes r(ruta);
  if (!r.ok()) return -1;
  int fd = llamadas().openat(r.dir(), r.resto(), O_PATH | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  int res = llamadas().fstatvfs(fd, sv);
  i_cierra(fd);
  return res;
}

}  // namespace

int abre_ruta(const char *ruta, int flags, mode_t modo) {
  if (std::strlen(ruta) < PATH_MAX) return llamadas().open(ruta, flags, modo);
  RutaPorPartes r(ruta);
  if (!r.ok()) return -1;
  return llamadas().openat(r.dir(), r.resto(), flags, modo);
}

namespace {

bool i_comparticion_toma(int fd, int acc, bool lee, bool escribe, int modo_comparticion) {
  bool puede_leer = acc == O_RDONLY || acc == O_RDWR;
  bool puede_escribir = acc == O_WRONLY || acc == O_RDWR;
  bool niega_leer = modo_comparticion == k_comparte_niega_todo;
  bool niega_escribir = niega_leer || modo_comparticion == k_comparte_niega_escribir;

  // The gate: exclusive when we can write, else shared (see above). A
  // read-only open that denies nothing sets one mark and checks its one
  // opposite; against a racing opener that sets the opposite mark, each sets
  // before it checks, so at least one sees the other and both are never
  // granted. It needs no gate, which keeps the common open two locks
  // cheaper.
  const bool con_puerta = puede_escribir || escribe || niega_leer || niega_escribir;
  resultado r = resultado::ok;
  if (con_puerta) {
    r = i_bloquea(fd, F_OFD_SETLKW, puede_escribir ? F_WRLCK : F_RDLCK, k_puerta, 1);
    if (r == resultado::sin_soporte) return true;  // a file system without locks: nothing to keep
  }

  struct paso {
    bool si;
    int mia;
    int contraria;
  };
  const paso pasos[] = {{lee, k_lee, k_niega_leer},
                        {escribe, k_escribe, k_niega_escribir},
                        {niega_leer, k_niega_leer, k_lee},
                        {niega_escribir, k_niega_escribir, k_escribe}};
  bool conflicto = false, sin_soporte = false;
  for (const paso &p : pasos) {
    if (!p.si) continue;
    r = i_pon_marca(fd, p.mia, puede_leer);
    if (r == resultado::ok) r = i_marca_ajena(fd, p.contraria);
    if (r == resultado::ocupado) conflicto = true;
    if (r == resultado::sin_soporte) sin_soporte = true;
    if (r != resultado::ok) break;
  }
  if (conflicto || sin_soporte) i_suelta(fd, k_base + k_franja, k_fin - (k_base + k_franja));
  if (con_puerta) i_suelta(fd, k_puerta, 1);
  if (conflicto) {
    errno = EACCES;
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return true;
}

}  // namespace

bool comparticion_toma(int fd, bool lee, bool escribe, int modo_comparticion) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) {
    pon_ultimo_error_de_errno();
    return false;
  }
  return i_comparticion_toma(fd, fl & O_ACCMODE, lee, escribe, modo_comparticion);
}

void comparticion_suelta(int fd) { i_suelta(fd, k_base, k_fin - k_base); }

FILE *abre_flujo(const char *ruta, const char *modo, int modo_comparticion) {
  modo_apertura m;
  if (!ruta || !i_interpreta_modo(modo, &m)) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Never O_TRUNC here: a refused open must leave another holder's file as
  // it was, so truncation waits until the sharing is granted.
  // O_NONBLOCK: the open of a FIFO would otherwise wait for the other end,
  // without end if none comes (a writer with no reader fails with ENXIO
  // instead). Cleared at once: the stream's transfers block as ever.
  int fd;
  do {
    fd = abre_ruta(ruta, m.flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    pon_ultimo_error_de_errno();
    return nullptr;
  }
  const int estado = fcntl(fd, F_GETFL);
  if (estado < 0 || fcntl(fd, F_SETFL, estado & ~O_NONBLOCK) != 0) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return nullptr;
  }
  struct stat st;
  if (llamadas().fstat(fd, &st) != 0) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return nullptr;
  }
  // A directory is not a stream (the C runtime refuses it; glibc would hand
  // out a stream whose every read fails).
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return nullptr;
  }
  // The access mode is known from the open's own flags.
  if (!i_comparticion_toma(fd, m.flags & O_ACCMODE, m.lee, m.escribe, modo_comparticion)) {
    i_cierra(fd);
    return nullptr;
  }
  // Truncation means nothing to a device or a FIFO (/dev/full, a pipe), and
  // ftruncate fails on them.
  if (m.trunca && S_ISREG(st.st_mode) && st.st_size != 0) {
    int r;
    do {
      r = llamadas().ftruncate(fd, 0);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      pon_ultimo_error_de_errno();
      i_cierra(fd);
      return nullptr;
    }
  }
  FILE *f = llamadas().fdopen(fd, m.modo_fdopen);
  if (!f) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return nullptr;
  }
  return f;
}

bool lee_atributos(const char *ruta, atributos_fichero *a) {
  struct stat st;
  if (!ruta) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (i_stat_ruta(ruta, &st) != 0) {
    int e = errno;
    pon_ultimo_error_de_errno();
    if (e == ENOENT) {
      // As the system this layer stands for: a missing directory on the way
      // is "path not found", a missing last component "file not found".
      std::string r(ruta);
      size_t barra = r.find_last_of('/');
      if (barra != std::string::npos) {
        std::string dir = barra == 0 ? std::string("/") : r.substr(0, barra);
        if (!es_directorio(dir.c_str())) SetLastError(ERROR_PATH_NOT_FOUND);
      }
    }
    errno = e;
    return false;
  }
  a->directorio = S_ISDIR(st.st_mode);
  a->solo_lectura = (st.st_mode & 0222) == 0;
  a->tam = static_cast<uint64_t>(st.st_size);
  a->escrito_s = st.st_mtim.tv_sec;
  a->escrito_ns = st.st_mtim.tv_nsec;
  a->accedido_s = st.st_atim.tv_sec;
  a->cambiado_s = st.st_ctim.tv_sec;
  return true;
}

bool es_directorio(const char *ruta) {
  struct stat st;
  if (!ruta || !*ruta) return false;
  int e = errno;
  bool si = i_stat_ruta(ruta, &st) == 0 && S_ISDIR(st.st_mode);
  errno = e;
  return si;
}

bool existe_no_directorio(const char *ruta) {
  struct stat st;
  if (!ruta || !*ruta) return false;
  int e = errno;
  bool si = i_stat_ruta(ruta, &st) == 0 && !S_ISDIR(st.st_mode);
  errno = e;
  return si;
}

bool crea_directorios(const std::string &ruta) {
  if (ruta.empty()) return false;
  if (es_directorio(ruta.c_str())) return true;
  // Each prefix that ends before a '/' and the whole path, in order.
  for (size_t i = 1; i <= ruta.size(); ++i) {
    if (i < ruta.size() && ruta[i] != '/') continue;
    if (ruta[i - 1] == '/') continue;  // "//" or a trailing '/'
    std::string parte = ruta.substr(0, i);
    if (i_mkdir_ruta(parte.c_str(), 0777) != 0 && errno != EEXIST) {
      pon_ultimo_error_de_errno();
      // A prefix that exists but is not searchable for us still lets the
      // next step go on (mkdir answers EACCES for it); only the end counts.
    }
  }
  if (es_directorio(ruta.c_str())) return true;
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

bool espacio_libre(const char *ruta, espacio_disco *e) {
  std::string r = ruta ? ruta : ".";
  for (;;) {
    struct statvfs sv;
    if (i_statvfs_ruta(r.empty() ? "." : r.c_str(), &sv) == 0) {
      e->bloque = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
      e->bloques = sv.f_blocks;
      e->libres = sv.f_bfree;
      e->libres_usuario = sv.f_bavail;
      return true;
    }
    int err = errno;
    pon_ultimo_error_de_errno();
    // Only a name that is not there (yet) or cannot be reached is answered
    // for the directory above it; any other failure is the answer.
    if (r.empty() || r == "." || r == "/" || (err != ENOENT && err != ENOTDIR && err != EACCES)) return false;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    size_t barra = r.find_last_of('/');
    if (barra == std::string::npos)
      r = ".";
    else if (barra == 0)
      r = "/";
    else
      r.resize(barra);
  }
}

}  // namespace zuzive::plataforma
