// Streams with sharing modes, attributes, directories and free space on
// Windows. The system keeps the sharing rule itself, for every open of a
// file by any process: an open asks for its access and its share mode, and
// CreateFileW grants or refuses it against every open already made.
#include "ficheros.h"

#include "comun.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include "utf.h"

namespace zuzive::plataforma {

// ---- what the backend's file layers share -----------------------------------

namespace w32 {
namespace {

// From this length the calls refuse a name that has no \\?\ prefix.
constexpr size_t k_largo_sin_prefijo = MAX_PATH - 12;

}  // namespace

std::wstring ruta_ancha(const char *utf8) {
  const std::u16string u = zuzive::detail::de_utf8(utf8 ? utf8 : "");
  std::wstring w(reinterpret_cast<const wchar_t *>(u.data()), u.size());
  if (w.size() < k_largo_sin_prefijo || w.rfind(L"\\\\?\\", 0) == 0) return w;
  // Under the prefix nothing of the name is interpreted: '/' is no separator
  // there, and the name must be whole.
  for (wchar_t &c : w)
    if (c == L'/') c = L'\\';
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring completa(n, L'\0');
  const DWORD m = GetFullPathNameW(w.c_str(), n, completa.data(), nullptr);
  if (m == 0 || m >= n) return w;
  completa.resize(m);
  if (completa.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + completa.substr(2);
  return L"\\\\?\\" + completa;
}

std::wstring ruta_ancha(const std::string &utf8) { return ruta_ancha(utf8.c_str()); }

int errno_de_error(DWORD codigo) {
  if (codigo & 0x20000000u) return static_cast<int>(codigo & ~0x20000000u);
  switch (codigo) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    default: return EIO;
  }
}

DWORD error_de_errno(int e) {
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
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return 0x20000000u | static_cast<DWORD>(e);
  }
}

void falla_con(DWORD codigo) {
  errno = errno_de_error(codigo);
  SetLastError(codigo);
}

void falla_con(int e, DWORD codigo) {
  errno = e;
  SetLastError(codigo);
}

void error_del_runtime() {
  const unsigned long dos = _doserrno;
  SetLastError(dos != 0 ? static_cast<DWORD>(dos) : error_de_errno(errno));
}

namespace {
// 100 ns intervals from 1601 to 1970.
constexpr int64_t k_1601_a_1970 = 116444736000000000ll;
int64_t i_intervalos(const FILETIME &t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) - k_1601_a_1970;
}
int64_t i_divide_abajo(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
}  // namespace

int64_t segundos_de(const FILETIME &t) { return i_divide_abajo(i_intervalos(t), 10000000); }
int64_t nanosegundos_de(const FILETIME &t) {
  return (i_intervalos(t) - segundos_de(t) * 10000000) * 100;
}

}  // namespace w32

// ---- streams -----------------------------------------------------------------

namespace {

struct modo_apertura {
  DWORD acceso;
  DWORD disposicion;
  bool trunca;
  bool anade;
  bool texto;
  int flags_runtime;        // _open_osfhandle's
  const char *modo_fdopen;  // without b or t
};

bool i_interpreta_modo(const char *modo, modo_apertura *m) {
  if (!modo) return false;
  bool mas = false, exclusivo = false, texto = false;
  for (const char *p = modo + 1; *modo && *p; ++p) {
    switch (*p) {
      case '+':
        if (mas) return false;
        mas = true;
        break;
      case 'x': exclusivo = true; break;
      case 't': texto = true; break;
      case 'b': case 'c': case 'n': case 'N': case 'S': case 'R': case 'T': break;
      default: return false;
    }
  }
  constexpr DWORD L = GENERIC_READ, E = GENERIC_WRITE;
  switch (modo[0]) {
    case 'r':
      if (exclusivo) return false;
      *m = mas ? modo_apertura{L | E, OPEN_EXISTING, false, false, texto, 0, "r+"}
               : modo_apertura{L, OPEN_EXISTING, false, false, texto, _O_RDONLY, "r"};
      return true;
    case 'w':
      *m = mas ? modo_apertura{L | E, OPEN_ALWAYS, true, false, texto, 0, "w+"}
               : modo_apertura{E, OPEN_ALWAYS, true, false, texto, 0, "w"};
      break;
    case 'a':
      *m = mas ? modo_apertura{L | E, OPEN_ALWAYS, false, true, texto, _O_APPEND, "a+"}
               : modo_apertura{E, OPEN_ALWAYS, false, true, texto, _O_APPEND, "a"};
      break;
    default: return false;
  }
  if (exclusivo) m->disposicion = CREATE_NEW;
  return true;
}

DWORD i_comparte(int modo_comparticion) {
  if (modo_comparticion == k_comparte_niega_todo) return 0;
  if (modo_comparticion == k_comparte_niega_escribir) return FILE_SHARE_READ;
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

bool i_es_directorio_w(const std::wstring &w) {
  const DWORD a = GetFileAttributesW(w.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void i_cierra_conservando_error(HANDLE h) {
  const int e = errno;
  const DWORD c = GetLastError();
  CloseHandle(h);
  errno = e;
  SetLastError(c);
}

}  // namespace

FILE *abre_flujo(const char *ruta, const char *modo, int modo_comparticion, aviso_comparticion *aviso) {
  // The system checks every open against every other: there is never an
  // unchecked one to report.
  (void)aviso;
  modo_apertura m;
  if (!ruta || !i_interpreta_modo(modo, &m)) {
    w32::falla_con(EINVAL, ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty name names no file, as on POSIX: the system would say that
  // the path is missing instead.
  if (!*ruta) {
    w32::falla_con(ENOENT, ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const std::wstring w = w32::ruta_ancha(ruta);
  // Never TRUNCATE_EXISTING or CREATE_ALWAYS: a refused open must leave
  // another holder's file as it was, so truncation waits until the sharing
  // is granted. Not inherited by programs the process starts.
  HANDLE h = CreateFileW(w.c_str(), m.acceso, i_comparte(modo_comparticion), nullptr, m.disposicion,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD c = GetLastError();
    // A directory is no file to transfer: the system answers access denied.
    if (c == ERROR_ACCESS_DENIED && i_es_directorio_w(w))
      w32::falla_con(EISDIR, ERROR_ACCESS_DENIED);
    else
      w32::falla_con(c);
    return nullptr;
  }
  // Truncation means nothing to a device or a pipe (NUL, a console).
  if (m.trunca && GetFileType(h) == FILE_TYPE_DISK) {
    LARGE_INTEGER tam{};
    if (!GetFileSizeEx(h, &tam) || (tam.QuadPart != 0 && !SetEndOfFile(h))) {
      w32::falla_con(GetLastError());
      i_cierra_conservando_error(h);
      return nullptr;
    }
  }
  const int flags = m.flags_runtime | _O_NOINHERIT | (m.texto ? _O_TEXT : 0);
  _doserrno = 0;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    w32::error_del_runtime();
    i_cierra_conservando_error(h);
    return nullptr;
  }
  std::string modo_fdopen = std::string(m.modo_fdopen) + (m.texto ? "t" : "b");
  _doserrno = 0;
  FILE *f = _fdopen(fd, modo_fdopen.c_str());
  if (!f) {
    w32::error_del_runtime();
    const int e = errno;
    const DWORD c = GetLastError();
    _close(fd);
    errno = e;
    SetLastError(c);
    return nullptr;
  }
  return f;
}

bool modo_de_flujo_valido(const char *modo) {
  modo_apertura m;
  return i_interpreta_modo(modo, &m);
}

// The system keeps no registration of ours to give up.
void comparticion_suelta_inactivos() {}

// The close answers for its flush and the system's close, as glibc's does:
// Wine's runtime also fails the close of a stream whose error indicator an
// earlier call set (a read refused on a stream open only for writing, a
// write refused on one open only for reading), though nothing was lost.
int cierra_flujo(FILE *f) {
  if (!f) return std::fclose(f);
  w32::olvida_zonas(f);
  const int vaciado = std::fflush(f);
  const int error_vaciado = errno;
  std::clearerr(f);
  const int r = std::fclose(f);
  if (vaciado != 0) {
    errno = error_vaciado;
    return EOF;
  }
  return r;
}

// ---- attributes and directories ------------------------------------------------

bool lee_atributos(const char *ruta, atributos_fichero *a) {
  if (!ruta) {
    w32::falla_con(EINVAL, ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::wstring w = w32::ruta_ancha(ruta);
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &d)) {
    w32::falla_con(GetLastError());
    return false;
  }
  FILETIME escrito = d.ftLastWriteTime, accedido = d.ftLastAccessTime, creado = d.ftCreationTime;
  uint64_t tam = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  DWORD atributos = d.dwFileAttributes;
  // A link is followed, as stat follows it: what the name leads to is asked
  // through a handle of its own.
  if (atributos & FILE_ATTRIBUTE_REPARSE_POINT) {
    HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE) {
      w32::falla_con(GetLastError());
      return false;
    }
    const bool bien = GetFileInformationByHandle(h, &info) != 0;
    const DWORD c = GetLastError();
    CloseHandle(h);
    if (!bien) {
      w32::falla_con(c);
      return false;
    }
    escrito = info.ftLastWriteTime;
    accedido = info.ftLastAccessTime;
    creado = info.ftCreationTime;
    tam = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    atributos = info.dwFileAttributes;
  }
  a->directorio = (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0;
  a->solo_lectura = (atributos & FILE_ATTRIBUTE_READONLY) != 0;
  a->tam = a->directorio ? 0 : tam;
  a->escrito_s = w32::segundos_de(escrito);
  a->escrito_ns = w32::nanosegundos_de(escrito);
  a->accedido_s = w32::segundos_de(accedido);
  // The system keeps no time of the last change of a file's status; its
  // creation time stands for it, as in the C runtime's stat.
  a->cambiado_s = w32::segundos_de(creado);
  return true;
}

namespace {
DWORD i_atributos(const char *ruta) {
  if (!ruta || !*ruta) return INVALID_FILE_ATTRIBUTES;
  const int e = errno;
  const DWORD c = GetLastError();
  const DWORD a = GetFileAttributesW(w32::ruta_ancha(ruta).c_str());
  errno = e;
  SetLastError(c);
  return a;
}
}  // namespace

bool es_directorio(const char *ruta) {
  const DWORD a = i_atributos(ruta);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool existe_no_directorio(const char *ruta) {
  const DWORD a = i_atributos(ruta);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

bool i_separador_utf8(char c) { return c == '\\' || c == '/'; }

// Where the names of a path start: past "C:\", "\\server\share\",
// "\\?\C:\" or "\\?\UNC\server\share\", and the root '\' of the drive.
size_t i_fin_de_raiz(const std::string &r) {
  size_t i = 0;
  if (r.rfind("\\\\?\\", 0) == 0) {
    i = 4;
    if (r.compare(i, 4, "UNC\\") == 0) {
      i += 4;
      for (int partes = 0; partes < 2 && i < r.size(); ++partes) {
        while (i < r.size() && !i_separador_utf8(r[i])) ++i;
        if (i < r.size()) ++i;
      }
      return i;
    }
  } else if (r.size() >= 2 && i_separador_utf8(r[0]) && i_separador_utf8(r[1])) {
    i = 2;
    for (int partes = 0; partes < 2 && i < r.size(); ++partes) {
      while (i < r.size() && !i_separador_utf8(r[i])) ++i;
      if (i < r.size()) ++i;
    }
    return i;
  }
  if (r.size() >= i + 2 && r[i + 1] == ':') i += 2;
  while (i < r.size() && i_separador_utf8(r[i])) ++i;
  return i;
}

}  // namespace

bool crea_directorios(const std::string &ruta) {
  if (ruta.empty()) return false;
  if (es_directorio(ruta.c_str())) return true;
  // Each prefix that ends before a separator, and the whole path, in order.
  for (size_t i = i_fin_de_raiz(ruta) + 1; i <= ruta.size(); ++i) {
    if (i < ruta.size() && !i_separador_utf8(ruta[i])) continue;
    if (i_separador_utf8(ruta[i - 1])) continue;  // "\\" or a trailing separator
    const std::string parte = ruta.substr(0, i);
    if (!CreateDirectoryW(w32::ruta_ancha(parte).c_str(), nullptr)) {
      const DWORD c = GetLastError();
      // A prefix that exists, or cannot be made by us but lets the next step
      // go on: only the end counts.
      if (c != ERROR_ALREADY_EXISTS) w32::falla_con(c);
    }
  }
  if (es_directorio(ruta.c_str())) return true;
  if (GetLastError() == ERROR_SUCCESS || GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

bool espacio_libre(const char *ruta, espacio_disco *e) {
  std::string r = ruta ? ruta : ".";
  for (;;) {
    const std::wstring w = w32::ruta_ancha(r.empty() ? "." : r.c_str());
    ULARGE_INTEGER usuario{}, total{}, libres{};
    if (GetDiskFreeSpaceExW(w.c_str(), &usuario, &total, &libres)) {
      // The cluster, from the volume's root; bytes when it cannot be had.
      uint64_t bloque = 1;
      wchar_t raiz[MAX_PATH + 1];
      DWORD sectores = 0, bytes = 0, sueltos = 0, clusters = 0;
      if (GetVolumePathNameW(w.c_str(), raiz, MAX_PATH + 1) &&
          GetDiskFreeSpaceW(raiz, &sectores, &bytes, &sueltos, &clusters) && sectores * bytes != 0)
        bloque = static_cast<uint64_t>(sectores) * bytes;
      e->bloque = bloque;
      e->bloques = total.QuadPart / bloque;
      e->libres = libres.QuadPart / bloque;
      e->libres_usuario = usuario.QuadPart / bloque;
      return true;
    }
    const DWORD c = GetLastError();
    w32::falla_con(c);
    // Only a name that is not there (yet), cannot be reached, or is a file
    // (the call takes directories) is answered for the directory above it;
    // any other failure is the answer.
    const bool sube = c == ERROR_FILE_NOT_FOUND || c == ERROR_PATH_NOT_FOUND || c == ERROR_ACCESS_DENIED ||
                      c == ERROR_DIRECTORY || c == ERROR_INVALID_NAME;
    const size_t raiz = i_fin_de_raiz(r);
    if (r.empty() || r == "." || r.size() <= raiz || !sube) return false;
    while (r.size() > raiz && i_separador_utf8(r.back())) r.pop_back();
    size_t barra = r.size();
    while (barra > raiz && !i_separador_utf8(r[barra - 1])) --barra;
    if (barra == 0)
      r = ".";
    else if (barra <= raiz)
      r.resize(raiz);
    else
      r.resize(barra - 1);
    if (r.empty()) r = ".";
  }
}

char16_t letra_de_unidad(const char16_t *ruta) {
  const DWORD error = GetLastError();
  const std::wstring nombre =
      ruta && *ruta ? std::wstring(ruta, ruta + std::char_traits<char16_t>::length(ruta)) : std::wstring(L".");
  // The full name says the volume of a relative or drive-relative name too
  // (asked for its length first, as ruta_ancha does).
  std::wstring completo(GetFullPathNameW(nombre.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD n =
      completo.empty() ? 0 : GetFullPathNameW(nombre.c_str(), static_cast<DWORD>(completo.size()), completo.data(), nullptr);
  completo.resize(n < completo.size() ? n : 0);
  SetLastError(error);
  std::wstring_view v = completo;
  if (v.substr(0, 4) == L"\\\\?\\" || v.substr(0, 4) == L"\\\\.\\") v.remove_prefix(4);
  if (v.size() >= 2 && v[1] == L':' && ((v[0] >= L'a' && v[0] <= L'z') || (v[0] >= L'A' && v[0] <= L'Z')))
    return static_cast<char16_t>(v[0] & ~0x20);
  return u' ';
}

bool raiz_de_unidad(uint16_t unidad, std::string *raiz) {
  raiz->clear();
  if (unidad == 0) return true;
  if (unidad > 26) {
    w32::falla_con(ERROR_INVALID_DRIVE);
    return false;
  }
  *raiz = std::string(1, static_cast<char>('A' + unidad - 1)) + ":\\";
  return true;
}

}  // namespace zuzive::plataforma
