// Named objects shared between processes: the file in the private directory,
// its publication with O_TMPFILE + linkat, the "in use" mark (a shared OFD
// lock on byte 0), the last-close queue (byte 1) and the reclaim of an object
// whose users all died.
//
// Why it holds together: every user holds a shared lock on byte 0 for as long
// as it uses the object, and the kernel drops it when the user dies. So an
// exclusive lock on byte 0 is granted only when nobody uses the object: the
// last closer removes the file while holding it, and an opener that gets it
// finds an object abandoned by dead users and makes it new. Last closers
// queue on byte 1 one at a time, so two processes closing together cannot
// both see the other's mark and leave the file behind.
#include "objeto_compartido.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "llamadas.h"
#include "plataforma.h"
#include "plataforma_interno.h"
#include "sistema.h"
#include "base_windows.h"

namespace zuzive::plataforma {

struct ObjetoCompartido {
  std::string clave;    // directory identity + file name
  std::string fichero;  // file name inside the directory
  int dir = -1;         // the table's descriptor of the directory (Tabla::dirs)
  std::string clave_dir;
  int fd = -1;
  void *mem = nullptr;
  size_t tam = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  int refs = 0;
  std::atomic<bool> vigente{true};
  // opciones_objeto::tam_local bytes, suitably aligned for any type
  std::unique_ptr<std::max_align_t[]> local;
  size_t tam_local = 0;
  bool (*se_puede_liberar)(void *, size_t, void *, void *) = nullptr;
  void *contexto = nullptr;
};

namespace {

constexpr off_t k_byte_en_uso = 0;
constexpr off_t k_byte_cierre = 1;
// Openers that cannot have the object to themselves take their shared mark
// one at a time, holding this byte exclusively meanwhile: of two openers
// that both waited behind a reclaimer that died, exactly one finds the
// object free and does the reclaim again, and the other waits for it.
constexpr off_t k_byte_turno = 2;
// A name that keeps being removed and made again under our feet is given up
// after this many turns instead of looping forever.
constexpr int k_max_vueltas = 10000;

struct Tabla {
  // The exit step takes it with a time limit (toma_con_plazo): it must not
  // hang on a thread stuck here behind a stopped process.
  std::mutex m;
  std::unordered_map<std::string, ObjetoCompartido *> objetos;
  // One descriptor per private directory for all of its objects (each
  // open object would otherwise cost one more), by the directory's
  // identity, with the number of objects using it.
  struct Dir {
    int fd;
    size_t usos;
  };
  std::unordered_map<std::string, Dir> dirs;
  // The exit step is registered with the first object, not at load: a
  // process that never opens one has nothing to do at exit.
  bool salida_registrada = false;
};

// Never destroyed: exit callbacks that close objects may run after static
// destructors.
Tabla *s_tabla = nullptr;

// fork: the table is locked across the fork so that the child sees it in a
// consistent state; the child then drops every object it inherited. The
// memory stays mapped on purpose: a robust mutex inside it may still be on
// the forking thread's robust list, and unmapping it would make the next
// lock of any robust mutex in the child write into unmapped memory.
void i_antes_de_fork() { s_tabla->m.lock(); }
void i_padre_tras_fork() { s_tabla->m.unlock(); }
void i_hijo_tras_fork() {
  for (auto &par : s_tabla->objetos) {
    ObjetoCompartido *o = par.second;
    o->vigente.store(false);
    ::close(o->fd);
    o->fd = -1;
    o->dir = -1;
  }
  s_tabla->objetos.clear();
  for (auto &par : s_tabla->dirs) ::close(par.second.fd);
  s_tabla->dirs.clear();
  s_tabla->m.unlock();
}

void i_al_salir();

Tabla &i_tabla() {
  static Tabla *t = [] {
    prepara_fork_directorio_privado();
    s_tabla = new Tabla;
    pthread_atfork(i_antes_de_fork, i_padre_tras_fork, i_hijo_tras_fork);
    return s_tabla;
  }();
  return *t;
}

// Made at load, not at the first use: a fork while another thread runs the
// first use would leave the child inside a half-run static initialiser.
[[maybe_unused]] const Tabla &s_tabla_al_cargar = i_tabla();

// The table's descriptor of the directory `clave` (whose platform
// descriptor is `dir_comun`), counted once more; -1 with errno set.
// Under the table's lock.
int i_toma_dir(Tabla &t, const std::string &clave, int dir_comun) {
  auto it = t.dirs.find(clave);
  if (it != t.dirs.end()) {
    ++it->second.usos;
    return it->second.fd;
  }
  // Our own: the removal at an object's last close must reach its
  // directory even if the platform's cached one has been replaced since.
  int fd = ::fcntl(dir_comun, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) t.dirs.emplace(clave, Tabla::Dir{fd, 1});
  return fd;
}

// Under the table's lock; keeps errno.
void i_suelta_dir(Tabla &t, const std::string &clave) {
  auto it = t.dirs.find(clave);
  if (it == t.dirs.end() || --it->second.usos > 0) return;
  const int e = errno;
  ::close(it->second.fd);
  errno = e;
  t.dirs.erase(it);
}

// Sets the last error from an errno value and yields null.
ObjetoCompartido *i_falla(int e) {
  errno = e;
  pon_ultimo_error_de_errno();
  return nullptr;
}

int i_cerrojo(int fd, short tipo, off_t byte, bool esperar) {
  return cerrojo_de_byte(fd, esperar ? F_OFD_SETLKW : F_OFD_SETLK, tipo, byte);
}

bool i_ocupado(int e) { return e == EAGAIN || e == EACCES; }

bool i_mismo_inodo(int dir, const std::string &fichero, dev_t dev, ino_t ino) {
  struct stat st;
  return llamadas().fstatat(dir, fichero.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev &&
         st.st_ino == ino;
}

// Linking an O_TMPFILE inode by its descriptor needs CAP_DAC_READ_SEARCH;
// without it the kernel answers ENOENT and the /proc form does the same work.
std::atomic<bool> s_sin_empty_path{false};

int i_publica(int fd, int dir, const char *fichero) {
  if (!s_sin_empty_path.load(std::memory_order_relaxed)) {
    if (llamadas().linkat(fd, "", dir, fichero, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
    s_sin_empty_path.store(true, std::memory_order_relaxed);
  }
  char ruta[40];
  std::snprintf(ruta, sizeof ruta, "/proc/self/fd/%d", fd);
  return llamadas().linkat(AT_FDCWD, ruta, dir, fichero, AT_SYMLINK_FOLLOW);
}

// The hidden name becomes the real one without a moment of two links,
// which openers refuse; where the file system cannot rename that way, a
// link and a removal do the same work.
int i_publica_temporal(int dir, const std::string &temporal, const std::string &fichero) {
  if (::renameat2(dir, temporal.c_str(), dir, fichero.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (llamadas().linkat(dir, temporal.c_str(), dir, fichero.c_str(), 0) != 0) return -1;
  llamadas().unlinkat(dir, temporal.c_str(), 0);
  return 0;
}

struct Abierto {
  int fd = -1;
  void *mem = nullptr;
  size_t tam = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

void i_suelta(Abierto &a) {
  if (a.mem) llamadas().munmap(a.mem, a.tam);
  if (a.fd >= 0) llamadas().close(a.fd);
  a = Abierto{};
}

// Keeps the caller's errno across the clean-up.
void i_suelta_conservando_errno(Abierto &a) {
  int e = errno;
  uint32_t c = GetLastError();
  i_suelta(a);
  errno = e;
  SetLastError(c);
}

void *i_mapea(int fd, size_t tam) {
  void *p = llamadas().mmap(nullptr, tam, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// A store into a page that a full memory file system cannot back raises
// SIGBUS: the blocks are reserved first, so that a full disk fails the
// opening instead.
bool i_reserva(int fd, size_t tam) {
  int e = llamadas().posix_fallocate(fd, 0, static_cast<off_t>(tam));
  if (e == 0) return true;
  errno = e;
  return false;
}

enum class Creacion { hecha, existe, fallo };

}  // namespace

int crea_fichero_oculto(int dir, std::string &temporal) {
  auto &ll = llamadas();
  temporal.clear();
  int fd = ll.openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without O_TMPFILE: a hidden name of our own, linked to
    // the real name once ready and then removed.
    static std::atomic<unsigned> s_cuenta{0};
    temporal = ".tmp." + std::to_string(getpid()) + "." + std::to_string(s_cuenta.fetch_add(1));
    fd = ll.openat(dir, temporal.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) temporal.clear();
  }
  if (fd < 0) return -1;
  // The umask may have taken bits away, the owner's own among them; the
  // file must have its mode before anyone can see it under its name.
  struct stat st;
  if (ll.fstat(fd, &st) != 0 || ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
    const int e = errno;
    if (!temporal.empty()) ll.unlinkat(dir, temporal.c_str(), 0);
    ll.close(fd);
    temporal.clear();
    errno = e;
    return -1;
  }
  return fd;
}

int publica_fichero(int fd, int dir, const std::string &temporal, const std::string &fichero) {
  if (temporal.empty()) return i_publica(fd, dir, fichero.c_str());
  int r = i_publica_temporal(dir, temporal, fichero);
  if (r != 0) {
    const int e = errno;
    llamadas().unlinkat(dir, temporal.c_str(), 0);
    errno = e;
  }
  return r;
}

namespace {

// Makes the object complete and marked "in use" before its name appears, so
// that nobody ever opens a half-made object.
Creacion i_crea(int dir, const std::string &fichero, const opciones_objeto &op, Abierto &a) {
  auto &ll = llamadas();
  std::string temporal;
  a.fd = crea_fichero_oculto(dir, temporal);
  if (a.fd < 0) {
    pon_ultimo_error_de_errno();
    return Creacion::fallo;
  }
  auto falla = [&]() {
    pon_ultimo_error_de_errno();
    if (!temporal.empty()) ll.unlinkat(dir, temporal.c_str(), 0);
    i_suelta_conservando_errno(a);
    return Creacion::fallo;
  };
  // Marked "in use" at once: a hidden name is seen by a sweep of abandoned
  // files, which must find it in use. Nobody else knows this inode yet, so
  // the mark is granted at once.
  if (i_cerrojo(a.fd, F_RDLCK, k_byte_en_uso, false) != 0) return falla();
  struct stat st;
  if (ll.fstat(a.fd, &st) != 0) return falla();
  if (ll.ftruncate(a.fd, static_cast<off_t>(op.tam)) != 0) return falla();
  if (op.reservar && !i_reserva(a.fd, op.tam)) return falla();
  a.tam = op.tam;
  a.mem = i_mapea(a.fd, a.tam);
  if (!a.mem) return falla();
  if (op.inicializa && !op.inicializa(a.mem, a.tam, false, op.contexto)) {
    if (!temporal.empty()) ll.unlinkat(dir, temporal.c_str(), 0);
    i_suelta_conservando_errno(a);
    return Creacion::fallo;
  }
  if (publica_fichero(a.fd, dir, temporal, fichero) != 0) {
    if (errno == EEXIST) {
      i_suelta(a);
      return Creacion::existe;  // another process published first
    }
    pon_ultimo_error_de_errno();
    i_suelta_conservando_errno(a);
    return Creacion::fallo;
  }
  a.dev = st.st_dev;
  a.ino = st.st_ino;
  return Creacion::hecha;
}

bool i_tam_valido(off_t tam_fichero, const opciones_objeto &op) {
  if (tam_fichero <= 0) return false;
  auto t = static_cast<uint64_t>(tam_fichero);
  return op.tam_exacto ? t == op.tam : t >= op.tam;
}

enum class Apertura { abierta, reclamada, otra_vez, no_existe, fallo };

// Opens the published file and takes its "in use" mark, reclaiming it when
// every earlier user died.
Apertura i_abre_existente(int dir, const std::string &fichero, const opciones_objeto &op, Abierto &a) {
  auto &ll = llamadas();
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  a.fd = abre_en_reintentando(dir, fichero.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (a.fd < 0) {
    if (errno == ENOENT) return Apertura::no_existe;
    if (errno == ELOOP || errno == EISDIR) {
      SetLastError(ERROR_ACCESS_DENIED);  // a symbolic link or directory planted under the name
      return Apertura::fallo;
    }
    pon_ultimo_error_de_errno();
    return Apertura::fallo;
  }
  struct stat st;
  if (ll.fstat(a.fd, &st) != 0) {
    pon_ultimo_error_de_errno();
    i_suelta_conservando_errno(a);
    return Apertura::fallo;
  }
  // Removed by its last closer since we opened it: look again.
  if (st.st_nlink == 0) {
    i_suelta(a);
    return Apertura::otra_vez;
  }
  // One link only: a second name for the inode (a hard link planted here
  // to some other file of the user's) would let our stores write through.
  if (op.repara_modo && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
      (st.st_mode & 07777) != 0600 && ::fchmod(a.fd, 0600) == 0)
    st.st_mode = (st.st_mode & ~07777) | 0600;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0600 || st.st_nlink > 1) {
    i_suelta(a);
    SetLastError(ERROR_ACCESS_DENIED);
    return Apertura::fallo;
  }
  a.dev = st.st_dev;
  a.ino = st.st_ino;
  bool reclamar = i_cerrojo(a.fd, F_WRLCK, k_byte_en_uso, false) == 0;
  // Closing the descriptor (i_suelta) lets go of the turn as well.
  bool con_turno = false;
  if (!reclamar) {
    bool ok = i_ocupado(errno) && i_cerrojo(a.fd, F_WRLCK, k_byte_turno, true) == 0;
    con_turno = ok;
    ok = ok && i_cerrojo(a.fd, F_RDLCK, k_byte_en_uso, true) == 0;
    // What we waited for (a reclaim, most often) may have ended with its
    // process, leaving nobody else: whatever it left half done is done
    // again here. Everyone else holding the mark took it in turn before us
    // and found the object whole or made it so, so an object in use is
    // never made new under its users.
    if (ok && i_cerrojo(a.fd, F_WRLCK, k_byte_en_uso, false) == 0)
      reclamar = true;
    else if (ok && !i_ocupado(errno))
      ok = false;
    if (!ok) {
      pon_ultimo_error_de_errno();
      i_suelta_conservando_errno(a);
      return Apertura::fallo;
    }
  }
  // Under the lock the name can no longer be removed by a closer; if it
  // names another inode already, ours was removed before we got here.
  if (!i_mismo_inodo(dir, fichero, a.dev, a.ino)) {
    i_suelta(a);
    return Apertura::otra_vez;
  }
  if (reclamar && op.solo_abrir) {
    // Abandoned by dead users: the object is gone, as if its last user had
    // closed it. Remove it while holding the exclusive lock.
    ll.unlinkat(dir, fichero.c_str(), 0);
    i_suelta(a);
    return Apertura::no_existe;
  }
  if (reclamar) {
    // Nobody uses it: it is made new at the size asked for, whatever size
    // its dead users left (a file that a larger object left behind is not
    // kept, nor cleared, beyond it), with its blocks reserved.
    if ((static_cast<uint64_t>(st.st_size) != op.tam && ll.ftruncate(a.fd, static_cast<off_t>(op.tam)) != 0) ||
        (op.reservar && !i_reserva(a.fd, op.tam))) {
      pon_ultimo_error_de_errno();
      i_suelta_conservando_errno(a);
      return Apertura::fallo;
    }
    a.tam = op.tam;
  } else {
    // The size is read again under the shared mark: a reclaim we waited
    // for may have changed it, and nobody can now.
    if (ll.fstat(a.fd, &st) != 0) {
      pon_ultimo_error_de_errno();
      i_suelta_conservando_errno(a);
      return Apertura::fallo;
    }
    if (!i_tam_valido(st.st_size, op)) {
      i_suelta(a);
      SetLastError(ERROR_ACCESS_DENIED);
      return Apertura::fallo;
    }
    a.tam = static_cast<size_t>(st.st_size);
  }
  a.mem = i_mapea(a.fd, a.tam);
  if (!a.mem) {
    pon_ultimo_error_de_errno();
    i_suelta_conservando_errno(a);
    return Apertura::fallo;
  }
  if (reclamar) {
    if (op.inicializa && !op.inicializa(a.mem, a.tam, true, op.contexto)) {
      i_suelta_conservando_errno(a);
      return Apertura::fallo;
    }
    // Down to the shared mark: openers queued behind us go on.
    if (i_cerrojo(a.fd, F_RDLCK, k_byte_en_uso, false) != 0) {
      pon_ultimo_error_de_errno();
      i_suelta_conservando_errno(a);
      return Apertura::fallo;
    }
    if (con_turno) i_cerrojo(a.fd, F_UNLCK, k_byte_turno, false);
    return Apertura::reclamada;
  }
  if (con_turno) i_cerrojo(a.fd, F_UNLCK, k_byte_turno, false);
  if (op.comprueba && !op.comprueba(a.mem, a.tam, op.contexto)) {
    i_suelta_conservando_errno(a);
    return Apertura::fallo;
  }
  return Apertura::abierta;
}

bool i_tam_compatible(const ObjetoCompartido *o, const opciones_objeto &op) {
  if (o->tam_local < op.tam_local) return false;
  return op.tam_exacto ? o->tam == op.tam : o->tam >= op.tam;
}

// Non-blocking exclusive lock of one byte through the real system call (the
// sweep and the exit step must not meet faults that a test injects into
// the table for the call it is testing).
bool i_exclusivo_ya(int fd, off_t byte) { return cerrojo_real(fd, F_OFD_SETLK, F_WRLCK, byte, 1) == 0; }

void i_cerrojo_real(int fd, short tipo, off_t byte) { cerrojo_real(fd, F_OFD_SETLK, tipo, byte, 1); }

// At a normal exit the objects this process still has open lose their
// names when nobody else uses them, as their last close would have done.
// Nothing is closed or unmapped: threads still running may be using them.
// The exclusive lock is let go again at once, so that an opener that found
// the old file sees it gone and makes the object anew.
void i_al_salir() {
  const int e = errno;
  const uint32_t c = GetLastError();
  {
    // What cannot be done now is left to the next process's sweep.
    if (!toma_con_plazo(s_tabla->m, 1000)) return;
    std::unique_lock<std::mutex> g(s_tabla->m, std::adopt_lock);
    for (auto &par : s_tabla->objetos) {
      ObjetoCompartido *o = par.second;
      if (!o->vigente.load() || o->fd < 0) continue;
      if (!i_exclusivo_ya(o->fd, k_byte_cierre)) continue;  // another closer decides
      if (i_exclusivo_ya(o->fd, k_byte_en_uso)) {
        struct stat st;
        if (::fstatat(o->dir, o->fichero.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == o->dev &&
            st.st_ino == o->ino)
          ::unlinkat(o->dir, o->fichero.c_str(), 0);
        i_cerrojo_real(o->fd, F_RDLCK, k_byte_en_uso);
      }
      i_cerrojo_real(o->fd, F_UNLCK, k_byte_cierre);
    }
  }
  errno = e;
  SetLastError(c);
}

// ---- the sweep of abandoned files ----

// Names read from the directory at most, and files examined at most, in one
// sweep: its cost at a process's first use stays bounded whatever was left.
constexpr size_t k_max_leidos = 65536;
constexpr size_t k_max_examinados = 4096;
// A hidden file of a creation younger than this may still be on its way to
// its real name.
constexpr time_t k_edad_temporal_s = 60;
// The class of the claims' files (instancia.cpp).
constexpr char k_prefijo_reclamacion[] = "instancia.";

bool i_parece_objeto(const char *n) {
  if (std::strncmp(n, ".tmp.", 5) == 0) return true;
  // "<class>.<escaped name>"
  const char *p = n;
  while (*p >= 'a' && *p <= 'z') ++p;
  // (The empty object name leaves nothing after the dot.)
  return p != n && *p == '.';
}

bool i_fichero_candidato(const struct stat &st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600 && st.st_nlink == 1;
}

void i_barre_uno(int dir, const char *n) {
  struct stat st;
  if (::fstatat(dir, n, &st, AT_SYMLINK_NOFOLLOW) != 0 || !i_fichero_candidato(st)) return;
  if (n[0] == '.') {
    struct timespec ahora;
    clock_gettime(CLOCK_REALTIME, &ahora);
    if (ahora.tv_sec - st.st_ctim.tv_sec < k_edad_temporal_s) return;
  }
  int fd = ::openat(dir, n, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat fst;
  // Claims only, byte 1 first: claimers that find byte 0 taken look at byte
  // 1 to tell a sweep, which is over in a moment, from a holder. An object's
  // byte 1 is its closers' queue, and the sweep never takes it: a sweep
  // stopped half way (a debugger, SIGSTOP) must not hold up a closer of a
  // live object. On an object the sweep holds nothing but byte 0, and that
  // only when nobody uses the object.
  const bool reclamacion = std::strncmp(n, k_prefijo_reclamacion, sizeof k_prefijo_reclamacion - 1) == 0;
  if (::fstat(fd, &fst) == 0 && fst.st_dev == st.st_dev && fst.st_ino == st.st_ino && i_fichero_candidato(fst) &&
      (!reclamacion || i_exclusivo_ya(fd, k_byte_cierre)) && i_exclusivo_ya(fd, k_byte_en_uso) &&
      ::fstatat(dir, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == fst.st_dev && st.st_ino == fst.st_ino)
    ::unlinkat(dir, n, 0);
  ::close(fd);
}

}  // namespace

void barre_objetos_abandonados(int dir) {
  const int e = errno;
  const uint32_t c = GetLastError();
  std::vector<std::string> nombres;
  int d = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR *dp = d >= 0 ? ::fdopendir(d) : nullptr;
  if (!dp && d >= 0) ::close(d);
  if (dp) {
    ::rewinddir(dp);
    while (nombres.size() < k_max_leidos) {
      const dirent *ent = ::readdir(dp);
      if (!ent) break;
      if (i_parece_objeto(ent->d_name)) nombres.emplace_back(ent->d_name);
    }
    ::closedir(dp);
  }
  // When there are more than one sweep examines, each sweep starts
  // somewhere else, so that live objects early in the listing do not hide
  // the abandoned ones behind them for ever.
  size_t inicio = 0;
  if (nombres.size() > k_max_examinados) inicio = static_cast<size_t>(reloj_ms() ^ ::getpid()) % nombres.size();
  const size_t n = std::min(nombres.size(), k_max_examinados);
  for (size_t i = 0; i < n; ++i) i_barre_uno(dir, nombres[(inicio + i) % nombres.size()].c_str());
  errno = e;
  SetLastError(c);
}

std::string nombre_fichero_objeto(std::string_view clase, std::string_view nombre) {
  std::string r(clase);
  r += '.';
  r += nombre_de_objeto(nombre);
  return r;
}

ObjetoCompartido *abre_objeto(std::string_view clase, std::string_view nombre, const opciones_objeto &op,
                              bool *ya_existia) {
  if (ya_existia) *ya_existia = false;
  // A failure of this opening says nothing of the directory unless it asked.
  olvida_fallo_directorio();
  if (op.tam == 0 && (op.tam_exacto || !op.solo_abrir)) return i_falla(EINVAL);
  std::string fichero = nombre_fichero_objeto(clase, nombre);
  int dir_comun = directorio_privado();
  if (dir_comun < 0) return nullptr;
  struct stat sd;
  if (llamadas().fstat(dir_comun, &sd) != 0) return i_falla(errno);
  // The directory's identity is part of the key: a process that changes its
  // private directory (tests do) never mixes objects of two directories.
  const std::string clave_dir = std::to_string(sd.st_dev) + ":" + std::to_string(sd.st_ino);
  std::string clave = clave_dir + "/" + fichero;

  Tabla &t = i_tabla();
  std::lock_guard<std::mutex> g(t.m);
  if (!t.salida_registrada) {
    t.salida_registrada = true;
    std::atexit(i_al_salir);
  }
  auto it = t.objetos.find(clave);
  if (it != t.objetos.end()) {
    if (!i_tam_compatible(it->second, op)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    ++it->second->refs;
    if (ya_existia) *ya_existia = true;
    SetLastError(ERROR_ALREADY_EXISTS);
    return it->second;
  }

  int dir = i_toma_dir(t, clave_dir, dir_comun);
  if (dir < 0) return i_falla(errno);
  auto falla = [&t, &clave_dir]() -> ObjetoCompartido * {
    i_suelta_dir(t, clave_dir);
    return nullptr;
  };

  Abierto a;
  bool nuevo = false;
  for (int vuelta = 0;; ++vuelta) {
    if (vuelta == k_max_vueltas) {
      i_falla(EAGAIN);
      return falla();
    }
    Apertura r = i_abre_existente(dir, fichero, op, a);
    if (r == Apertura::fallo) return falla();
    if (r == Apertura::otra_vez) continue;
    if (r == Apertura::abierta || r == Apertura::reclamada) {
      nuevo = r == Apertura::reclamada;
      break;
    }
    if (op.solo_abrir) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return falla();
    }
    Creacion c = i_crea(dir, fichero, op, a);
    if (c == Creacion::fallo) return falla();
    if (c == Creacion::hecha) {
      nuevo = true;
      break;
    }
  }

  auto *o = new ObjetoCompartido;
  o->clave = clave;
  o->fichero = fichero;
  o->dir = dir;
  o->clave_dir = clave_dir;
  o->fd = a.fd;
  o->mem = a.mem;
  o->tam = a.tam;
  o->dev = a.dev;
  o->ino = a.ino;
  o->refs = 1;
  if (op.tam_local > 0) {
    const size_t n = (op.tam_local + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    o->local.reset(new std::max_align_t[n]);
    std::memset(o->local.get(), 0, n * sizeof(std::max_align_t));  // padding bytes too
    o->tam_local = op.tam_local;
  }
  o->se_puede_liberar = op.se_puede_liberar;
  o->contexto = op.contexto;
  t.objetos.emplace(clave, o);
  if (ya_existia) *ya_existia = !nuevo;
  SetLastError(nuevo ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return o;
}

void prepara_fork_objetos() { i_tabla(); }

void *memoria_objeto(const ObjetoCompartido *o) { return o ? o->mem : nullptr; }
size_t tam_objeto(const ObjetoCompartido *o) { return o ? o->tam : 0; }
void *local_objeto(const ObjetoCompartido *o) { return o ? o->local.get() : nullptr; }
int cerrojo_de_byte(int fd, int orden, short tipo, int64_t byte) {
  struct flock visto {};
  const int r = cerrojo(fd, orden, tipo, static_cast<off_t>(byte), 1, &visto);
  return orden == F_OFD_GETLK && r == 0 ? (visto.l_type == F_UNLCK ? 0 : 1) : r;
}

int descriptor_objeto(const ObjetoCompartido *o) { return o ? o->fd : -1; }
bool objeto_vigente(const ObjetoCompartido *o) { return o && o->vigente.load(std::memory_order_relaxed); }

bool cierra_objeto(ObjetoCompartido *o) {
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Tabla &t = i_tabla();
  std::unique_lock<std::mutex> g(t.m);
  if (--o->refs > 0) return true;
  if (!o->vigente.load()) {
    // Inherited through fork and already dropped; the memory stays mapped.
    delete o;
    return true;
  }
  if (o->se_puede_liberar && !o->se_puede_liberar(o->mem, o->tam, o->local.get(), o->contexto)) {
    // Kept, mark and mapping, for the rest of the process; a later opening
    // of the name finds it in the table again.
    o->refs = 0;
    return true;
  }
  t.objetos.erase(o->clave);
  g.unlock();

  auto &ll = llamadas();
  bool ok = true;
  int e = 0;
  if (i_cerrojo(o->fd, F_WRLCK, k_byte_cierre, true) != 0) {
    // Without our place in the queue we cannot tell whether we are last:
    // leave the file; the next user reclaims it.
    ok = false;
    e = errno;
  } else if (i_cerrojo(o->fd, F_WRLCK, k_byte_en_uso, false) == 0) {
    if (i_mismo_inodo(o->dir, o->fichero, o->dev, o->ino) && ll.unlinkat(o->dir, o->fichero.c_str(), 0) != 0) {
      ok = false;
      e = errno;
    }
  } else {
    // Still in use elsewhere. Give up the mark before the place in the
    // queue, so that the closer behind us sees us gone.
    cerrojo(o->fd, F_OFD_SETLK, F_UNLCK, k_byte_en_uso, 1);
  }
  if (ll.munmap(o->mem, o->tam) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ll.close(o->fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  {
    std::lock_guard<std::mutex> g2(t.m);
    i_suelta_dir(t, o->clave_dir);
  }
  delete o;
  if (!ok) {
    errno = e;
    pon_ultimo_error_de_errno();
  }
  return ok;
}

}  // namespace zuzive::plataforma
