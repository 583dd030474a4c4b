// Claims of running instances over named Windows mutexes, taken without
// waiting (CreateMutexW, then WaitForSingleObject with no time). A mutex is
// held by a thread, a claim by the process: every claim of the process is
// taken and given up on one thread of the backend's own, which lives as long
// as the process, so that a claim outlives the thread that made it and may be
// given up on any other. The kernel frees a claim when it is given up or its
// process ends (an abandoned mutex counts as free).
#include "instancia.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "objetos.h"

namespace zuzive::plataforma {

struct reclamacion {
  std::wstring nombre;
  HANDLE mutex = nullptr;
};

namespace {

constexpr const char *k_clase = "inst";

struct Tabla {
  std::mutex m;
  // The names this process holds: a thread that holds one would be granted
  // it again by the kernel.
  std::unordered_set<std::wstring> nombres;
};
Tabla &i_tabla() {
  static Tabla *const t = new Tabla;
  return *t;
}

DWORD i_error_de_apertura() {
  const DWORD e = GetLastError();
  // An object of another kind under the name.
  return e == ERROR_INVALID_HANDLE ? ERROR_ACCESS_DENIED : e;
}

// The claims' thread: it waits, alertable, for the calls queued to it.
struct Peticion {
  void (*que)(Peticion &);
  HANDLE hecho;  // set once done
  const std::wstring *nombre;
  HANDLE mutex;
  DWORD error;
};

DWORD WINAPI i_hilo_reclamaciones(void *) {
  for (;;) SleepEx(INFINITE, TRUE);
}

void CALLBACK i_atiende(ULONG_PTR p) {
  auto &peticion = *reinterpret_cast<Peticion *>(p);
  peticion.que(peticion);
  SetEvent(peticion.hecho);
}

// Runs que on the claims' thread and waits for it, or here when that thread
// cannot be had or has ended already (at the process's end, when the system
// has ended every other thread): a mutex is then given up where it is, and
// a claim taken here.
void i_en_el_hilo(Peticion &p) {
  static HANDLE s_hilo = CreateThread(nullptr, 64 * 1024, i_hilo_reclamaciones, nullptr,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  p.hecho = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (s_hilo && p.hecho && WaitForSingleObject(s_hilo, 0) == WAIT_TIMEOUT &&
      QueueUserAPC(i_atiende, s_hilo, reinterpret_cast<ULONG_PTR>(&p))) {
    const HANDLE espera[2] = {p.hecho, s_hilo};
    if (WaitForMultipleObjects(2, espera, FALSE, INFINITE) == WAIT_OBJECT_0) {
      CloseHandle(p.hecho);
      return;
    }
  }
  if (p.hecho) CloseHandle(p.hecho);
  p.hecho = nullptr;
  p.que(p);
}

void i_toma(Peticion &p) {
  p.mutex = CreateMutexW(nullptr, FALSE, p.nombre->c_str());
  if (!p.mutex) {
    p.error = i_error_de_apertura();
    return;
  }
  const DWORD r = WaitForSingleObject(p.mutex, 0);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
    p.error = ERROR_SUCCESS;
    return;
  }
  p.error = r == WAIT_TIMEOUT ? ERROR_ALREADY_EXISTS : GetLastError();
  CloseHandle(p.mutex);
  p.mutex = nullptr;
}

void i_deja(Peticion &p) {
  ReleaseMutex(p.mutex);
  CloseHandle(p.mutex);
}

}  // namespace

std::string nombre_de_instancia(std::string_view nombre) {
  return utf8_de_ancho(nombre_kernel_utf8(k_clase, nombre, false));
}

reclamacion *reclama_instancia(std::string_view nombre_utf8) {
  try {
    const std::wstring nombre = nombre_kernel_utf8(k_clase, nombre_utf8, false);
    Tabla &t = i_tabla();
    std::lock_guard<std::mutex> g(t.m);
    if (t.nombres.count(nombre)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return nullptr;
    }
    Peticion p{i_toma, nullptr, &nombre, nullptr, ERROR_SUCCESS};
    i_en_el_hilo(p);
    if (!p.mutex) {
      SetLastError(p.error);
      return nullptr;
    }
    const HANDLE m = p.mutex;
    auto *c = new reclamacion{nombre, m};
    t.nombres.insert(nombre);
    SetLastError(ERROR_SUCCESS);
    return c;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void suelta_instancia(reclamacion *r) {
  if (!r) return;
  {
    Tabla &t = i_tabla();
    std::lock_guard<std::mutex> g(t.m);
    t.nombres.erase(r->nombre);
  }
  Peticion p{i_deja, nullptr, &r->nombre, r->mutex, ERROR_SUCCESS};
  i_en_el_hilo(p);
  delete r;
}

int sondea_instancia(std::string_view nombre_utf8) {
  const DWORD antes = GetLastError();
  try {
    const std::wstring nombre = nombre_kernel_utf8(k_clase, nombre_utf8, false);
    Tabla &t = i_tabla();
    std::lock_guard<std::mutex> g(t.m);
    if (t.nombres.count(nombre)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return 0;
    }
    // Opened, never made: a name nobody claims has no mutex.
    HANDLE m = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, nombre.c_str());
    if (!m) {
      const DWORD e = i_error_de_apertura();
      if (e == ERROR_FILE_NOT_FOUND) {
        SetLastError(antes);
        return 1;
      }
      SetLastError(e);
      return -1;
    }
    const DWORD r = WaitForSingleObject(m, 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
      ReleaseMutex(m);
      CloseHandle(m);
      SetLastError(antes);
      return 1;
    }
    const DWORD e = r == WAIT_TIMEOUT ? ERROR_ALREADY_EXISTS : GetLastError();
    CloseHandle(m);
    SetLastError(e);
    return r == WAIT_TIMEOUT ? 0 : -1;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
}

}  // namespace zuzive::plataforma
