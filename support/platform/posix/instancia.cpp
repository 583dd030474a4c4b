// Lock files of instance claims: created or opened in the private
// directory, checked to be a regular file of this user, and locked
// exclusively without waiting; removed when the claim is given up, at a
// normal exit, or by a sweep once their holder is gone. Claims are dropped
// in fork children.
#include "instancia.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objeto_compartido.h"
#include "llamadas.h"
#include "plataforma.h"
#include "sistema.h"
#include "base_windows.h"

namespace zuzive::plataforma {

// fd and dir are -1 once a fork child dropped the claim.
struct reclamacion {
  int fd;               // the locked lock file
  int dir;              // the private directory it lives in
  std::string fichero;  // its name there
  reclamacion *anterior;
  reclamacion *siguiente;
};

namespace {

// Every live claim, so that a fork child can let go of them: a Windows
// handle of this kind is not inherited, and an inherited descriptor would
// keep the open-file description, and with it the lock, alive.
// Timed only for the exit step, which must not hang behind a claimer stuck
// waiting for a stopped process.
std::mutex s_m_reclamaciones;
reclamacion *s_reclamaciones = nullptr;
std::once_flag s_una_vez;

// The claim is an exclusive lock on byte 0. Byte 1 is taken (before byte 0)
// only by a sweep of abandoned files, which never holds it for long.
constexpr off_t k_byte_reclamacion = 0;
constexpr off_t k_byte_barrido = 1;
// A name removed and made again under our feet this many times in a row is
// given up on.
constexpr int k_max_vueltas = 1000;
// How long a claimer waits at most for sweeps that hold the claim's lock
// (each holds it for a moment only, unless its process was stopped).
constexpr uint64_t k_espera_barrido_ms = 50;

void i_antes_de_fork() { s_m_reclamaciones.lock(); }
void i_padre_tras_fork() { s_m_reclamaciones.unlock(); }
void i_hijo_tras_fork() {
  for (reclamacion *r = s_reclamaciones; r; r = r->siguiente) {
    // The parent's description stays open, and its lock with it.
    if (r->fd >= 0) ::close(r->fd);
    if (r->dir >= 0) ::close(r->dir);
    r->fd = -1;
    r->dir = -1;
  }
  s_m_reclamaciones.unlock();
}

bool i_nombra(int dir, const std::string &fichero, int fd) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && a.st_nlink > 0 &&
         ::fstatat(dir, fichero.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// With s_m_reclamaciones held. The claim's file goes while the claim is
// still held: an opener that has the old file open sees, once it gets the
// lock, that the name no longer names it, and starts again.
void i_borra(reclamacion *r) {
  if (r->fd >= 0 && r->dir >= 0 && i_nombra(r->dir, r->fichero, r->fd)) ::unlinkat(r->dir, r->fichero.c_str(), 0);
}

// A normal exit takes the files of the claims still held with it.
void i_al_salir() {
  const int e = errno;
  const uint32_t c = GetLastError();
  {
    // What cannot be done now is left to the next process's sweep.
    if (!toma_con_plazo(s_m_reclamaciones, 1000)) return;
    std::unique_lock<std::mutex> g(s_m_reclamaciones, std::adopt_lock);
    for (reclamacion *r = s_reclamaciones; r; r = r->siguiente) i_borra(r);
  }
  errno = e;
  SetLastError(c);
}

// Called with s_m_reclamaciones held.
void i_enlaza(reclamacion *r) {
  r->anterior = nullptr;
  r->siguiente = s_reclamaciones;
  if (s_reclamaciones) s_reclamaciones->anterior = r;
  s_reclamaciones = r;
}

void i_desenlaza(reclamacion *r) {
  if (r->anterior)
    r->anterior->siguiente = r->siguiente;
  else
    s_reclamaciones = r->siguiente;
  if (r->siguiente) r->siguiente->anterior = r->anterior;
}

// Closes fd keeping the last error that the caller set.
void i_cierra(int fd) {
  uint32_t e = GetLastError();
  llamadas().close(fd);
  SetLastError(e);
}

enum class Intento { tomada, tomada_por_otro, otra_vez, fallo };

// A claim's file of this user whose mode lacks the owner's rights (left by
// a claimer of an older release that a restrictive umask and a kill caught
// between its creation and its chmod) is given mode 0600 back, so that the
// resource never stays unclaimable. True when the caller should look again.
bool i_repara_modo(int dir, const std::string &fichero) {
  int fd = ::openat(dir, fichero.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  bool ok = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
      (st.st_mode & 07777) != 0600) {
    char ruta[40];
    std::snprintf(ruta, sizeof ruta, "/proc/self/fd/%d", fd);
    ok = ::chmod(ruta, 0600) == 0;
  }
  ::close(fd);
  return ok;
}

// Makes the claim's file and takes the claim on it before it has a name, so
// that nobody ever meets it half made (with the umask's mode, say).
Intento i_crea(int dir, const std::string &fichero, int &fd) {
  std::string temporal;
  fd = crea_fichero_oculto(dir, temporal);
  if (fd < 0) {
    pon_ultimo_error_de_errno();
    return Intento::fallo;
  }
  // Nobody else knows the inode: granted at once.
  if (cerrojo_de_byte(fd, F_OFD_SETLK, F_WRLCK, k_byte_reclamacion) != 0 || publica_fichero(fd, dir, temporal, fichero) != 0) {
    const int e = errno;
    if (!temporal.empty()) ::unlinkat(dir, temporal.c_str(), 0);
    llamadas().close(fd);
    fd = -1;
    if (e == EEXIST) return Intento::otra_vez;  // another claimer made it first
    errno = e;
    pon_ultimo_error_de_errno();
    return Intento::fallo;
  }
  return Intento::tomada;
}

// One attempt on the file under the name. Leaves fd open only when taken.
// A sweep found on the file is waited for until limite_ms (reloj_ms).
Intento i_intenta(int dir, const std::string &fichero, uint64_t limite_ms, int &fd) {
  fd = abre_en_reintentando(dir, fichero.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return i_crea(dir, fichero, fd);
  if (fd < 0 && errno == EACCES && i_repara_modo(dir, fichero)) return Intento::otra_vez;
  if (fd < 0) {
    pon_ultimo_error_de_errno();
    return Intento::fallo;
  }
  struct stat st;
  if (llamadas().fstat(fd, &st) != 0) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return Intento::fallo;
  }
  // Only this user can write in the directory, but a FIFO, a device or a
  // second link to some other file left there under the name must not be
  // taken for a claim.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink > 1) {
    SetLastError(ERROR_ACCESS_DENIED);
    i_cierra(fd);
    return Intento::fallo;
  }
  // Left by an older release with the umask's mode (readable by nobody
  // else, but not 0600): the sweep looks only at files of mode 0600.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return Intento::fallo;
  }
  // An open-file-description lock: it belongs to this descriptor alone, so a
  // second claim from this same process is refused as well, and closing some
  // other descriptor of the file does not drop it.
  if (cerrojo_de_byte(fd, F_OFD_SETLK, F_WRLCK, k_byte_reclamacion) == 0) {
    // Removed while we waited for the lock: the claim must be made on the
    // file that has the name now.
    if (i_nombra(dir, fichero, fd)) return Intento::tomada;
    i_cierra(fd);
    return Intento::otra_vez;
  }
  if (errno != EAGAIN && errno != EACCES) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return Intento::fallo;
  }
  // Taken. A sweep holds the lock for a moment without claiming anything
  // (it holds byte 1 as well): wait for it to finish and look again.
  const int barrido = cerrojo_de_byte(fd, F_OFD_GETLK, F_WRLCK, k_byte_barrido);
  if (barrido < 0) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return Intento::fallo;
  }
  if (barrido == 1) {
    // Only for a while: a sweep stopped half way (a debugger, SIGSTOP)
    // must not hold the claimer up for as long as it stays stopped. Past
    // the limit the resource counts as taken, which it is for now.
    for (;;) {
      if (cerrojo_de_byte(fd, F_OFD_SETLK, F_RDLCK, k_byte_barrido) == 0) {
        i_cierra(fd);
        return Intento::otra_vez;
      }
      if (errno != EAGAIN && errno != EACCES) {
        pon_ultimo_error_de_errno();
        i_cierra(fd);
        return Intento::fallo;
      }
      if (reloj_ms() >= limite_ms) break;
      dormir_real_ms(1);
    }
    i_cierra(fd);
    SetLastError(ERROR_ALREADY_EXISTS);
    return Intento::tomada_por_otro;
  }
  // The file we hold may be one whose holder or sweep removed it since.
  const bool nombrado = i_nombra(dir, fichero, fd);
  i_cierra(fd);
  if (!nombrado) return Intento::otra_vez;
  SetLastError(ERROR_ALREADY_EXISTS);
  return Intento::tomada_por_otro;
}

}  // namespace

std::string nombre_de_instancia(std::string_view nombre) {
  // A class of its own, so that claims never meet the files of mutexes or
  // segments of the same name.
  return nombre_fichero_objeto("instancia", nombre);
}

reclamacion *reclama_instancia(std::string_view nombre) {
  std::call_once(s_una_vez, [] {
    pthread_atfork(i_antes_de_fork, i_padre_tras_fork, i_hijo_tras_fork);
    std::atexit(i_al_salir);
  });
  int dir_comun = directorio_privado();
  if (dir_comun < 0) return nullptr;
  std::unique_ptr<reclamacion> r(new reclamacion{-1, -1, nombre_de_instancia(nombre), nullptr, nullptr});
  // Held from the open to the link, so that no fork in between leaves a
  // child with a locked descriptor that the list does not know.
  std::lock_guard<std::mutex> g(s_m_reclamaciones);
  // Our own descriptor of the directory, for the removal of the file when
  // the claim is given up.
  r->dir = ::fcntl(dir_comun, F_DUPFD_CLOEXEC, 0);
  if (r->dir < 0) {
    pon_ultimo_error_de_errno();
    return nullptr;
  }
  const uint64_t limite_ms = reloj_ms() + k_espera_barrido_ms;
  for (int vuelta = 0;; ++vuelta) {
    int fd = -1;
    Intento i = vuelta == k_max_vueltas ? Intento::fallo : i_intenta(r->dir, r->fichero, limite_ms, fd);
    if (vuelta == k_max_vueltas) SetLastError(ERROR_LOCK_VIOLATION);
    if (i == Intento::otra_vez) continue;
    if (i != Intento::tomada) {
      i_cierra(r->dir);
      return nullptr;
    }
    r->fd = fd;
    break;
  }
  i_enlaza(r.get());
  return r.release();
}

int sondea_instancia(std::string_view nombre) {
  const int dir = directorio_privado();
  if (dir < 0) return -1;
  const std::string fichero = nombre_de_instancia(nombre);
  int fd = abre_en_reintentando(dir, fichero.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // No file, no holder: a claimer between making its file and naming it
  // has claimed nothing yet.
  if (fd < 0 && errno == ENOENT) return 1;
  int respuesta = -2;  // -2: the claim itself must answer
  if (fd >= 0) {
    struct stat st;
    if (llamadas().fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
        (st.st_mode & 07777) == 0600) {
      if (cerrojo_de_byte(fd, F_OFD_SETLK, F_WRLCK, k_byte_reclamacion) == 0) {
        // Free (the file a killed holder left, or one removed since we
        // opened it); the next sweep takes it away.
        respuesta = 1;
      } else if ((errno == EAGAIN || errno == EACCES) &&
                 cerrojo_de_byte(fd, F_OFD_GETLK, F_WRLCK, k_byte_barrido) == 0 && i_nombra(dir, fichero, fd)) {
        // Held, and not by a sweep, on the file the name names.
        SetLastError(ERROR_ALREADY_EXISTS);
        respuesta = 0;
      }
    }
    i_cierra(fd);
  }
  if (respuesta != -2) return respuesta;
  // Anything out of the common way (a sweep at work, a file to repair or
  // refuse, a failure to report) is the claim's to answer.
  reclamacion *r = reclama_instancia(nombre);
  if (!r) return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : -1;
  suelta_instancia(r);
  return 1;
}

void suelta_instancia(reclamacion *r) {
  if (!r) return;
  {
    std::lock_guard<std::mutex> g(s_m_reclamaciones);
    i_desenlaza(r);
    i_borra(r);
    if (r->fd >= 0) llamadas().close(r->fd);
    if (r->dir >= 0) ::close(r->dir);
  }
  delete r;
}

}  // namespace zuzive::plataforma
