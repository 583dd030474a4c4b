// The kernel mutexes over Windows mutex objects (winmutex.h): one record per
// mutex in each process (winmutex_nativo.h), found by its kernel name, so
// that every handle of a mutex in the process shares its holder and entries.
// A holder thread or process that ends without leaving leaves the mutex
// abandoned, and the wait that the kernel then grants (WAIT_ABANDONED) is a
// success here. Processes are never copied on Windows: nothing is inherited.
#include "winmutex.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "objetos.h"
#include "plataforma.h"
#include "utf.h"

namespace zuzive::plataforma {
namespace {

struct Registro {
  winmutex_nativo n;     // first: the inline calls see only this
  std::wstring nombre;   // the kernel name, empty for an unnamed mutex
  uint32_t refs = 0;     // handles of this process
};
static_assert(offsetof(Registro, n) == 0);

constexpr uint32_t k_marca_cerrado = 0x43585754u;

struct Handle {
  winmutex_cabeza cab;  // first: the handle given out points here
  Registro *r;
};
static_assert(offsetof(Handle, cab) == 0);

struct Tabla {
  std::mutex m;
  std::unordered_map<std::wstring, Registro *> nombres;
  std::unordered_set<Registro *> todos;
  // Closed while a thread of this process held them: kept, with their kernel
  // handle, until that thread leaves them or ends.
  std::vector<Registro *> huerfanos;
  DWORD fls = FLS_OUT_OF_INDEXES;
};

void NTAPI i_hilo_termina(void *);

// Never destroyed: threads may end, and exit callbacks close mutexes, after
// static destructors ran.
Tabla &i_tabla() {
  static Tabla *const t = [] {
    auto *nueva = new Tabla;
    nueva->fls = FlsAlloc(i_hilo_termina);
    return nueva;
  }();
  return *t;
}

void i_libera(Registro *r) {
  CloseHandle(r->n.h);
  delete r;
}

// Orphans nobody holds any more go (the table's lock is held).
void i_barre_huerfanos(Tabla &t) {
  auto fin = std::remove_if(t.huerfanos.begin(), t.huerfanos.end(), [](Registro *r) {
    if (__atomic_load_n(&r->n.dueno, __ATOMIC_RELAXED) != 0) return false;
    i_libera(r);
    return true;
  });
  t.huerfanos.erase(fin, t.huerfanos.end());
}

// A thread that held a mutex ends (fiber-local storage's callback, before
// the kernel abandons what the thread still holds): its records name it no
// longer, so that a new thread given the same id holds nothing, and the
// mutexes closed under it go.
void NTAPI i_hilo_termina(void *) {
  const DWORD yo = GetCurrentThreadId();
  Tabla &t = i_tabla();
  std::lock_guard<std::mutex> g(t.m);
  for (Registro *r : t.todos)
    if (__atomic_load_n(&r->n.dueno, __ATOMIC_RELAXED) == yo) {
      r->n.mas_entradas = 0;
      __atomic_store_n(&r->n.dueno, 0, __ATOMIC_RELAXED);
    }
  for (Registro *r : t.huerfanos)
    if (__atomic_load_n(&r->n.dueno, __ATOMIC_RELAXED) == yo) {
      r->n.mas_entradas = 0;
      __atomic_store_n(&r->n.dueno, 0, __ATOMIC_RELAXED);
    }
  i_barre_huerfanos(t);
}

Handle *i_handle(winmutex_handle m) {
  auto *h = static_cast<Handle *>(m);
  return (h && h->cab.marca == WINMUTEX_MARCA) ? h : nullptr;
}

// The kernel name of a mutex: between applications one of our class; in
// this process the name with the program and process id, or none when that
// name cannot be a kernel name.
std::wstring i_nombre_kernel(const char16_t *nombre, bool entre_aplicaciones) {
  if (!nombre || !*nombre) return std::wstring();
  if (entre_aplicaciones) return nombre_kernel("mutex", nombre, false);
  char16_t id[WINMUTEX_LONGITUD_ID];
  winmutex_id_mutex_con_nombre_ejecutable(nombre, id);
  std::wstring w = ancho(id);
  return w.find(L'\\') == std::wstring::npos ? w : std::wstring();
}

winmutex_handle i_crea(const char16_t *nombre, bool entre_aplicaciones, uint32_t *error) {
  const bool con_nombre = nombre && *nombre;
  // An intra-process mutex is found by its own name in the table, whatever
  // its kernel name.
  std::wstring clave;
  if (con_nombre) clave = (entre_aplicaciones ? L"a:" : L"p:") + ancho(nombre);
  const std::wstring kernel = i_nombre_kernel(nombre, entre_aplicaciones);
  Tabla &t = i_tabla();
  std::lock_guard<std::mutex> g(t.m);
  uint32_t codigo = ERROR_SUCCESS;
  Registro *r = nullptr;
  if (con_nombre) {
    auto it = t.nombres.find(clave);
    if (it != t.nombres.end()) {
      r = it->second;
      codigo = ERROR_ALREADY_EXISTS;
    }
  }
  if (!r) {
    // The caller's default security: this user and the administrators.
    SetLastError(ERROR_SUCCESS);
    HANDLE k = CreateMutexW(nullptr, FALSE, kernel.empty() ? nullptr : kernel.c_str());
    DWORD e = GetLastError();
    if (!k && !entre_aplicaciones && !kernel.empty()) {
      // Another object holds the kernel name: this process's mutex needs none.
      k = CreateMutexW(nullptr, FALSE, nullptr);
      e = k ? ERROR_SUCCESS : GetLastError();
    }
    if (!k) {
      // An object of another kind under the name is not ours to open.
      if (e == ERROR_INVALID_HANDLE) e = ERROR_ACCESS_DENIED;
      devuelve_error(e ? e : ERROR_INVALID_HANDLE, error, 0);
      return nullptr;
    }
    if (entre_aplicaciones && e == ERROR_ALREADY_EXISTS) codigo = ERROR_ALREADY_EXISTS;
    r = new Registro{{k, 0, 0}, clave, 0};
    t.todos.insert(r);
    if (con_nombre) t.nombres.emplace(clave, r);
  }
  ++r->refs;
  auto *h = new Handle{{WINMUTEX_MARCA, &r->n}, r};
  devuelve_error(codigo, error, 0);
  return h;
}


}  // namespace
}  // namespace zuzive::plataforma

using namespace zuzive::plataforma;

extern "C" {


void winmutex_anota_titular(winmutex_nativo *n, DWORD t) {
  __atomic_store_n(&n->dueno, t, __ATOMIC_RELAXED);
  // The thread's end must give the record up: a value in the thread's slot
  // makes the system call i_hilo_termina then.
  const DWORD fls = i_tabla().fls;
  if (fls != FLS_OUT_OF_INDEXES && !FlsGetValue(fls)) FlsSetValue(fls, reinterpret_cast<void *>(1));
}

int winmutex_hay_otros_hilos(void) {
  HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (foto == INVALID_HANDLE_VALUE) return 1;
  const DWORD yo = GetCurrentProcessId();
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL hay = Thread32First(foto, &e); hay; hay = Thread32Next(foto, &e))
    if (e.th32OwnerProcessID == yo) ++n;
  CloseHandle(foto);
  return n != 1;
}

winmutex_handle winmutex_crea(const char16_t *nombre, int16_t entre_aplicaciones, uint32_t *error) {
  try {
    return i_crea(nombre, entre_aplicaciones != 0, error);
  } catch (const std::bad_alloc &) {
    devuelve_error(ERROR_NOT_ENOUGH_MEMORY, error, 0);
    return nullptr;
  }
}

int winmutex_entra(winmutex_handle mutex, uint32_t *error) {
  int r = winmutex_entra_rapido(mutex);
  return __builtin_expect(r == 0, 1) ? 1 : winmutex_entra_termina(mutex, r, error);
}

int winmutex_entra_termina(winmutex_handle mutex, int resultado, uint32_t *error) {
  switch (resultado) {
    case 0: return 1;
    case WINMUTEX_ABANDONADO: {
      // Held now, once, whatever the count of the holder that ended.
      Handle *h = i_handle(mutex);
      h->cab.n->mas_entradas = 0;
      winmutex_anota_titular(h->cab.n, GetCurrentThreadId());
      return 1;
    }
    case WINMUTEX_SIN_HANDLE: return devuelve_error(ERROR_INVALID_HANDLE, error, 0);
    case WINMUTEX_DEMASIADAS: return devuelve_error(codigo_de_errno(EAGAIN), error, 0);
    default: {
      const DWORD e = GetLastError();
      return devuelve_error(e ? e : ERROR_INVALID_HANDLE, error, 0);
    }
  }
}

// A thread that does not hold the mutex is refused before the release.
int winmutex_sal(winmutex_handle mutex, uint32_t *error) {
  if (winmutex_propio_t n = winmutex_propio(mutex); __builtin_expect(n != nullptr, 1)) {
    winmutex_suelta(n);
    return 1;
  }
  if (!i_handle(mutex)) return devuelve_error(ERROR_INVALID_HANDLE, error, 0);
  return devuelve_error(ERROR_NOT_OWNER, error, 0);
}

int winmutex_destruye(winmutex_handle mutex, uint32_t *error) {
  Handle *h = i_handle(mutex);
  if (!h) return devuelve_error(ERROR_INVALID_HANDLE, error, 0);
  h->cab.marca = k_marca_cerrado;
  Registro *r = h->r;
  delete h;
  Tabla &t = i_tabla();
  std::lock_guard<std::mutex> g(t.m);
  if (--r->refs == 0) {
    if (!r->nombre.empty()) t.nombres.erase(r->nombre);
    t.todos.erase(r);
    const DWORD dueno = __atomic_load_n(&r->n.dueno, __ATOMIC_RELAXED);
    const DWORD yo = GetCurrentThreadId();
    if (dueno == yo && saliendo_en_este_hilo()) {
      // The thread that runs the exit callbacks lets it go at once.
      r->n.mas_entradas = 0;
      __atomic_store_n(&r->n.dueno, 0, __ATOMIC_RELAXED);
      ReleaseMutex(r->n.h);
      i_libera(r);
    } else if (dueno == 0 || dueno == yo) {
      // Closed by its holder, the kernel keeps the mutex that thread's until
      // it ends (then abandoned to the next waiter of another process).
      i_libera(r);
    } else {
      // Never freed under a holder, whose release would write into it.
      t.huerfanos.push_back(r);
    }
  }
  i_barre_huerfanos(t);
  return devuelve_error(ERROR_SUCCESS, error, 1);
}

// Processes are never copied on Windows: there is nothing to register.
void winmutex_prepara_fork(void) {}

}  // extern "C"
