// Streams on the C runtime (msvcrt): the standard transfers, what the
// runtime's FILE and the system tell of a stream, the runtime's numbered
// files, and the byte-range locks of _locking met with LockFileEx.
#include "flujos.h"

#include "comun.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zuzive::plataforma {
namespace {

int i_fd(numero_fichero n) { return static_cast<int>(n); }

HANDLE i_asa(FILE *f) {
  const int fd = _fileno(f);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool i_informacion(HANDLE h, BY_HANDLE_FILE_INFORMATION *info) {
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info) != 0;
}

// A read of a stream open only for writing (neither _IOREAD nor _IORW in
// msvcrt's FILE) fails as it does on Linux: the stream's error indicator,
// errno EBADF and last error 6. The runtimes do not agree on it: msvcrt
// sets the indicator and leaves errno alone, Wine's reads nothing and sets
// neither, which a caller cannot tell from a read of nothing. True when the
// read was refused so.
bool i_rechaza_lectura_de_solo_escritura(FILE *f) {
  _lock_file(f);
  const bool solo_escritura = !(f->_flag & (_IOREAD | _IORW));
  if (solo_escritura) f->_flag |= _IOERR;
  _unlock_file(f);
  if (solo_escritura) w32::falla_con(EBADF, ERROR_INVALID_HANDLE);
  return solo_escritura;
}

}  // namespace

int vacia_flujo(FILE *f) { return std::fflush(f); }

// A read of nothing (an element size or count of 0) asks nothing of the
// stream, and fails on none.
size_t lee_de_flujo(void *buffer, size_t tam, size_t n, FILE *f) {
  if (tam != 0 && n != 0 && i_rechaza_lectura_de_solo_escritura(f)) return 0;
  return std::fread(buffer, tam, n, f);
}

size_t escribe_en_flujo(const void *buffer, size_t tam, size_t n, FILE *f) { return std::fwrite(buffer, tam, n, f); }

int situa_flujo(FILE *f, int64_t desplazamiento, int origen) {
  _doserrno = 0;
  const int r = _fseeki64(f, desplazamiento, origen);
  if (r != 0) w32::error_del_runtime();
  return r;
}

int64_t posicion_de_flujo(FILE *f) { return _ftelli64(f); }

// No signal interrupts a read here: one getc, errno kept unless it failed.
int lee_caracter(FILE *f) {
  if (i_rechaza_lectura_de_solo_escritura(f)) return EOF;
  const int antes = errno;
  errno = 0;
  const int c = getc(f);
  if (errno == 0) errno = antes;
  return c;
}

char *lee_linea(char *buffer, int capacidad, FILE *f) {
  if (capacidad > 1 && i_rechaza_lectura_de_solo_escritura(f)) return nullptr;
  return std::fgets(buffer, capacidad, f);
}

bool es_fichero_regular(FILE *f) {
  const HANDLE h = i_asa(f);
  BY_HANDLE_FILE_INFORMATION info;
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && i_informacion(h, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool identidad_de_flujo(FILE *f, identidad_fichero *id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!i_informacion(i_asa(f), &info)) return false;
  id->volumen = info.dwVolumeSerialNumber;
  id->indice = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// msvcrt's FILE is public: while the stream's last transfer was a write
// (_IOWRT), the bytes from the buffer's start to the next free place are
// the ones still to be written.
size_t bytes_pendientes(FILE *f) {
  if (!(f->_flag & _IOWRT) || !f->_base || f->_ptr <= f->_base) return 0;
  return static_cast<size_t>(f->_ptr - f->_base);
}

// The runtime's stream lock (_lock_file) has no form that does not wait.
// Who holds a stream through this call is kept here: another thread's hold
// refuses at once; otherwise the runtime's own lock is taken, which waits
// only for a runtime call in progress on the stream. Taken again by its
// holder, as the C library's stream lock is.
namespace {
struct Tenencia {
  DWORD hilo;
  unsigned veces;
};
std::mutex s_m_tenencias;
std::unordered_map<FILE *, Tenencia> &s_tenencias = *new std::unordered_map<FILE *, Tenencia>;
}  // namespace

bool intenta_tomar_flujo(FILE *f) {
  const DWORD yo = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> g(s_m_tenencias);
    auto it = s_tenencias.find(f);
    if (it != s_tenencias.end()) {
      if (it->second.hilo != yo) return false;
      ++it->second.veces;
      return true;
    }
    s_tenencias.emplace(f, Tenencia{yo, 1});
  }
  _lock_file(f);
  return true;
}

void suelta_flujo(FILE *f) {
  {
    std::lock_guard<std::mutex> g(s_m_tenencias);
    auto it = s_tenencias.find(f);
    if (it == s_tenencias.end() || it->second.hilo != GetCurrentThreadId()) return;
    if (--it->second.veces != 0) return;
    s_tenencias.erase(it);
  }
  _unlock_file(f);
}

// The runtime counts its open streams only as it flushes them all
// (_flushall): the count comes with the flush.
int cuenta_flujos() {
  const int e = errno;
  const int n = _flushall();
  errno = e;
  return n;
}

numero_fichero numero_de_flujo(FILE *f) { return static_cast<numero_fichero>(_fileno(f)); }

int64_t longitud_de_numero(numero_fichero n) {
  _doserrno = 0;
  const int64_t r = _filelengthi64(i_fd(n));
  if (r < 0) w32::error_del_runtime();
  return r;
}

int cambia_longitud_de_numero(numero_fichero n, int64_t tam) {
  if (tam < 0) return EINVAL;
  _doserrno = 0;
  const errno_t e = _chsize_s(i_fd(n), tam);
  if (e != 0) {
    errno = e;
    w32::error_del_runtime();
  }
  return e;
}

int64_t posicion_de_numero(numero_fichero n) { return _telli64(i_fd(n)); }

int64_t situa_numero(numero_fichero n, int64_t desplazamiento, int origen) {
  return _lseeki64(i_fd(n), desplazamiento, origen);
}

// ---- region locks --------------------------------------------------------------
//
// LockFileEx locks belong to the open file (the handle), as _locking's do,
// but the system releases only a range exactly as it was locked, and refuses
// to lock again a byte the same handle holds. _locking's contract here is
// the bytes' own: a range is held if each of its bytes is, an unlock gives
// up whatever bytes of its range are held. So the ranges each handle locked
// are kept: a lock takes only the gaps between them (all, or none when one
// is refused), and an unlock releases every kept range it touches and takes
// back at once the parts of them outside it.
namespace {

struct Tramo {
  int64_t desde, hasta;  // [desde, hasta), locked by one LockFileEx
};

struct ZonasDeAsa {
  uint32_t volumen;
  uint64_t indice;
  std::vector<Tramo> tramos;  // in order, disjoint
};

std::mutex s_m_zonas;
std::unordered_map<HANDLE, ZonasDeAsa> &s_zonas = *new std::unordered_map<HANDLE, ZonasDeAsa>;

OVERLAPPED i_en(int64_t desde) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<uint64_t>(desde));
  o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(desde) >> 32);
  return o;
}

DWORD i_bloquea(HANDLE h, const Tramo &t) {
  OVERLAPPED o = i_en(t.desde);
  const uint64_t n = static_cast<uint64_t>(t.hasta - t.desde);
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, static_cast<DWORD>(n),
                 static_cast<DWORD>(n >> 32), &o))
    return ERROR_SUCCESS;
  return GetLastError();
}

bool i_desbloquea(HANDLE h, const Tramo &t) {
  OVERLAPPED o = i_en(t.desde);
  const uint64_t n = static_cast<uint64_t>(t.hasta - t.desde);
  return UnlockFileEx(h, 0, static_cast<DWORD>(n), static_cast<DWORD>(n >> 32), &o) != 0;
}

int i_falla(int e, DWORD codigo) {
  w32::falla_con(e, codigo);
  return -1;
}

// The kept ranges of the handle, forgotten when the handle now stands for
// another file (a stream closed without cierra_flujo, its handle value given
// out again).
ZonasDeAsa &i_zonas(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  const bool sabido = i_informacion(h, &info);
  const uint64_t indice = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  ZonasDeAsa &z = s_zonas[h];
  if (!sabido || z.volumen != info.dwVolumeSerialNumber || z.indice != indice) {
    z.tramos.clear();
    z.volumen = info.dwVolumeSerialNumber;
    z.indice = indice;
  }
  return z;
}

int i_toma(HANDLE h, int64_t desde, int64_t hasta) {
  ZonasDeAsa &z = i_zonas(h);
  std::vector<Tramo> nuevos;
  int64_t libre = desde;
  DWORD fallo = ERROR_SUCCESS;
  const auto toma_hasta = [&](int64_t fin) {
    if (fallo != ERROR_SUCCESS || libre >= fin) return;
    const Tramo t{libre, fin};
    fallo = i_bloquea(h, t);
    if (fallo == ERROR_SUCCESS) nuevos.push_back(t);
  };
  for (const Tramo &t : z.tramos) {
    if (t.hasta <= desde) continue;
    if (t.desde >= hasta) break;
    toma_hasta(t.desde);
    libre = std::max(libre, t.hasta);
  }
  toma_hasta(hasta);
  if (fallo != ERROR_SUCCESS) {
    // Refused: what this call took goes, what was held before stays.
    for (const Tramo &t : nuevos) i_desbloquea(h, t);
    if (fallo == ERROR_LOCK_VIOLATION || fallo == ERROR_SHARING_VIOLATION || fallo == ERROR_IO_PENDING)
      return i_falla(EACCES, ERROR_LOCK_VIOLATION);
    return i_falla(w32::errno_de_error(fallo), fallo);
  }
  z.tramos.insert(z.tramos.end(), nuevos.begin(), nuevos.end());
  std::sort(z.tramos.begin(), z.tramos.end(), [](const Tramo &a, const Tramo &b) { return a.desde < b.desde; });
  return 0;
}

// Between the release of a kept range and the taking back of its parts
// outside the unlocked one, another open file may take those parts: they
// are then no longer held (as the other open's lock says).
int i_suelta(HANDLE h, int64_t desde, int64_t hasta) {
  ZonasDeAsa &z = i_zonas(h);
  std::vector<Tramo> quedan;
  for (const Tramo &t : z.tramos) {
    if (t.hasta <= desde || t.desde >= hasta) {
      quedan.push_back(t);
      continue;
    }
    if (!i_desbloquea(h, t)) {
      quedan.push_back(t);
      continue;
    }
    const Tramo antes{t.desde, desde}, despues{hasta, t.hasta};
    if (antes.desde < antes.hasta && i_bloquea(h, antes) == ERROR_SUCCESS) quedan.push_back(antes);
    if (despues.desde < despues.hasta && i_bloquea(h, despues) == ERROR_SUCCESS) quedan.push_back(despues);
  }
  std::sort(quedan.begin(), quedan.end(), [](const Tramo &a, const Tramo &b) { return a.desde < b.desde; });
  z.tramos.swap(quedan);
  if (z.tramos.empty()) s_zonas.erase(h);
  return 0;
}

}  // namespace

int bloquea_zona(numero_fichero n, int modo, int32_t nbytes) {
  if (nbytes < 0 || (modo != k_zona_suelta && modo != k_zona_bloquea && modo != k_zona_bloquea_lectura))
    return i_falla(EINVAL, ERROR_INVALID_PARAMETER);
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(i_fd(n)));
  if (h == INVALID_HANDLE_VALUE) return i_falla(EBADF, ERROR_INVALID_HANDLE);
  _doserrno = 0;
  const int64_t desde = _telli64(i_fd(n));
  if (desde < 0) {
    w32::error_del_runtime();
    return -1;
  }
  if (static_cast<int64_t>(nbytes) > std::numeric_limits<int64_t>::max() - desde)
    return i_falla(EINVAL, ERROR_INVALID_PARAMETER);
  // _locking's 0 bytes lock nothing.
  if (nbytes == 0) return 0;
  std::lock_guard<std::mutex> g(s_m_zonas);
  if (modo == k_zona_suelta) return i_suelta(h, desde, desde + nbytes);
  return i_toma(h, desde, desde + nbytes);
}

void w32::olvida_zonas(FILE *f) {
  const int e = errno;
  const DWORD c = GetLastError();
  const HANDLE h = i_asa(f);
  {
    std::lock_guard<std::mutex> g(s_m_zonas);
    s_zonas.erase(h);
  }
  errno = e;
  SetLastError(c);
}

}  // namespace zuzive::plataforma
