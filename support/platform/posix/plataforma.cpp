// Last-error codes, the replaceable sleep and clock, the replaceable
// system-call table and the private directory of named objects.
#include "llamadas.h"
#include "plataforma.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <vector>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "objeto_compartido.h"
#include "plataforma_interno.h"
#include "base_windows.h"

namespace zuzive::plataforma {
namespace {

thread_local uint32_t t_ultimo_error = 0;


int i_open(const char *r, int f, mode_t m) { return ::open(r, f, m); }
int i_openat(int d, const char *r, int f, mode_t m) { return ::openat(d, r, f, m); }
int i_fcntl_lock(int fd, int cmd, struct flock *fl) { return ::fcntl(fd, cmd, fl); }
int i_statvfs(const char *r, struct statvfs *st) { return ::statvfs(r, st); }
int i_mkdir(const char *r, mode_t m) { return ::mkdir(r, m); }
int i_fseeko(FILE *f, off_t p, int o) { return ::fseeko(f, p, o); }
off_t i_ftello(FILE *f) { return ::ftello(f); }

// A signal whose handler lacks SA_RESTART interrupts the system call under
// the stream, and fread/fwrite come back short with the error indicator set.
// The interruption is no failure of the transfer: the remaining bytes are
// asked for again, in bytes so that a part of an element that went through
// is never repeated, and the indicator is cleared only when this
// interruption set it.
size_t i_fread(void *b, size_t tam, size_t n, FILE *f) {
  size_t total;
  if (tam == 0 || n == 0 || __builtin_mul_overflow(tam, n, &total)) return ::fread(b, tam, n, f);
  auto *p = static_cast<unsigned char *>(b);
  const bool error_antes = ::ferror(f) != 0;
  const int errno_antes = errno;
  size_t hecho = 0;
  for (;;) {
    errno = 0;
    hecho += ::fread(p + hecho, 1, total - hecho, f);
    if (hecho == total || errno != EINTR || ::feof(f)) break;
    if (!error_antes) ::clearerr(f);
  }
  if (errno == 0) errno = errno_antes;
  return hecho / tam;
}

// Writing is harder: when glibc empties its own buffer and the write is
// interrupted, it drops what was left of the buffer, and a retry cannot
// know it. Only slow files (pipes, FIFOs, sockets, terminals) interrupt a
// transfer; a regular file never does, and a write to one is the C
// library's own, under its lock and with its own account of a short write.
// The library opens its writable streams on anything else without a
// buffer: glibc then never holds bytes of theirs, an interrupted write only
// comes back short, and the rest is asked for again. A buffered stream on a
// slow file that the library did not open (standard output into a pipe)
// keeps glibc's buffer for what fits in it; a larger transfer goes to the
// descriptor here, resumed after every interruption, after what is pending
// (an interruption there is a failure: those bytes are gone).
// Every path runs under the stream's lock: another thread's bytes never
// fall between the pieces of one transfer, nor under the position the
// stream learns at the end.
bool i_es_regular(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

size_t i_fwrite(const void *b, size_t tam, size_t n, FILE *f) {
  size_t total;
  if (tam == 0 || n == 0 || __builtin_mul_overflow(tam, n, &total)) return ::fwrite(b, tam, n, f);
  auto *p = static_cast<const unsigned char *>(b);
  const int errno_antes = errno;
  size_t hecho = 0;
  ::flockfile(f);
  const bool error_antes = ::ferror(f) != 0;
  int regular = -1;  // asked of the system only for a transfer that does not fit
  for (;;) {
    // Asked again after every interruption: the first write makes the
    // buffer, and a retry must not copy into it what its flush could drop.
    const size_t resto = total - hecho;
    const size_t buffer = __fbufsize(f);
    // No buffer yet: glibc sends whole blocks straight from the caller's
    // bytes and only copies the rest, so an interruption loses nothing
    // there; nor where all of it fits, nor on an unbuffered stream.
    bool por_el_flujo = buffer <= 1 || (!__flbf(f) && __fpending(f) + resto <= buffer);
    if (!por_el_flujo) {
      if (regular < 0) regular = i_es_regular(::fileno(f)) ? 1 : 0;
      por_el_flujo = regular == 1;
    }
    if (por_el_flujo) {
      errno = 0;
      hecho += ::fwrite(p + hecho, 1, resto, f);
      if (hecho == total || errno != EINTR) break;
      if (!error_antes) ::clearerr(f);
      continue;
    }
    // The flush also brings back a descriptor that a read-ahead moved past
    // the stream's place.
    if (::fflush(f) != 0) break;
    const int fd = ::fileno(f);
    while (hecho < total) {
      const ssize_t k = ::write(fd, p + hecho, total - hecho);
      if (k > 0) {
        hecho += static_cast<size_t>(k);
      } else if (k < 0 && errno == EINTR) {
        continue;
      } else {
        // A real failure: the stream answers it as its own fwrite would.
        if (k == 0) errno = EIO;
        f->_flags |= _IO_ERR_SEEN;
        break;
      }
    }
    // The stream learns the descriptor's new place (a pipe has none).
    const int e = errno;
    const off_t donde = ::lseek(fd, 0, SEEK_CUR);
    if (donde >= 0) ::fseeko(f, donde, SEEK_SET);
    errno = hecho == total ? 0 : e;
    break;
  }
  ::funlockfile(f);
  if (errno == 0) errno = errno_antes;
  return hecho / tam;
}

constexpr llamadas_sistema k_reales = {
    i_open,   i_openat, ::close,  ::read,   ::write,    ::pread,    ::pwrite,    i_fcntl_lock, ::ftruncate,
    ::fstat,  ::fstatat, i_statvfs, ::fstatvfs, ::mmap, ::munmap, ::linkat, ::unlinkat, i_mkdir,
    ::mkdirat, ::posix_fallocate, ::fsync, ::fflush, ::fclose, i_fwrite, i_fread, i_fseeko, i_ftello, ::fdopen,
};

llamadas_sistema s_llamadas = k_reales;

std::mutex s_mutex_dir;
int s_dir_fd = -1;
// What the cached descriptor was opened for: "=" and $XDG_RUNTIME_DIR, or
// empty when that is unset. Never destroyed: exit callbacks may reach the
// private directory after static destructors ran.
std::string &i_dir_clave() {
  static std::string *const s = new std::string;
  return *s;
}
// The directory that this process has swept already.
dev_t s_barrido_dev = 0;
ino_t s_barrido_ino = 0;

}  // namespace


uint32_t pon_ultimo_error_de_errno() {
  uint32_t c = codigo_de_errno(errno);
  t_ultimo_error = c;
  return c;
}


void dormir_real_ms(uint32_t ms) {
  struct timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // Resume after a signal until the whole pause has passed.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}


uint64_t reloj_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

bool registra_ganchos_fork(void (*antes)(), void (*padre)(), void (*hijo)()) {
  return ::pthread_atfork(antes, padre, hijo) == 0;
}

std::string nombre_programa() {
  const char *n = program_invocation_short_name;
  return n ? std::string(n) : std::string();
}

std::string texto_de_error(uint32_t codigo) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be in buf.
  const char *t = ::strerror_r(errno_de_codigo(codigo), buf, sizeof buf);
  return t ? std::string(t) : std::string("Unknown error");
}


llamadas_sistema &llamadas() { return s_llamadas; }
void restaura_llamadas() { s_llamadas = k_reales; }

namespace {

// ---- why the private directory could not be had ----

// What the calling thread's last refusal left for its report. A thread's
// end destroys it before the thread keys' destructors run, which may still
// open named objects: from then on nothing is left.
thread_local bool t_fallo_destruido = false;
struct FalloPendiente {
  bool hay = false;
  fallo_directorio f;
  ~FalloPendiente() { t_fallo_destruido = true; }
};
thread_local FalloPendiente t_fallo;

// "name (uid N)", or "uid N" for a user the system cannot name.
std::string i_propietario(uid_t uid) {
  struct passwd pw, *r = nullptr;
  char buf[1024];
  std::string n = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &r) == 0 && r && r->pw_name && *r->pw_name)
    return std::string(r->pw_name) + " (" + n + ")";
  return n;
}

// Leaves the refusal for its report when asked to. Keeps errno and the
// last error the caller set.
void i_deja_fallo(bool informar, bool ajeno, const char *condicion, int linea, const std::string &ruta,
                  const std::string &detalle) {
  if (!informar || t_fallo_destruido) return;
  t_fallo.hay = true;
  t_fallo.f.ajeno = ajeno;
  t_fallo.f.condicion = condicion;
  t_fallo.f.linea = linea;
  t_fallo.f.ruta = ruta;
  t_fallo.f.detalle = detalle;
}

// Where the directory goes: $XDG_RUNTIME_DIR, else the user's runtime
// directory when the system made one for the user, and only then the memory
// file system every user can write in, under a name anyone can predict (and
// so squat: the checks below are what keeps that a clear failure).
std::string i_ruta_directorio(const char *xdg) {
  if (xdg && *xdg) return std::string(xdg) + "/zuzive";
  const uid_t uid = geteuid();
  const std::string run = "/run/user/" + std::to_string(uid);
  struct stat st;
  if (::lstat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 022) == 0)
    return run + "/zuzive";
  return "/dev/shm/zuzive-" + std::to_string(uid);
}

// Opens the directory at ruta as a directory of this user closed to
// everyone else, or leaves why not and gives -1 with the last error set.
// The first open is an O_PATH one: it needs no permission on the directory,
// so the owner is learnt (and a mode that a restrictive umask left without
// the owner's own access is put right) before anything is read from it.
int i_abre_directorio(const std::string &ruta, bool informar) {
  auto &ll = s_llamadas;
  const bool creado = ll.mkdir(ruta.c_str(), 0700) == 0;
  if (!creado && errno != EEXIST) {
    pon_ultimo_error_de_errno();
    i_deja_fallo(informar, false, "mkdir(directorio privado) == 0", __LINE__, ruta, std::strerror(errno));
    return -1;
  }
  int camino = ll.open(ruta.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (camino < 0) {
    const int e = errno;
    struct stat st;
    if ((e == ELOOP || e == ENOTDIR) && ::lstat(ruta.c_str(), &st) == 0) {
      // A symbolic link or some other file in the directory's place.
      SetLastError(ERROR_ACCESS_DENIED);
      i_deja_fallo(informar, true, "directorio privado seguro", __LINE__, ruta, i_propietario(st.st_uid));
      return -1;
    }
    errno = e;
    pon_ultimo_error_de_errno();
    i_deja_fallo(informar, false, "open(directorio privado) >= 0", __LINE__, ruta, std::strerror(e));
    return -1;
  }
  struct stat st;
  if (::fstat(camino, &st) != 0) {
    pon_ultimo_error_de_errno();
    i_deja_fallo(informar, false, "open(directorio privado) >= 0", __LINE__, ruta, std::strerror(errno));
    ::close(camino);
    return -1;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    // Another user's (made first under the name we would use), or one that
    // others could have put files in.
    SetLastError(ERROR_ACCESS_DENIED);
    i_deja_fallo(informar, true, "directorio privado seguro", __LINE__, ruta, i_propietario(st.st_uid));
    ::close(camino);
    return -1;
  }
  if ((st.st_mode & 07777) != 0700) {
    // mkdir's mode went through the umask, or a process was stopped right
    // after making it: the owner needs all three rights, nobody else any.
    char por_fd[40];
    std::snprintf(por_fd, sizeof por_fd, "/proc/self/fd/%d", camino);
    if (::chmod(por_fd, 0700) != 0) {
      pon_ultimo_error_de_errno();
      i_deja_fallo(informar, false, "chmod(directorio privado) == 0", __LINE__, ruta, std::strerror(errno));
      ::close(camino);
      return -1;
    }
  }
  int fd = ::openat(camino, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int e = errno;
  ::close(camino);
  if (fd < 0) {
    errno = e;
    pon_ultimo_error_de_errno();
    i_deja_fallo(informar, false, "open(directorio privado) >= 0", __LINE__, ruta, std::strerror(e));
    return -1;
  }
  return fd;
}

}  // namespace

void prepara_fork_directorio_privado() {
  // A child of fork has only the forking thread; the lock is taken across
  // the fork so that no thread of the parent can hold it in the child.
  static const int s_hecho = [] {
    i_dir_clave();
    return pthread_atfork([] { s_mutex_dir.lock(); }, [] { s_mutex_dir.unlock(); },
                          [] { s_mutex_dir.unlock(); });
  }();
  (void)s_hecho;
}

namespace {
// At load: a first use that a fork interrupts would otherwise leave the
// child inside a half-run static initialiser.
[[maybe_unused]] const bool s_fork_directorio = (prepara_fork_directorio_privado(), true);
}  // namespace

int directorio_privado(bool informar) {
  if (informar && !t_fallo_destruido) t_fallo.hay = false;
  int barrer = -1;
  int fd;
  {
    std::lock_guard<std::mutex> g(s_mutex_dir);
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string clave = xdg && *xdg ? std::string("=") + xdg : std::string();
    if (s_dir_fd >= 0 && clave == i_dir_clave()) return s_dir_fd;
    if (s_dir_fd >= 0) {
      ::close(s_dir_fd);
      s_dir_fd = -1;
    }
    fd = i_abre_directorio(i_ruta_directorio(xdg), informar);
    if (fd < 0) return -1;
    s_dir_fd = fd;
    i_dir_clave() = clave;
    // Once per directory and process: what users that are gone left behind
    // is removed at the first use.
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_dev != s_barrido_dev || st.st_ino != s_barrido_ino)) {
      s_barrido_dev = st.st_dev;
      s_barrido_ino = st.st_ino;
      barrer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
  }
  if (barrer >= 0) {
    const uint32_t codigo = GetLastError();
    barre_objetos_abandonados(barrer);
    ::close(barrer);
    SetLastError(codigo);
  }
  return fd;
}

void olvida_fallo_directorio() {
  if (!t_fallo_destruido) t_fallo.hay = false;
}

bool toma_fallo_directorio(fallo_directorio &f) {
  if (t_fallo_destruido || !t_fallo.hay) return false;
  t_fallo.hay = false;
  f = t_fallo.f;
  return true;
}

namespace {
std::atomic<uint64_t> s_generacion_dir{0};
}  // namespace

uint64_t generacion_directorio_privado() { return s_generacion_dir.load(std::memory_order_acquire); }

void olvida_directorio_privado() {
  s_generacion_dir.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> g(s_mutex_dir);
  if (s_dir_fd >= 0) ::close(s_dir_fd);
  s_dir_fd = -1;
  i_dir_clave().clear();
}

std::string nombre_de_objeto(std::string_view nombre) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(nombre.size());
  for (unsigned char c : nombre) {
    bool simple = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
    if (simple) {
      r.push_back(static_cast<char>(c));
    } else {
      r.push_back('%');
      r.push_back(hex[c >> 4]);
      r.push_back(hex[c & 15]);
    }
  }
  // "." and ".." are not names of files.
  if (r == "." || r == "..") r = "%2E" + r.substr(1);
  if (r.size() > 200) {
    // FNV-1a 64 of the whole name keeps long names apart.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : nombre) {
      h ^= c;
      h *= 1099511628211ull;
    }
    char cola[24];
    std::snprintf(cola, sizeof cola, "~%016llx", static_cast<unsigned long long>(h));
    r.resize(180);
    // Never cut an escape in half.
    while (!r.empty() && (r.back() == '%' || (r.size() >= 2 && r[r.size() - 2] == '%'))) r.pop_back();
    r += cola;
  }
  return r;
}

// ---- values kept by each thread: thread keys ----
// A key's destructor runs as its thread ends, with the value it had (the
// key already cleared), after the thread's thread_local objects are gone.

struct ranura_hilo {
  pthread_key_t clave;
};

ranura_hilo *crea_ranura_hilo(funcion_libera_hilo libera) {
  auto *r = new (std::nothrow) ranura_hilo;
  if (!r) return nullptr;
  if (::pthread_key_create(&r->clave, libera) != 0) {
    delete r;
    return nullptr;
  }
  libera_al_salir(r, libera);
  return r;
}

void *valor_de_hilo(ranura_hilo *r) { return r ? ::pthread_getspecific(r->clave) : nullptr; }

bool pon_valor_de_hilo(ranura_hilo *r, void *valor) { return r && ::pthread_setspecific(r->clave, valor) == 0; }

}  // namespace zuzive::plataforma

extern "C" {

uint32_t GetLastError(void) { return zuzive::plataforma::t_ultimo_error; }
void SetLastError(uint32_t codigo) { zuzive::plataforma::t_ultimo_error = codigo; }
void Sleep(uint32_t milisegundos) { zuzive::plataforma::dormir_ms(milisegundos); }
uint32_t GetCurrentProcessId(void) { return static_cast<uint32_t>(::getpid()); }
uint32_t GetCurrentThreadId(void) {
  // Asked at every open; the kernel is asked once per thread. A child of
  // fork is a new thread with the id cached by its parent's: forget it.
  static thread_local uint32_t t_id = 0;
  static std::once_flag s_fork;
  if (t_id == 0) {
    std::call_once(s_fork, [] { pthread_atfork(nullptr, nullptr, [] { t_id = 0; }); });
    t_id = static_cast<uint32_t>(::syscall(SYS_gettid));
  }
  return t_id;
}

}  // extern "C"
