// Last-error codes, the replaceable sleep and clock, the replaceable
// system-call table and the private directory of named objects.
#include "plataforma.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vxassert.h"
#include "winbase.h"

namespace zuzive::plataforma {
namespace {

thread_local uint32_t t_ultimo_error = 0;

std::atomic<funcion_dormir> s_dormir{nullptr};
std::atomic<void *> s_dormir_ctx{nullptr};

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
// know it. So the C library's buffer never holds bytes of a transfer that
// does not fit in it: what is pending goes out first (an interruption there
// is a failure: those bytes are gone), then a transfer smaller than the
// buffer is copied into it as usual, and a larger one, which glibc would
// send past its buffer anyway, goes to the descriptor here, resumed after
// every interruption; the stream's idea of its position is set again after.
size_t i_fwrite(const void *b, size_t tam, size_t n, FILE *f) {
  size_t total;
  if (tam == 0 || n == 0 || __builtin_mul_overflow(tam, n, &total)) return ::fwrite(b, tam, n, f);
  auto *p = static_cast<const unsigned char *>(b);
  const bool error_antes = ::ferror(f) != 0;
  const int errno_antes = errno;
  const int fd = ::fileno(f);
  bool directo = false;
  size_t hecho = 0;
  while (hecho < total) {
    const size_t resto = total - hecho;
    const size_t buffer = __fbufsize(f);
    // No buffer yet (the first write makes it): glibc sends whole blocks
    // straight from the caller's bytes and only copies the rest, so an
    // interruption loses nothing there; nor where all of it fits.
    if (buffer == 0 || (!__flbf(f) && __fpending(f) + resto <= buffer)) {
      errno = 0;
      hecho += ::fwrite(p + hecho, 1, resto, f);
      if (hecho == total || errno != EINTR) break;
      if (!error_antes) ::clearerr(f);
      continue;
    }
    if (__fpending(f) > 0) {
      // Interrupted or not, a failure here lost bytes of earlier writes.
      if (::fflush(f) != 0) break;
      continue;
    }
    if (!directo) {
      // A read-ahead puts the descriptor past the stream's place: fflush
      // brings it back.
      if (::fflush(f) != 0) break;
      directo = true;
    }
    const ssize_t k = ::write(fd, p + hecho, resto);
    if (k > 0) {
      hecho += static_cast<size_t>(k);
    } else if (k == 0 || errno != EINTR) {
      // A real failure: the rest goes through the stream, which answers
      // and sets its error indicator as a plain fwrite would.
      const off_t donde = ::lseek(fd, 0, SEEK_CUR);
      if (donde >= 0) ::fseeko(f, donde, SEEK_SET);
      directo = false;
      hecho += ::fwrite(p + hecho, 1, total - hecho, f);
      break;
    }
  }
  if (directo) {
    // The stream learns the descriptor's new place.
    const int e = errno;
    const off_t donde = ::lseek(fd, 0, SEEK_CUR);
    if (donde >= 0) ::fseeko(f, donde, SEEK_SET);
    errno = e;
  }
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
std::string s_dir_ruta;

}  // namespace

uint32_t codigo_de_errno(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return ZZ_ERROR_DE_ERRNO_BASE | static_cast<uint32_t>(e);
  }
}

int errno_de_codigo(uint32_t codigo) {
  if (codigo & ZZ_ERROR_DE_ERRNO_BASE) return static_cast<int>(codigo & ~ZZ_ERROR_DE_ERRNO_BASE);
  switch (codigo) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EAGAIN;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_NAME: return ENAMETOOLONG;
    case ERROR_NOT_OWNER: return EPERM;
    default: return EIO;
  }
}

uint32_t pon_ultimo_error_de_errno() {
  uint32_t c = codigo_de_errno(errno);
  t_ultimo_error = c;
  return c;
}

void pon_dormir(funcion_dormir f, void *contexto) {
  s_dormir_ctx.store(contexto);
  s_dormir.store(f);
}

void dormir_real_ms(uint32_t ms) {
  struct timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // Resume after a signal until the whole pause has passed.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void dormir_ms(uint32_t ms) {
  funcion_dormir f = s_dormir.load();
  if (f)
    f(ms, s_dormir_ctx.load());
  else
    dormir_real_ms(ms);
}

uint64_t reloj_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

llamadas_sistema &llamadas() { return s_llamadas; }
void restaura_llamadas() { s_llamadas = k_reales; }

namespace {

bool i_comprueba_directorio(int fd, const char *ruta) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    std::string m = std::string("el directorio privado ") + ruta +
                    " no es un directorio del usuario con acceso solo para él";
    error_interno_msg("directorio privado seguro", "plataforma", __LINE__, m.c_str(), FALSO);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

int directorio_privado() {
  std::lock_guard<std::mutex> g(s_mutex_dir);
  std::string ruta;
  const char *xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg)
    ruta = std::string(xdg) + "/zuzive";
  else
    ruta = "/dev/shm/zuzive-" + std::to_string(geteuid());
  if (s_dir_fd >= 0 && ruta == s_dir_ruta) return s_dir_fd;
  if (s_dir_fd >= 0) {
    ::close(s_dir_fd);
    s_dir_fd = -1;
  }
  if (s_llamadas.mkdir(ruta.c_str(), 0700) != 0 && errno != EEXIST) {
    pon_ultimo_error_de_errno();
    std::string m = "no se pudo crear el directorio privado " + ruta + ": " + std::strerror(errno);
    error_interno_msg("mkdir(directorio privado) == 0", "plataforma", __LINE__, m.c_str(), FALSO);
    return -1;
  }
  // O_NOFOLLOW: a symbolic link planted in place of the directory is refused.
  int fd = s_llamadas.open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    pon_ultimo_error_de_errno();
    std::string m = "no se pudo abrir el directorio privado " + ruta + ": " + std::strerror(errno);
    error_interno_msg("open(directorio privado) >= 0", "plataforma", __LINE__, m.c_str(), FALSO);
    return -1;
  }
  if (!i_comprueba_directorio(fd, ruta.c_str())) {
    ::close(fd);
    return -1;
  }
  s_dir_fd = fd;
  s_dir_ruta = ruta;
  return fd;
}

void olvida_directorio_privado() {
  std::lock_guard<std::mutex> g(s_mutex_dir);
  if (s_dir_fd >= 0) ::close(s_dir_fd);
  s_dir_fd = -1;
  s_dir_ruta.clear();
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

}  // namespace zuzive::plataforma

extern "C" {

uint32_t GetLastError(void) { return zuzive::plataforma::t_ultimo_error; }
void SetLastError(uint32_t codigo) { zuzive::plataforma::t_ultimo_error = codigo; }
void Sleep(uint32_t milisegundos) { zuzive::plataforma::dormir_ms(milisegundos); }
uint32_t GetCurrentThreadId(void) { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // extern "C"
