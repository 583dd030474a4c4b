// The Unicode library's file operations over system file handles: opening
// for reading, writing and appending with the system's share modes, whole
// writes and reads, sizes, and the read-only whole-file mapping behind the
// mapped memory files.
#include "winfile.h"

#include "comun.h"

#include <cstdint>

#include "ficheros.h"

namespace zuzive::plataforma {
namespace {

constexpr uint32_t k_marca_fichero = 0x57464931;  // "WFI1"
constexpr uint32_t k_marca_mapeo = 0x57464D31;    // "WFM1"
constexpr uint32_t k_marca_cerrado = 0x57464330;

struct Fichero {
  uint32_t marca;
  HANDLE h;
  bool regular;        // a reader's handle on a file on disk
  uint64_t tam_visto;  // the size of the last query (or of the open)
};

// A mapping keeps a handle of its own to the file (a duplicate of the
// reader's): the open file, and with it the share mode the reader asked,
// stays until the mapping is closed.
struct Mapeo {
  uint32_t marca;
  HANDLE fichero;
  HANDLE seccion;
  uint64_t tam;
  const void *vista;
};

Fichero *i_fichero(winfile_handle h) {
  if (h == nullptr || h == WINFILE_HANDLE_INVALIDO) return nullptr;
  auto *f = static_cast<Fichero *>(h);
  return f->marca == k_marca_fichero ? f : nullptr;
}

Mapeo *i_mapeo(winfile_handle h) {
  if (h == nullptr || h == WINFILE_HANDLE_INVALIDO) return nullptr;
  auto *m = static_cast<Mapeo *>(h);
  return m->marca == k_marca_mapeo ? m : nullptr;
}

void i_error(DWORD codigo) { SetLastError(codigo); }

}  // namespace

winfile_handle abre_fichero(const char *ruta, apertura_fichero como, aviso_comparticion *aviso) {
  (void)aviso;  // the system checks every open: none goes unchecked
  if (ruta == nullptr || *ruta == 0) {
    i_error(ruta ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  constexpr DWORD k_todos = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD acceso = GENERIC_READ, comparte = k_todos, disposicion = OPEN_EXISTING;
  switch (como) {
    case apertura_fichero::lectura: comparte = FILE_SHARE_READ; break;
    case apertura_fichero::lectura_compartida: break;
    case apertura_fichero::escritura:
      acceso = GENERIC_WRITE;
      disposicion = OPEN_ALWAYS;
      break;
    case apertura_fichero::anadido:
      // Without FILE_WRITE_DATA every write of the handle goes to the end.
      acceso = FILE_GENERIC_WRITE & ~static_cast<DWORD>(FILE_WRITE_DATA);
      disposicion = OPEN_ALWAYS;
      break;
  }
  // A directory is refused by the system itself (access denied). Emptied
  // only once the sharing is granted (never TRUNCATE_EXISTING), so that a
  // refused open has touched nothing.
  HANDLE h = CreateFileW(w32::ruta_ancha(ruta).c_str(), acceso, comparte, nullptr, disposicion,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const bool en_disco = GetFileType(h) == FILE_TYPE_DISK;
  LARGE_INTEGER tam{};
  if (en_disco && (como == apertura_fichero::escritura || acceso == GENERIC_READ)) {
    if (!GetFileSizeEx(h, &tam) || (como == apertura_fichero::escritura && tam.QuadPart != 0 && !SetEndOfFile(h))) {
      const DWORD c = GetLastError();
      CloseHandle(h);
      i_error(c);
      return nullptr;
    }
  }
  // Only readers are mapped: writers' handles keep no size.
  const bool lector = acceso == GENERIC_READ;
  return new Fichero{k_marca_fichero, h, lector && en_disco, lector ? static_cast<uint64_t>(tam.QuadPart) : 0};
}

}  // namespace zuzive::plataforma

using namespace zuzive::plataforma;

extern "C" {

int16_t winfile_graba_buffer_seguro(winfile_handle fichero, const void *bytes, uint32_t n) {
  Fichero *f = i_fichero(fichero);
  if (!f) {
    i_error(ERROR_INVALID_HANDLE);
    return FALSO;
  }
  if (n == 0) return CIERTO;
  if (!bytes) {
    i_error(ERROR_INVALID_PARAMETER);
    return FALSO;
  }
  const auto *p = static_cast<const uint8_t *>(bytes);
  uint32_t resta = n;
  while (resta > 0) {
    DWORD hecho = 0;
    if (!WriteFile(f->h, p, resta, &hecho, nullptr)) return FALSO;
    if (hecho == 0) {
      i_error(ERROR_DISK_FULL);
      return FALSO;
    }
    p += hecho;
    resta -= hecho;
  }
  return CIERTO;
}

void winfile_cierra_fichero(winfile_handle *fichero) {
  if (!fichero) return;
  if (Fichero *f = i_fichero(*fichero)) {
    CloseHandle(f->h);
    f->marca = k_marca_cerrado;
    delete f;
  }
  *fichero = nullptr;
}

int16_t winfile_dame_tamanyo_ex(winfile_handle fichero, uint64_t *tam) {
  Fichero *f = i_fichero(fichero);
  if (!f || !tam) {
    i_error(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSO;
  }
  LARGE_INTEGER t;
  if (!GetFileSizeEx(f->h, &t)) return FALSO;
  *tam = static_cast<uint64_t>(t.QuadPart);
  f->tam_visto = *tam;
  return CIERTO;
}

uint32_t winfile_dame_tamanyo(winfile_handle fichero) {
  uint64_t tam = 0;
  if (!winfile_dame_tamanyo_ex(fichero, &tam)) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(tam);
}

int16_t winfile_lee(winfile_handle fichero, void *buffer, uint32_t n, uint32_t *leidos) {
  if (leidos) *leidos = 0;
  Fichero *f = i_fichero(fichero);
  if (!f || (!buffer && n)) {
    i_error(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSO;
  }
  auto *p = static_cast<uint8_t *>(buffer);
  uint32_t hecho = 0;
  bool bien = true;
  while (hecho < n) {
    DWORD r = 0;
    if (!ReadFile(f->h, p + hecho, n - hecho, &r, nullptr)) {
      // A pipe whose writer has gone is at its end.
      if (GetLastError() != ERROR_BROKEN_PIPE) bien = false;
      break;
    }
    if (r == 0) break;
    hecho += r;
  }
  if (leidos) *leidos = hecho;
  return bien ? CIERTO : FALSO;
}

winfile_handle winfile_crea_mapeo_lectura(winfile_handle fichero, uint64_t tam) {
  Fichero *f = i_fichero(fichero);
  if (!f) {
    i_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A view beyond the end of the file would fault on its first read past
  // the end: the mapping may not exceed the size last seen on the handle.
  if (tam == 0 || !f->regular || tam > f->tam_visto || tam > SIZE_MAX) {
    i_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE proceso = GetCurrentProcess();
  HANDLE propio = nullptr;
  if (!DuplicateHandle(proceso, f->h, proceso, &propio, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
  HANDLE seccion = CreateFileMappingW(propio, nullptr, PAGE_READONLY, static_cast<DWORD>(tam >> 32),
                                      static_cast<DWORD>(tam), nullptr);
  if (!seccion) {
    const DWORD c = GetLastError();
    CloseHandle(propio);
    i_error(c);
    return nullptr;
  }
  return new Mapeo{k_marca_mapeo, propio, seccion, tam, nullptr};
}

const void *winfile_mapea_vista_lectura(winfile_handle mapeo) {
  Mapeo *m = i_mapeo(mapeo);
  if (!m || m->vista) {
    i_error(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const void *v = MapViewOfFile(m->seccion, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(m->tam));
  if (!v) return nullptr;
  m->vista = v;
  return v;
}

int16_t winfile_desmapea_vista(winfile_handle mapeo, const void *vista) {
  Mapeo *m = i_mapeo(mapeo);
  if (!m || !vista || m->vista != vista) {
    i_error(ERROR_INVALID_PARAMETER);
    return FALSO;
  }
  if (!UnmapViewOfFile(m->vista)) return FALSO;
  m->vista = nullptr;
  return CIERTO;
}

void winfile_cierra_mapeo(winfile_handle *mapeo) {
  if (!mapeo) return;
  if (Mapeo *m = i_mapeo(*mapeo)) {
    if (m->vista) UnmapViewOfFile(m->vista);
    CloseHandle(m->seccion);
    CloseHandle(m->fichero);
    m->marca = k_marca_cerrado;
    delete m;
  }
  *mapeo = nullptr;
}

}  // extern "C"
