// Streams with sharing modes, attributes, directories and free space on
// POSIX. Sharing is kept per process and file, and between processes with
// open-file-description locks on a small object of the private directory.
#include "ficheros.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <pthread.h>
#include <unordered_map>
#include <vector>

#include "descriptores.h"
#include "llamadas.h"
#include "objeto_compartido.h"
#include "plataforma.h"
#include "sistema.h"
#include "base_windows.h"

namespace zuzive::plataforma {
namespace {

enum class resultado { ok, ocupado, sin_soporte };

resultado i_bloquea(int fd, int cmd, short tipo, off_t desde, off_t n) {
  if (cerrojo(fd, cmd, tipo, desde, n) == 0) return resultado::ok;
  if (errno == EAGAIN || errno == EACCES) return resultado::ocupado;
  return resultado::sin_soporte;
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
      const int fd = abre_en_reintentando(dir_, pieza.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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
  int fd = abre_en_reintentando(r.dir(), r.resto(), O_PATH | O_CLOEXEC);
  if (fd < 0) return -1;
  int res = llamadas().fstatvfs(fd, sv);
  i_cierra(fd);
  return res;
}

}  // namespace

int abre_ruta(const char *ruta, int flags, mode_t modo) {
  if (std::strlen(ruta) < PATH_MAX) return abre_reintentando(ruta, flags, modo);
  RutaPorPartes r(ruta);
  if (!r.ok()) return -1;
  return abre_en_reintentando(r.dir(), r.resto(), flags, modo);
}

// ---- sharing ---------------------------------------------------------------
//
// The marks of an open never touch the data file: an application's own
// advisory locks on it (a whole-file lockf or fcntl lock, by any process)
// must neither refuse nor hold up an open, and ours must not hold up its
// lockf. They live in a small object of the private directory named after
// the file's device and inode (the shared-object protocol of
// objeto_compartido.h: one descriptor per process, an "in use" mark, removal
// at the last close anywhere, inode recheck on opening).
//
// One registration per process and file: it counts this process's opens of
// each kind (reads, writes, denies reading, denies writing). An open is
// judged against the counts for this process, and against other processes
// only for a kind the process does not show yet; a kind it shows already
// cannot be opposed by another process, since every opener asks about the
// opposite kind before it is granted. The registration shows a kind to
// other processes by a lock on the object while its count is not 0:
//   byte k_leer: shared by readers, exclusive by one that denies reading.
//     Opens that deny reading deny everything, so two of them are never
//     both granted anyway, and the kernel's own exclusion decides
//     reader against denier at once, without a gate.
//   bytes k_escribe and k_niega_escribir: shared locks; writers and those
//     that deny writing each may be many, so the newcomer takes its own byte
//     and asks about the other one under the gate (byte k_puerta, exclusive,
//     held for the check only).
// Bytes 0 and 1 belong to the object protocol.
namespace {

constexpr off_t k_puerta = 8;
constexpr off_t k_leer = 9;
constexpr off_t k_escribe = 10;
constexpr off_t k_niega_escribir = 11;

struct Registro {
  dev_t dev;
  ino_t ino;
  ObjetoCompartido *obj;  // null: the private directory could not be used
  uint64_t generacion;    // of the private directory the object lives in
  uint32_t lee = 0, niega_leer = 0, escribe = 0, niega_escribir = 0;
  uint32_t titulares = 0;
};

struct Titular {
  Registro *r = nullptr;
  bool lee, escribe, niega_leer, niega_escribir;
};

struct Clave {
  dev_t dev;
  ino_t ino;
  bool operator==(const Clave &o) const { return dev == o.dev && ino == o.ino; }
};
struct HashClave {
  size_t operator()(const Clave &c) const noexcept {
    return std::hash<uint64_t>()(static_cast<uint64_t>(c.ino) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(c.dev));
  }
};

// Registrations whose streams have all closed are kept for a while, free
// of every mark but the object's "in use" one: a program that opens and
// closes the same files over and over would otherwise make and remove the
// object at every open. The oldest go beyond this many, and all at exit.
constexpr size_t k_max_inactivos = 16;

struct TablaComparticion {
  std::mutex m;
  std::unordered_map<Clave, Registro *, HashClave> registros;
  std::vector<Registro *> inactivos;  // oldest first
  // Holders by the data descriptor they were granted for.
  std::vector<Titular> por_fd;
};

TablaComparticion *s_comparticion = nullptr;

// A child of fork must not find the mutex held by a thread that does not
// exist in it, nor the table half changed: the mutex is taken across the
// fork. The registrations the child inherited stay: their objects are no
// longer valid in the child (objeto_vigente), which every use checks.
void i_comparticion_antes_de_fork() { s_comparticion->m.lock(); }
void i_comparticion_tras_fork() { s_comparticion->m.unlock(); }

void i_al_salir() { comparticion_suelta_inactivos(); }

TablaComparticion &i_comparticion() {
  static TablaComparticion *t = [] {
    // The objects' handlers first: this table's mutex is held while objects
    // are opened and closed, so its preparer must run before theirs.
    prepara_fork_objetos();
    s_comparticion = new TablaComparticion;  // never destroyed: closes may run from exit callbacks
    pthread_atfork(i_comparticion_antes_de_fork, i_comparticion_tras_fork, i_comparticion_tras_fork);
    std::atexit(i_al_salir);
    return s_comparticion;
  }();
  return *t;
}

// At load: a fork during the first use would leave the child inside a
// half-run static initialiser.
[[maybe_unused]] const TablaComparticion &s_comparticion_al_cargar = i_comparticion();

int i_objeto_fd(const Registro *r) {
  return r->obj && objeto_vigente(r->obj) ? descriptor_objeto(r->obj) : -1;
}

// What byte k_leer holds for counts of readers and deniers of reading.
short i_tipo_leer(uint32_t lee, uint32_t niega_leer) {
  return niega_leer ? F_WRLCK : lee ? F_RDLCK : F_UNLCK;
}

void i_pon_leer(int ofd, short antes, short despues) {
  if (ofd >= 0 && antes != despues) i_bloquea(ofd, F_OFD_SETLK, despues, k_leer, 1);
}

void i_suelta_byte(int ofd, off_t byte) {
  if (ofd >= 0) i_bloquea(ofd, F_OFD_SETLK, F_UNLCK, byte, 1);
}

// Does another process show the mark?
resultado i_ajeno(int ofd, off_t byte) {
  struct flock visto {};
  if (cerrojo(ofd, F_OFD_GETLK, F_WRLCK, byte, 1, &visto) != 0) return resultado::sin_soporte;
  return visto.l_type == F_UNLCK ? resultado::ok : resultado::ocupado;
}

void i_libera_registro(TablaComparticion &t, Registro *r);

// The last stream of the registration has gone: keep it among the idle ones.
void i_sin_titulares(TablaComparticion &t, Registro *r) {
  // One without its object (the private directory failed) is not kept: the
  // next open tries the directory again.
  if (!r->obj || !objeto_vigente(r->obj)) {
    i_libera_registro(t, r);
    return;
  }
  t.inactivos.push_back(r);
  if (t.inactivos.size() > k_max_inactivos) {
    Registro *viejo = t.inactivos.front();
    t.inactivos.erase(t.inactivos.begin());
    i_libera_registro(t, viejo);
  }
}

void i_libera_registro(TablaComparticion &t, Registro *r) {
  auto it = t.registros.find(Clave{r->dev, r->ino});
  if (it != t.registros.end() && it->second == r) t.registros.erase(it);
  if (r->obj) {
    int e = errno;
    uint32_t c = GetLastError();
    cierra_objeto(r->obj);
    errno = e;
    SetLastError(c);
  }
  delete r;
}

// Drops one holder's counts and, with the last of a kind, the kind's mark.
void i_suelta_titular(TablaComparticion &t, Titular &ti) {
  Registro *r = ti.r;
  ti.r = nullptr;
  const int ofd = i_objeto_fd(r);
  const short antes = i_tipo_leer(r->lee, r->niega_leer);
  r->lee -= ti.lee;
  r->niega_leer -= ti.niega_leer;
  r->escribe -= ti.escribe;
  r->niega_escribir -= ti.niega_escribir;
  i_pon_leer(ofd, antes, i_tipo_leer(r->lee, r->niega_leer));
  if (ti.escribe && r->escribe == 0) i_suelta_byte(ofd, k_escribe);
  if (ti.niega_escribir && r->niega_escribir == 0) i_suelta_byte(ofd, k_niega_escribir);
  if (--r->titulares == 0) i_sin_titulares(t, r);
}

std::string i_nombre_registro(dev_t dev, ino_t ino) {
  return std::to_string(static_cast<uint64_t>(dev)) + "." + std::to_string(static_cast<uint64_t>(ino));
}

// The object of a registration, or null with errno and the last error
// saying why it could not be had. Keeps them otherwise.
ObjetoCompartido *i_abre_marcas(dev_t dev, ino_t ino) {
  opciones_objeto op;
  op.tam = 1;
  // Only its locks are used: nothing is ever stored in its mapping, and a
  // full private directory must not keep the marks from working.
  op.reservar = false;
  op.repara_modo = true;
  const int e = errno;
  const uint32_t c = GetLastError();
  errno = 0;
  ObjetoCompartido *o = abre_objeto("comparte", i_nombre_registro(dev, ino), op, nullptr);
  if (o) {
    errno = e;
    SetLastError(c);
  } else {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_SHARING_VIOLATION);
    if (errno == 0) errno = errno_de_codigo(GetLastError());
  }
  return o;
}

// Once per process: the first open whose check against other processes
// could not be made gives back its cause, for the caller to report; the
// last error of every such refusal says it again. An open that has no room
// for it leaves it to the next.
void i_avisa_sin_comprobacion(aviso_comparticion *aviso, dev_t dev, ino_t ino, bool rechazada) {
  static std::atomic<bool> s_avisado{false};
  if (!aviso || s_avisado.exchange(true)) return;
  aviso->hay = true;
  aviso->objeto = "comparte." + i_nombre_registro(dev, ino);
  aviso->error_c = errno;
  aviso->codigo = GetLastError();
  aviso->rechaza = rechazada;
}

bool i_comparticion_toma(int fd, const struct stat &st, bool lee, bool escribe, int modo_comparticion,
                         aviso_comparticion *aviso) {
  const bool niega_leer = modo_comparticion == k_comparte_niega_todo;
  const bool niega_escribir = niega_leer || modo_comparticion == k_comparte_niega_escribir;
  if (fd < 0) {
    errno = EBADF;
    pon_ultimo_error_de_errno();
    return false;
  }
  TablaComparticion &t = i_comparticion();
  std::lock_guard<std::mutex> g(t.m);
  if (static_cast<size_t>(fd) >= t.por_fd.size()) t.por_fd.resize(static_cast<size_t>(fd) + 64);
  // The kernel gave this descriptor number again: whatever held it before was
  // closed without us (a plain fclose) and has no say any more.
  if (t.por_fd[fd].r) i_suelta_titular(t, t.por_fd[fd]);
  // Sharing is about a file's contents: a device or a FIFO (/dev/null, a
  // terminal) is open to everyone, or any user could deny it to all others.
  if (!S_ISREG(st.st_mode)) return true;

  Registro *r = nullptr;
  auto it = t.registros.find(Clave{st.st_dev, st.st_ino});
  if (it != t.registros.end()) {
    r = it->second;
    if (r->titulares == 0) {
      for (auto i = t.inactivos.begin(); i != t.inactivos.end(); ++i)
        if (*i == r) {
          t.inactivos.erase(i);
          break;
        }
    }
    if ((r->obj && !objeto_vigente(r->obj)) ||
        (r->titulares == 0 && r->generacion != generacion_directorio_privado())) {
      // Inherited through fork (its holders are the parent's), or idle and
      // of a private directory given up since: start anew.
      t.registros.erase(it);
      if (r->titulares == 0) i_libera_registro(t, r);
      r = nullptr;
    }
  }
  // An open that writes or denies anything needs the check against other
  // processes; one that only reads takes nothing from anybody, and is
  // granted on this process's counts alone when the check cannot be made
  // (a private directory squatted by another user must not deny every
  // read of the user's files).
  const bool necesita = escribe || niega_leer || niega_escribir;
  // Set, with errno and the last error, when the check cannot be made.
  bool sin_comprobar = false;
  const bool nuevo = r == nullptr;
  if (nuevo) {
    const uint64_t generacion = generacion_directorio_privado();
    ObjetoCompartido *o = i_abre_marcas(st.st_dev, st.st_ino);
    sin_comprobar = o == nullptr;
    r = new Registro{st.st_dev, st.st_ino, o, generacion};
    t.registros.emplace(Clave{st.st_dev, st.st_ino}, r);
  } else if (!r->obj && necesita) {
    // Only plain readers hold it (nothing else is granted without the
    // object): the object is tried again, and they are shown on it.
    const uint64_t generacion = generacion_directorio_privado();
    ObjetoCompartido *o = i_abre_marcas(st.st_dev, st.st_ino);
    sin_comprobar = o == nullptr;
    if (o) {
      r->obj = o;
      r->generacion = generacion;
      const resultado q = i_bloquea(descriptor_objeto(o), F_OFD_SETLK, i_tipo_leer(r->lee, r->niega_leer), k_leer, 1);
      if (q == resultado::ocupado) {
        // Another process denies reading, against our readers already.
        errno = EACCES;
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
      }
      sin_comprobar = q != resultado::ok;
      if (sin_comprobar) pon_ultimo_error_de_errno();
    }
  }
  if (sin_comprobar) {
    i_avisa_sin_comprobacion(aviso, st.st_dev, st.st_ino, necesita);
    if (necesita) {
      if (r->titulares == 0) i_sin_titulares(t, r);
      return false;
    }
  }

  bool conflicto = (lee && r->niega_leer) || (escribe && r->niega_escribir) || (niega_leer && r->lee) ||
                   (niega_escribir && r->escribe);
  const int ofd = i_objeto_fd(r);
  const short leer_antes = i_tipo_leer(r->lee, r->niega_leer);
  const short leer_despues = i_tipo_leer(r->lee + lee, r->niega_leer + niega_leer);
  bool puse_leer = false, puse_escribe = false, puse_niega = false;
  // A lock call that fails for another reason than a holder (ENOLCK, say)
  // leaves the check unmade.
  auto no_se_pudo = [&]() {
    sin_comprobar = true;
    pon_ultimo_error_de_errno();
  };
  if (!conflicto && ofd >= 0 && leer_despues != leer_antes) {
    resultado q = i_bloquea(ofd, F_OFD_SETLK, leer_despues, k_leer, 1);
    conflicto = q == resultado::ocupado;
    puse_leer = q == resultado::ok;
    if (q == resultado::sin_soporte) no_se_pudo();
  }
  const bool nuevo_escribe = escribe && r->escribe == 0;
  const bool nuevo_niega = niega_escribir && r->niega_escribir == 0;
  if (!conflicto && !sin_comprobar && ofd >= 0 && (nuevo_escribe || nuevo_niega)) {
    if (i_bloquea(ofd, F_OFD_SETLKW, F_WRLCK, k_puerta, 1) == resultado::ok) {
      if (nuevo_escribe) {
        const resultado q = i_bloquea(ofd, F_OFD_SETLK, F_RDLCK, k_escribe, 1);
        puse_escribe = q == resultado::ok;
        const resultado a = puse_escribe ? i_ajeno(ofd, k_niega_escribir) : resultado::sin_soporte;
        conflicto = a == resultado::ocupado;
        if (a == resultado::sin_soporte) no_se_pudo();
      }
      if (!conflicto && !sin_comprobar && nuevo_niega) {
        const resultado q = i_bloquea(ofd, F_OFD_SETLK, F_RDLCK, k_niega_escribir, 1);
        puse_niega = q == resultado::ok;
        const resultado a = puse_niega ? i_ajeno(ofd, k_escribe) : resultado::sin_soporte;
        conflicto = a == resultado::ocupado;
        if (a == resultado::sin_soporte) no_se_pudo();
      }
      i_suelta_byte(ofd, k_puerta);
    } else {
      no_se_pudo();
    }
  }
  if (sin_comprobar) i_avisa_sin_comprobacion(aviso, st.st_dev, st.st_ino, necesita);
  if (conflicto || (sin_comprobar && necesita)) {
    if (puse_leer) i_pon_leer(ofd, leer_despues, leer_antes);
    if (puse_escribe) i_suelta_byte(ofd, k_escribe);
    if (puse_niega) i_suelta_byte(ofd, k_niega_escribir);
    if (r->titulares == 0) i_sin_titulares(t, r);
    if (conflicto) {
      errno = EACCES;
      SetLastError(ERROR_SHARING_VIOLATION);
    }
    return false;
  }
  r->lee += lee;
  r->niega_leer += niega_leer;
  r->escribe += escribe;
  r->niega_escribir += niega_escribir;
  ++r->titulares;
  t.por_fd[fd] = Titular{r, lee, escribe, niega_leer, niega_escribir};
  return true;
}

}  // namespace

bool comparticion_toma(int fd, bool lee, bool escribe, int modo_comparticion, aviso_comparticion *aviso) {
  struct stat st;
  if (llamadas().fstat(fd, &st) != 0) {
    pon_ultimo_error_de_errno();
    return false;
  }
  return i_comparticion_toma(fd, st, lee, escribe, modo_comparticion, aviso);
}

void comparticion_suelta(int fd) {
  if (fd < 0) return;
  TablaComparticion &t = i_comparticion();
  std::lock_guard<std::mutex> g(t.m);
  if (static_cast<size_t>(fd) < t.por_fd.size() && t.por_fd[fd].r) i_suelta_titular(t, t.por_fd[fd]);
}

void comparticion_suelta_inactivos() {
  TablaComparticion &t = i_comparticion();
  std::lock_guard<std::mutex> g(t.m);
  std::vector<Registro *> v;
  v.swap(t.inactivos);
  for (Registro *r : v) i_libera_registro(t, r);
}

int cierra_flujo(FILE *f) {
  if (f) comparticion_suelta(::fileno(f));
  return llamadas().fclose(f);
}

bool modo_de_flujo_valido(const char *modo) {
  modo_apertura m;
  return i_interpreta_modo(modo, &m);
}

bool abre_compartido(const char *ruta, int flags, bool trunca, int modo_comparticion, aviso_comparticion *aviso,
                     fichero_abierto *abierto) {
  // Never O_TRUNC here: a refused open must leave another holder's file as
  // it was, so truncation waits until the sharing is granted.
  // O_NONBLOCK: the open of a FIFO would otherwise wait for the other end,
  // without end if none comes (a writer with no reader fails with ENXIO
  // instead). Cleared at once: the transfers block as ever.
  // A file under a lease answers a non-blocking open with EWOULDBLOCK
  // (a FIFO never does): that open waits for the lease to be broken, as any
  // other open would.
  flags |= O_CLOEXEC;
  bool sin_espera = true;
  int fd = abre_ruta(ruta, flags | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EWOULDBLOCK) {
    sin_espera = false;
    fd = abre_ruta(ruta, flags, 0666);
  }
  if (fd < 0) {
    pon_ultimo_error_de_errno();
    return false;
  }
  // The status flags are those of the open: setting them back without
  // O_NONBLOCK needs no F_GETFL first.
  if (sin_espera && ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return false;
  }
  struct stat st;
  if (llamadas().fstat(fd, &st) != 0) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return false;
  }
  // A directory is no file to transfer (the C runtime refuses it; glibc
  // would hand out a stream whose every read fails).
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return false;
  }
  const int acceso = flags & O_ACCMODE;
  if (!i_comparticion_toma(fd, st, acceso != O_WRONLY, acceso != O_RDONLY, modo_comparticion, aviso)) {
    i_cierra(fd);
    return false;
  }
  // Truncation means nothing to a device or a FIFO (/dev/full, a pipe), and
  // ftruncate fails on them.
  const bool regular = S_ISREG(st.st_mode);
  uint64_t tam = static_cast<uint64_t>(st.st_size);
  if (trunca && regular && tam != 0) {
    int r;
    do {
      r = llamadas().ftruncate(fd, 0);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      pon_ultimo_error_de_errno();
      const int e = errno;
      comparticion_suelta(fd);
      i_cierra(fd);
      errno = e;
      return false;
    }
    tam = 0;
  }
  *abierto = fichero_abierto{fd, regular, tam};
  return true;
}

FILE *abre_flujo(const char *ruta, const char *modo, int modo_comparticion, aviso_comparticion *aviso) {
  modo_apertura m;
  if (!ruta || !i_interpreta_modo(modo, &m)) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  fichero_abierto a;
  if (!abre_compartido(ruta, m.flags, m.trunca, modo_comparticion, aviso, &a)) return nullptr;
  FILE *f = llamadas().fdopen(a.fd, m.modo_fdopen);
  if (!f) {
    pon_ultimo_error_de_errno();
    const int e = errno;
    comparticion_suelta(a.fd);
    i_cierra(a.fd);
    errno = e;
    return nullptr;
  }
  // A signal interrupts writes to anything but a regular file, and glibc
  // drops its buffer when the write that empties it is interrupted: such a
  // stream writes through, so that no byte of it waits where it can be lost.
  if (m.escribe && !a.regular) ::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

ssize_t lee_todo(int fd, void *buffer, size_t n, size_t *hecho) {
  auto *p = static_cast<uint8_t *>(buffer);
  size_t leidos = 0;
  while (leidos < n) {
    // No single read passes more than 1 GiB.
    const size_t resta = n - leidos;
    const size_t trozo = resta > (size_t{1} << 30) ? (size_t{1} << 30) : resta;
    const ssize_t r = llamadas().read(fd, p + leidos, trozo);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (hecho) *hecho = leidos;
      return -1;
    }
    if (r == 0) break;
    leidos += static_cast<size_t>(r);
  }
  if (hecho) *hecho = leidos;
  return static_cast<ssize_t>(leidos);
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

char16_t letra_de_unidad(const char16_t *) { return u' '; }

bool raiz_de_unidad(uint16_t, std::string *raiz) {
  raiz->clear();
  return true;
}

}  // namespace zuzive::plataforma
