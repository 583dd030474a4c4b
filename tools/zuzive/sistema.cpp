// The tool's own system services (sistema.h).
#include "sistema.h"

#include <cerrno>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>
#include <sys/stat.h>

#include "comandos.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zztool {

#ifdef _WIN32

namespace {

std::wstring i_w(const std::string &s) {
  const std::u16string a = ancho(s);
  return std::wstring(a.begin(), a.end());
}

// The facts of an open handle: kind, and the identity of the file.
bool i_datos_de_asa(HANDLE h, DatosFichero *d) {
  *d = DatosFichero{};
  const DWORD tipo = GetFileType(h);
  if (tipo != FILE_TYPE_DISK) {
    // A console, a pipe or a device: no file of a volume.
    if (tipo == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      errno = EBADF;
      return false;
    }
    return true;
  }
  BY_HANDLE_FILE_INFORMATION i;
  if (!GetFileInformationByHandle(h, &i)) {
    errno = EACCES;
    return false;
  }
  d->directorio = (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  d->regular = !d->directorio;
  d->dispositivo = i.dwVolumeSerialNumber;
  d->numero = (uint64_t{i.nFileIndexHigh} << 32) | i.nFileIndexLow;
  d->tam = (uint64_t{i.nFileSizeHigh} << 32) | i.nFileSizeLow;
  return true;
}

}  // namespace

FILE *abre_fichero(const std::string &ruta, const char *modo) {
  return _wfopen(i_w(ruta).c_str(), i_w(modo).c_str());
}

bool datos_de_ruta(const std::string &ruta, DatosFichero *d) {
  // No access asked and every sharing allowed: the facts of a file that
  // others have open, or of a directory (backup semantics).
  HANDLE h = CreateFileW(i_w(ruta).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    errno = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME ? ENOENT : EACCES;
    return false;
  }
  const bool bien = i_datos_de_asa(h, d);
  CloseHandle(h);
  return bien;
}

bool datos_de_flujo(FILE *f, DatosFichero *d) {
  const intptr_t h = _get_osfhandle(_fileno(f));
  if (h == -1) {
    errno = EBADF;
    return false;
  }
  return i_datos_de_asa(reinterpret_cast<HANDLE>(h), d);
}

int quita_fichero(const std::string &ruta) { return _wunlink(i_w(ruta).c_str()); }

bool se_puede_escribir(const std::string &ruta) { return _waccess(i_w(ruta).c_str(), 2) == 0; }

bool es_terminal(FILE *f) { return _isatty(_fileno(f)) != 0; }

#else

namespace {

void i_de_stat(const struct stat &st, DatosFichero *d) {
  d->directorio = S_ISDIR(st.st_mode);
  d->regular = S_ISREG(st.st_mode);
  d->dispositivo = static_cast<uint64_t>(st.st_dev);
  d->numero = static_cast<uint64_t>(st.st_ino);
  d->tam = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  d->permisos = static_cast<uint32_t>(st.st_mode & 0777);
}

}  // namespace

FILE *abre_fichero(const std::string &ruta, const char *modo) { return std::fopen(ruta.c_str(), modo); }

bool datos_de_ruta(const std::string &ruta, DatosFichero *d) {
  struct stat st{};
  if (stat(ruta.c_str(), &st) != 0) return false;
  i_de_stat(st, d);
  return true;
}

bool datos_de_flujo(FILE *f, DatosFichero *d) {
  struct stat st{};
  if (fstat(fileno(f), &st) != 0) return false;
  i_de_stat(st, d);
  return true;
}

int quita_fichero(const std::string &ruta) { return unlink(ruta.c_str()); }

bool se_puede_escribir(const std::string &ruta) { return access(ruta.c_str(), W_OK) == 0; }

bool es_terminal(FILE *f) { return isatty(fileno(f)) != 0; }

#endif

}  // namespace zztool
