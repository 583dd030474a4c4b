// The part of the platform interface that is the same on every system (see
// backend_comun.h); each backend adds what its system gives.
#include "backend_comun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base_windows.h"
#include "utf.h"
#include "winmutex.h"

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

namespace {

// The slots of values of each thread, for the exit step. Never destroyed:
// the step may run after static destructors.
struct RanuraAlSalir {
  ranura_hilo *r;
  funcion_libera_hilo libera;
};
std::mutex &i_mutex_ranuras() {
  static auto *m = new std::mutex;
  return *m;
}
std::vector<RanuraAlSalir> &i_ranuras() {
  static auto *v = new std::vector<RanuraAlSalir>;
  return *v;
}

// The thread that ends the process releases its own values: the systems
// run a slot's release only for threads that end before the process does.
void i_libera_valores_al_salir(void *) {
  std::vector<RanuraAlSalir> ranuras;
  {
    std::lock_guard<std::mutex> g(i_mutex_ranuras());
    ranuras = i_ranuras();
  }
  for (const RanuraAlSalir &x : ranuras)
    if (void *v = valor_de_hilo(x.r)) {
      pon_valor_de_hilo(x.r, nullptr);
      x.libera(v);
    }
}

}  // namespace

void libera_al_salir(ranura_hilo *r, funcion_libera_hilo libera) {
  bool primera;
  {
    std::lock_guard<std::mutex> g(i_mutex_ranuras());
    primera = i_ranuras().empty();
    i_ranuras().push_back({r, libera});
  }
  if (primera) registra_paso_salida(i_libera_valores_al_salir);
}

std::u16string resumen_128(std::u16string_view a, std::u16string_view b) {
  unsigned __int128 h = (static_cast<unsigned __int128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
  const unsigned __int128 primo = (static_cast<unsigned __int128>(1) << 88) | 0x13b;
  for (std::u16string_view v : {a, std::u16string_view(u"\0", 1), b})
    for (char16_t c : v)
      for (int i = 0; i < 2; ++i) {
        h ^= static_cast<unsigned char>(c >> (8 * i));
        h *= primo;
      }
  static const char16_t hex[] = u"0123456789abcdef";
  std::u16string r(32, u'0');
  for (int i = 31; i >= 0; --i, h >>= 4) r[static_cast<size_t>(i)] = hex[static_cast<unsigned>(h & 15)];
  return r;
}

namespace {

bool i_alto(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool i_bajo(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// "<name>_<program>_<process id>" when it fits the kernel-name buffer.
// Otherwise the name keeps its head and its last characters (the suffixes
// callers add, such as a reader-writer lock's "_WRITER", stay readable)
// around a digest of the whole name, program and process id, so that two
// names never become one however long they are; an overlong program name is
// cut the same way, and the process id always ends the name.
std::u16string i_id_intraproceso(std::u16string_view n) {
  constexpr size_t k_max = WINMUTEX_LONGITUD_ID - 1;
  constexpr size_t k_max_cola = 100;
  constexpr size_t k_fin = 16;
  const std::u16string programa = zuzive::detail::de_utf8(nombre_programa());
  const std::u16string pid = zuzive::detail::de_utf8(std::to_string(GetCurrentProcessId()));
  std::u16string cola = u"_" + programa + u"_" + pid;
  if (n.size() + cola.size() <= k_max) return std::u16string(n) + cola;
  const std::u16string resumen = resumen_128(n, cola);
  if (cola.size() > k_max_cola) {
    size_t p = k_max_cola - 2 - pid.size();
    if (p > 0 && i_alto(programa[p - 1])) --p;
    cola = u"_" + programa.substr(0, p) + u"_" + pid;
  }
  size_t fin = std::min(k_fin, n.size());
  if (fin > 0 && fin < n.size() && i_bajo(n[n.size() - fin])) --fin;
  size_t cabeza = k_max - cola.size() - resumen.size() - 2 - fin;
  cabeza = std::min(cabeza, n.size() - fin);
  if (cabeza > 0 && i_alto(n[cabeza - 1])) --cabeza;
  std::u16string r(n.substr(0, cabeza));
  r += u'~';
  r += resumen;
  r += u'~';
  r += n.substr(n.size() - fin);
  r += cola;
  return r;
}

}  // namespace
}  // namespace zuzive::plataforma

extern "C" void winmutex_id_mutex_con_nombre_ejecutable(const char16_t *nombre, char16_t *buffer) {
  if (!buffer) return;
  const std::u16string todo =
      zuzive::plataforma::i_id_intraproceso(nombre ? std::u16string_view(nombre) : std::u16string_view());
  std::copy(todo.begin(), todo.end(), buffer);
  buffer[todo.size()] = 0;
}
