// Named shared memory segments over Windows file mappings backed by the
// paging file (CreateFileMappingW on INVALID_HANDLE_VALUE): zero when made,
// gone with the last handle of all, every reference of this process sharing
// one view of the whole.
#include "segmento.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "objetos.h"

namespace zuzive::plataforma {

struct ObjetoCompartido {
  std::wstring nombre;  // the kernel name
  HANDLE mapeo = nullptr;
  void *vista = nullptr;
  size_t tam = 0;
  uint32_t refs = 0;
};

namespace {

constexpr const char *k_clase = "shm";

struct Tabla {
  std::mutex m;
  std::unordered_map<std::wstring, ObjetoCompartido *> objetos;
};
// Never destroyed: exit callbacks close segments after static destructors.
Tabla &i_tabla() {
  static Tabla *const t = new Tabla;
  return *t;
}

// The size of a mapping's view: the whole section, which the system rounds
// up to whole pages.
size_t i_tam_vista(const void *vista) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(vista, &info, sizeof info) == 0) return 0;
  return info.RegionSize;
}

// A reference of the table's to a mapping opened now (the table's lock held).
ObjetoCompartido *i_registra(Tabla &t, const std::wstring &nombre, HANDLE mapeo, size_t tam_nuevo) {
  void *vista = MapViewOfFile(mapeo, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!vista) {
    const DWORD e = GetLastError();
    CloseHandle(mapeo);
    SetLastError(e);
    return nullptr;
  }
  auto *o = new ObjetoCompartido;
  o->nombre = nombre;
  o->mapeo = mapeo;
  o->vista = vista;
  o->tam = tam_nuevo ? tam_nuevo : i_tam_vista(vista);
  o->refs = 1;
  t.objetos.emplace(nombre, o);
  return o;
}

void i_cierra(ObjetoCompartido *o, bool &ok, DWORD &codigo) {
  if (!UnmapViewOfFile(o->vista)) {
    ok = false;
    codigo = GetLastError();
  }
  if (!CloseHandle(o->mapeo) && ok) {
    ok = false;
    codigo = GetLastError();
  }
  delete o;
}

}  // namespace

std::string nombre_fichero_segmento(std::string_view nombre) {
  return utf8_de_ancho(nombre_kernel_utf8(k_clase, nombre, true));
}

creacion_segmento crea_segmento(std::string_view nombre_utf8, uint32_t tamanyo, segmento **s) {
  *s = nullptr;
  if (tamanyo == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return creacion_segmento::fallo;
  }
  try {
    const std::wstring nombre = nombre_kernel_utf8(k_clase, nombre_utf8, true);
    Tabla &t = i_tabla();
    std::lock_guard<std::mutex> g(t.m);
    auto it = t.objetos.find(nombre);
    if (it != t.objetos.end()) {
      if (it->second->tam < tamanyo) {
        SetLastError(ERROR_ACCESS_DENIED);
        return creacion_segmento::fallo_existia;
      }
      ++it->second->refs;
      *s = it->second;
      SetLastError(ERROR_ALREADY_EXISTS);
      return creacion_segmento::existia;
    }
    // The caller's default security: this user and the administrators.
    SetLastError(ERROR_SUCCESS);
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, tamanyo, nombre.c_str());
    DWORD e = GetLastError();
    if (!m) {
      // Another kind of object under the name, or one not ours to open: the
      // name is taken.
      if (e == ERROR_INVALID_HANDLE || e == ERROR_ACCESS_DENIED) {
        SetLastError(ERROR_ACCESS_DENIED);
        return creacion_segmento::fallo_existia;
      }
      SetLastError(e);
      return creacion_segmento::fallo;
    }
    const bool existia = e == ERROR_ALREADY_EXISTS;
    ObjetoCompartido *o = i_registra(t, nombre, m, existia ? 0 : tamanyo);
    if (!o) return existia ? creacion_segmento::fallo_existia : creacion_segmento::fallo;
    if (o->tam < tamanyo) {
      // An existing segment smaller than asked for.
      t.objetos.erase(nombre);
      bool ok = true;
      DWORD c = 0;
      i_cierra(o, ok, c);
      SetLastError(ERROR_ACCESS_DENIED);
      return creacion_segmento::fallo_existia;
    }
    *s = o;
    SetLastError(existia ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return existia ? creacion_segmento::existia : creacion_segmento::nuevo;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return creacion_segmento::fallo;
  }
}

segmento *abre_segmento(std::string_view nombre_utf8) {
  try {
    const std::wstring nombre = nombre_kernel_utf8(k_clase, nombre_utf8, true);
    Tabla &t = i_tabla();
    std::lock_guard<std::mutex> g(t.m);
    auto it = t.objetos.find(nombre);
    if (it != t.objetos.end()) {
      ++it->second->refs;
      return it->second;
    }
    HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, nombre.c_str());
    if (!m) {
      const DWORD e = GetLastError();
      SetLastError(e == ERROR_INVALID_HANDLE ? ERROR_ACCESS_DENIED : e);
      return nullptr;
    }
    return i_registra(t, nombre, m, 0);
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void *vista_segmento(segmento *s, uint32_t n) {
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (s->tam < n) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return s->vista;
}

size_t tam_segmento(const segmento *s) { return s ? s->tam : 0; }

bool cierra_segmento(segmento *s) {
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Tabla &t = i_tabla();
  std::lock_guard<std::mutex> g(t.m);
  if (--s->refs != 0) return true;
  t.objetos.erase(s->nombre);
  bool ok = true;
  DWORD codigo = 0;
  i_cierra(s, ok, codigo);
  if (!ok) SetLastError(codigo);
  return ok;
}

}  // namespace zuzive::plataforma
