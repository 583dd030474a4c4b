// The part of the platform interface that is the same on every system (see
// backend_comun.h); each backend adds what its system gives.
#include "backend_comun.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base_windows.h"

namespace zuzive::plataforma {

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
    case ENOSPC: return ERROR_DISK_FULL;
#ifdef EDQUOT
    case EDQUOT: return ERROR_DISK_FULL;  // a used-up quota is a full disk
#endif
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

namespace {

std::atomic<funcion_dormir> s_dormir{nullptr};
std::atomic<void *> s_dormir_ctx{nullptr};

std::atomic<funcion_registra_salida> s_registro_salida{nullptr};
thread_local bool t_saliendo = false;

// Without the library's exit callbacks the steps are the C library's: one
// atexit handler runs them, newest first. Never destroyed: it runs after
// static destructors.
std::mutex &i_mutex_pasos() {
  static auto *m = new std::mutex;
  return *m;
}
std::vector<funcion_paso_salida> &i_pasos() {
  static auto *v = new std::vector<funcion_paso_salida>;
  return *v;
}
void i_ejecuta_pasos() {
  for (;;) {
    funcion_paso_salida p;
    {
      std::lock_guard<std::mutex> g(i_mutex_pasos());
      if (i_pasos().empty()) return;
      p = i_pasos().back();
      i_pasos().pop_back();
    }
    p(nullptr);
  }
}

}  // namespace

void pon_dormir(funcion_dormir f, void *contexto) {
  s_dormir_ctx.store(contexto);
  s_dormir.store(f);
}

void dormir_ms(uint32_t ms) {
  funcion_dormir f = s_dormir.load();
  if (f)
    f(ms, s_dormir_ctx.load());
  else
    dormir_real_ms(ms);
}

void pon_registro_salida(funcion_registra_salida f) { s_registro_salida.store(f); }
void marca_salida(bool en_curso) { t_saliendo = en_curso; }
bool saliendo_en_este_hilo() { return t_saliendo; }

void registra_paso_salida(funcion_paso_salida paso) {
  if (funcion_registra_salida f = s_registro_salida.load()) {
    f(paso);
    return;
  }
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { std::atexit(i_ejecuta_pasos); });
  std::lock_guard<std::mutex> g(i_mutex_pasos());
  i_pasos().push_back(paso);
}

}  // namespace zuzive::plataforma
