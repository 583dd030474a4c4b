// The platform interface on Windows (plataforma.h): last-error mapping,
// sleeping and the clock, the process's facts and its end. Kernel objects
// live in the session's namespace, not in a directory: the private
// directory of the POSIX backend has no counterpart here.
#include "plataforma.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "base_windows.h"
#include "objetos.h"
#include "utf.h"

namespace zuzive::plataforma {
namespace {

std::atomic<uint64_t> s_generacion_dir{0};

}  // namespace

uint32_t pon_ultimo_error_de_errno() {
  const uint32_t c = codigo_de_errno(errno);
  SetLastError(c);
  return c;
}


void dormir_real_ms(uint32_t ms) { ::Sleep(ms); }


// The performance counter: monotonic, and finer than the tick count's 10 to
// 16 ms.
uint64_t reloj_ms() {
  static const uint64_t frecuencia = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const uint64_t t = static_cast<uint64_t>(c.QuadPart);
  return t / frecuencia * 1000u + t % frecuencia * 1000u / frecuencia;
}

// Processes are never copied on Windows: nothing to register, and nothing
// will ever run.
bool registra_ganchos_fork(void (*)(), void (*)(), void (*)()) { return true; }

// The file name of the program's module, its folders taken off (the ".exe"
// stays: it is the name the program was started by).
std::string nombre_programa() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (n == 0) return std::string();
    if (n < ruta.size()) {
      ruta.resize(n);
      break;
    }
    if (ruta.size() >= 32768) return std::string();
    ruta.resize(ruta.size() * 2);
  }
  const size_t barra = ruta.find_last_of(L"\\/");
  return utf8_de_ancho(barra == std::wstring::npos ? ruta : ruta.substr(barra + 1));
}

std::string texto_de_error(uint32_t codigo) {
  if (codigo & ZZ_ERROR_DE_ERRNO_BASE) {
    const char *t = std::strerror(errno_de_codigo(codigo));
    return t ? std::string(t) : std::string("Unknown error");
  }
  wchar_t *texto = nullptr;
  const DWORD banderas = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = 0;
  // English where the system has it, else the user's language.
  for (DWORD idioma : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD{0}}) {
    n = FormatMessageW(banderas, nullptr, codigo, idioma, reinterpret_cast<wchar_t *>(&texto), 0, nullptr);
    if (n != 0) break;
  }
  if (n == 0 || !texto) return "Unknown error";
  std::wstring w(texto, n);
  LocalFree(texto);
  // The system's texts end in a full stop and a line break.
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
    w.pop_back();
  return w.empty() ? std::string("Unknown error") : utf8_de_ancho(w);
}


// ---- the private directory: none on Windows ----
// Named objects are kernel objects of the session's namespace, which the
// system keeps to this user (the default security of each object: the user
// and the administrators). There is no directory to make, check or sweep:
// the answer is always 0, a usable place that is no descriptor, and nothing
// is ever refused.
int directorio_privado(bool) { return 0; }
bool toma_fallo_directorio(fallo_directorio &) { return false; }
void olvida_directorio_privado() { s_generacion_dir.fetch_add(1, std::memory_order_acq_rel); }
uint64_t generacion_directorio_privado() { return s_generacion_dir.load(std::memory_order_acquire); }
void prepara_fork_directorio_privado() {}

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
  if (r == "." || r == "..") r = "%2E" + r.substr(1);
  if (r.size() > 200) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : nombre) {
      h ^= c;
      h *= 1099511628211ull;
    }
    char cola[24];
    std::snprintf(cola, sizeof cola, "~%016llx", static_cast<unsigned long long>(h));
    r.resize(180);
    while (!r.empty() && (r.back() == '%' || (r.size() >= 2 && r[r.size() - 2] == '%'))) r.pop_back();
    r += cola;
  }
  return r;
}

// ---- values kept by each thread: fiber-local storage ----
// A slot's callback runs as its thread ends, with the value it had, after
// the compiler's runtime has freed the thread's thread_local storage (and
// at no other time: the slots are never freed). On x64 the callback's
// convention is the default one, so the release is the callback itself.
static_assert(std::is_same_v<PFLS_CALLBACK_FUNCTION, funcion_libera_hilo>);

struct ranura_hilo {
  DWORD fls;
};

ranura_hilo *crea_ranura_hilo(funcion_libera_hilo libera) {
  auto *r = new (std::nothrow) ranura_hilo;
  if (!r) return nullptr;
  r->fls = FlsAlloc(libera);
  if (r->fls == FLS_OUT_OF_INDEXES) {
    delete r;
    return nullptr;
  }
  libera_al_salir(r, libera);
  return r;
}

// The thread's last error stays as it was (the system may clear it on success).
void *valor_de_hilo(ranura_hilo *r) {
  if (!r) return nullptr;
  const DWORD error = GetLastError();
  void *v = FlsGetValue(r->fls);
  SetLastError(error);
  return v;
}

bool pon_valor_de_hilo(ranura_hilo *r, void *valor) { return r && FlsSetValue(r->fls, valor) != 0; }

}  // namespace zuzive::plataforma

// The library's pauses (base_windows.h): through the replaceable sleep.
extern "C" void zz_duerme_ms(uint32_t milisegundos) { zuzive::plataforma::dormir_ms(milisegundos); }
