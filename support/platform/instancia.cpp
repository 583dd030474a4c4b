// Lock files of instance claims: created or opened in the private
// directory, checked to be a regular file of this user, and locked
// exclusively without waiting. Claims are dropped in fork children.
#include "instancia.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objeto_compartido.h"
#include "plataforma.h"
#include "winbase.h"

namespace zuzive::plataforma {
namespace {

// Every live claim, so that a fork child can let go of them: a Windows
// handle of this kind is not inherited, and an inherited descriptor would
// keep the open-file description, and with it the lock, alive.
std::mutex s_m_reclamaciones;
reclamacion *s_reclamaciones = nullptr;
std::once_flag s_una_vez_fork;

void i_antes_de_fork() { s_m_reclamaciones.lock(); }
void i_padre_tras_fork() { s_m_reclamaciones.unlock(); }
void i_hijo_tras_fork() {
  for (reclamacion *r = s_reclamaciones; r; r = r->siguiente) {
    // The parent's description stays open, and its lock with it.
    if (r->fd >= 0) ::close(r->fd);
    r->fd = -1;
  }
  s_m_reclamaciones.unlock();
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

}  // namespace

std::string nombre_de_instancia(std::string_view nombre) {
  // A class of its own, so that claims never meet the files of mutexes or
  // segments of the same name.
  return nombre_fichero_objeto("instancia", nombre);
}

reclamacion *reclama_instancia(std::string_view nombre) {
  std::call_once(s_una_vez_fork, [] { pthread_atfork(i_antes_de_fork, i_padre_tras_fork, i_hijo_tras_fork); });
  std::unique_ptr<reclamacion> r(new reclamacion{-1, nullptr, nullptr});
  int dir = directorio_privado();
  if (dir < 0) return nullptr;
  const std::string fichero = nombre_de_instancia(nombre);
  // Held from the open to the link, so that no fork in between leaves a
  // child with a locked descriptor that the list does not know.
  std::lock_guard<std::mutex> g(s_m_reclamaciones);
  int fd;
  do {
    fd = llamadas().openat(dir, fichero.c_str(), O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    pon_ultimo_error_de_errno();
    return nullptr;
  }
  struct stat st;
  if (llamadas().fstat(fd, &st) != 0) {
    pon_ultimo_error_de_errno();
    i_cierra(fd);
    return nullptr;
  }
  // Only this user can write in the directory, but a FIFO or a device left
  // there under the name must not be taken for a claim.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    i_cierra(fd);
    return nullptr;
  }
  // An open-file-description lock: it belongs to this descriptor alone, so a
  // second claim from this same process is refused as well, and closing some
  // other descriptor of the file does not drop it.
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  if (llamadas().fcntl_lock(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EAGAIN || errno == EACCES)
      SetLastError(ERROR_ALREADY_EXISTS);
    else
      pon_ultimo_error_de_errno();
    i_cierra(fd);
    return nullptr;
  }
  r->fd = fd;
  i_enlaza(r.get());
  return r.release();
}

void suelta_instancia(reclamacion *r) {
  if (!r) return;
  {
    std::lock_guard<std::mutex> g(s_m_reclamaciones);
    i_desenlaza(r);
    if (r->fd >= 0) llamadas().close(r->fd);
  }
  delete r;
}

}  // namespace zuzive::plataforma
