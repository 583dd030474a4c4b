// Claims of running instances over named Windows mutexes: a claim is the
// mutex held by the thread that claimed, taken without waiting. The kernel
// frees it when the claim is given up or its holder ends (an abandoned
// mutex counts as free).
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
    HANDLE m = CreateMutexW(nullptr, FALSE, nombre.c_str());
    if (!m) {
      SetLastError(i_error_de_apertura());
      return nullptr;
    }
    const DWORD r = WaitForSingleObject(m, 0);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
      const DWORD e = r == WAIT_TIMEOUT ? ERROR_ALREADY_EXISTS : GetLastError();
      CloseHandle(m);
      SetLastError(e);
      return nullptr;
    }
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
  // Given up on another thread than the claimer's, the release fails; the
  // close frees the claim all the same once no other process has the
  // mutex open (a claimer only keeps it open while it holds it).
  ReleaseMutex(r->mutex);
  CloseHandle(r->mutex);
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
