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
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vxassert.h"
#include "winbase.h"

namespace zuzive::plataforma {
namespace {

// One code per thread, so a failure on one thread does not overwrite what another is about to
// read. A successful directorio_privado does not clear it, so it is worth reading only after a
// failure.
thread_local uint32_t t_ultimo_error = 0;

std::atomic<funcion_dormir> s_dormir{nullptr};
std::atomic<void *> s_dormir_ctx{nullptr};

// open, openat and fcntl are variadic, so the table's fixed-parameter pointers need these
// wrappers; the mode is passed on even when nothing is created.
int i_open(const char *r, int f, mode_t m) { return ::open(r, f, m); }
int i_openat(int d, const char *r, int f, mode_t m) { return ::openat(d, r, f, m); }
int i_fcntl_lock(int fd, int cmd, struct flock *fl) { return ::fcntl(fd, cmd, fl); }
int i_statvfs(const char *r, struct statvfs *st) { return ::statvfs(r, st); }
int i_mkdir(const char *r, mode_t m) { return ::mkdir(r, m); }
int i_fseeko(FILE *f, off_t p, int o) { return ::fseeko(f, p, o); }
off_t i_ftello(FILE *f) { return ::ftello(f); }

// Filled by position, so the order must match the fields of llamadas_sistema. Swapping two entries
// of one type, such as ::close and ::fsync, would still compile.
constexpr llamadas_sistema k_reales = {
    i_open,   i_openat, ::close,  ::read,   ::write,    ::pread,    ::pwrite,    i_fcntl_lock, ::ftruncate,
    ::fstat,  ::fstatat, i_statvfs, ::fstatvfs, ::mmap, ::munmap, ::linkat, ::unlinkat, i_mkdir,
    ::mkdirat, ::posix_fallocate, ::fsync, ::fflush, ::fclose, ::fwrite, ::fread, i_fseeko, i_ftello, ::fdopen,
};

llamadas_sistema s_llamadas = k_reales;

// Guards s_dir_fd and s_dir_ruta, which change together: the path describes the descriptor, and -1
// means that nothing is cached.
std::mutex s_mutex_dir;
int s_dir_fd = -1;
// Never destroyed: threads still running while the process exits use it.
std::string &s_dir_ruta = *new std::string;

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
    // The high bit keeps a raw errno apart from the Windows codes: EIO, 5 on Linux, becomes
    // 0x20000005 and not 5, access denied.
    default: return ZZ_ERROR_DE_ERRNO_BASE | static_cast<uint32_t>(e);
  }
}

// Not an exact inverse, since several errno values share a code: EPERM becomes 5 and comes back as
// EACCES. Codes with the base bit give back their errno unchanged.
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
  // The context goes in before the function, because dormir_ms loads them the other way round: a
  // thread that sees the new function must not get the context from before it.
  s_dormir_ctx.store(contexto);
  s_dormir.store(f);
}

void dormir_real_ms(uint32_t ms) {
  // Split so that tv_nsec stays below one second, as nanosleep requires: 2500 ms gives 2 s and
  // 500000000 ns.
  struct timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // Resume after a signal until the whole pause has passed.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void dormir_ms(uint32_t ms) {
  // Loaded once, so that the test and the call use the same pointer even if the hook is reset to
  // null in between.
  funcion_dormir f = s_dormir.load();
  if (f)
    f(ms, s_dormir_ctx.load());
  else
    dormir_real_ms(ms);
}

uint64_t reloj_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Rounds down to whole milliseconds: 3 s and 7900000 ns give 3007.
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

llamadas_sistema &llamadas() { return s_llamadas; }
void restaura_llamadas() { s_llamadas = k_reales; }

namespace {

bool i_comprueba_directorio(int fd, const char *ruta) {
  struct stat st;
  // Examines the open descriptor and not the path, so the directory checked is the one that will
  // be used. Any group or other bit refuses it: 0750 & 077 leaves 050.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    std::string m = std::string("el directorio privado ") + ruta +
                    " no es un directorio del usuario con acceso solo para él";
    error_interno_msg("directorio privado seguro", "plataforma", __LINE__, m.c_str(), FALSO);
    // Set after the report, so that this is the code the caller finds whatever the report did to
    // it.
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

// The path is worked out again at each call, so a change of XDG_RUNTIME_DIR replaces the cached
// descriptor. Failures are not cached, and the next call tries again. Callers must not close the
// result.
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
  // An existing directory is no error here; it must pass the same check below as a new one.
  // Missing parents are not created.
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
  // Cached only once the check has passed, since later calls with the same path return it without
  // checking again.
  s_dir_fd = fd;
  s_dir_ruta = ruta;
  return fd;
}

// Descriptors handed out earlier are closed by this, and the system may reuse their numbers, so
// callers must ask again.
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
  // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for bytes above 0x7F. A
  // slash becomes %2F, which keeps the name a single path component.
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
  // The limit applies to the escaped text: 70 bytes that all need escaping already make 210
  // characters.
  if (r.size() > 200) {
    // FNV-1a 64 of the whole name keeps long names apart.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : nombre) {
      h ^= c;
      h *= 1099511628211ull;
    }
    char cola[24];
    // A tilde and 16 digits, 17 characters, so the result never exceeds 197. A tilde in the name
    // itself is escaped, so a shortened name cannot equal an unshortened one.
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
// The kernel's thread id, which on Linux equals the process id in the main thread.
uint32_t GetCurrentThreadId(void) { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // extern "C"
