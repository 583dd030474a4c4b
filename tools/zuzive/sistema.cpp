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

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "comandos.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zztool {

#ifdef _WIN32

namespace {

// Gives the tool one set of file, path and process services over two systems. On Windows the UTF-8
// names are widened here for the wide calls, and Win32 failures are turned into errno values, so
// callers handle errors as they do on POSIX. There the functions are mostly thin wrappers of the
// system calls. The facts of a file, whether asked by name, stream or descriptor, go through one
// conversion per system that fills a DatosFichero.
std::wstring i_w(const std::string &s) {
  const std::u16string a = ancho(s);
  return std::wstring(a.begin(), a.end());
}

// The facts of an open handle: kind, and the identity of the file.
bool i_datos_de_asa(HANDLE h, DatosFichero *d) {
  *d = DatosFichero{};
  const DWORD tipo = GetFileType(h);
  // Anything not on disk succeeds with the default facts, neither directory nor regular.
  // FILE_TYPE_UNKNOWN can be an answer as well as a failure, and only GetLastError tells them
  // apart.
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
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Halves 1 and 2
  // give 0x100000002.
  d->numero = (uint64_t{i.nFileIndexHigh} << 32) | i.nFileIndexLow;
  d->tam = (uint64_t{i.nFileSizeHigh} << 32) | i.nFileSizeLow;
  return true;
}

// One argument of a command line, quoted so that the C runtime of the
// program started (CommandLineToArgvW's rules) reads it back unchanged.
void i_cita(std::wstring &linea, const std::u16string &a) {
  // An empty argument has to be written as a pair of quotes or it would vanish from the line.
  // Backslashes alone do not call for quoting.
  if (!a.empty() && a.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
    linea.append(a.begin(), a.end());
    return;
  }
  linea.push_back(L'"');
  size_t barras = 0;
  for (char16_t c : a) {
    if (c == u'\\') {
      // Held back until the next character shows how many to write. One backslash before a quote
      // becomes 1 * 2 + 1 = 3 backslashes and the quote; one before a letter stays one.
      ++barras;
      continue;
    }
    // Backslashes are doubled before a quote (which is escaped) and before
    // the closing quote, and are plain elsewhere.
    linea.append(c == u'"' ? barras * 2 + 1 : barras, L'\\');
    barras = 0;
    linea.push_back(static_cast<wchar_t>(c));
  }
  // An argument that ends in a backslash gets it doubled; a single one would escape the closing
  // quote and run this argument into the next.
  linea.append(barras * 2, L'\\');
  linea.push_back(L'"');
}

}  // namespace

std::wstring linea_de_orden(const std::vector<std::string> &args, size_t desde) {
  std::wstring linea;
  for (size_t i = desde; i < args.size(); ++i) {
    if (i > desde) linea.push_back(L' ');
    i_cita(linea, ancho(args[i]));
  }
  return linea;
}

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
    // A name the system cannot accept counts as a file that does not exist; everything else is
    // reported as EACCES.
    errno = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME ? ENOENT : EACCES;
    return false;
  }
  const bool bien = i_datos_de_asa(h, d);
  CloseHandle(h);
  return bien;
}

// The handle still belongs to the stream, so it is not closed here, unlike the one datos_de_ruta
// opens.
bool datos_de_flujo(FILE *f, DatosFichero *d) {
  const intptr_t h = _get_osfhandle(_fileno(f));
  if (h == -1) {
    errno = EBADF;
    return false;
  }
  return i_datos_de_asa(reinterpret_cast<HANDLE>(h), d);
}

int quita_fichero(const std::string &ruta) { return _wunlink(i_w(ruta).c_str()); }

namespace {
// The identity of the file open as descriptor fd; false when it has none.
bool i_identidad(int fd, uint64_t *volumen, uint64_t *indice) {
  const intptr_t h = fd < 0 ? -1 : _get_osfhandle(fd);
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(h), &info)) return false;
  *volumen = info.dwVolumeSerialNumber;
  *indice = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}
}  // namespace

FicheroAbierto fichero_abierto(FILE *f) {
  FicheroAbierto a;
  const int fd = f ? _fileno(f) : -1;
  if (i_identidad(fd, &a.volumen, &a.indice)) a.fd = fd;
  return a;
}

// The runtime's descriptor is closed, not only the system's handle: a flush
// of the stream at the exit then fails on a closed descriptor instead of
// writing through a handle value the system may have given out again.
int quita_fichero_abierto(const FicheroAbierto &abierto, const std::string &ruta) {
  uint64_t volumen = 0, indice = 0;
  if (abierto.fd >= 0 && i_identidad(abierto.fd, &volumen, &indice) && volumen == abierto.volumen &&
      indice == abierto.indice)
    _close(abierto.fd);
  return quita_fichero(ruta);
}

bool se_puede_escribir(const std::string &ruta) { return _waccess(i_w(ruta).c_str(), 2) == 0; }

bool es_terminal(FILE *f) { return _isatty(_fileno(f)) != 0; }

bool datos_de_descriptor(int fd, DatosFichero *d) {
  const intptr_t h = _get_osfhandle(fd);
  if (h == -1) {
    errno = EBADF;
    return false;
  }
  return i_datos_de_asa(reinterpret_cast<HANDLE>(h), d);
}

// Binary, so that no CR LF translation alters the bytes. Not inherited, because ejecuta_orden
// starts its command with handle inheritance on.
int abre_para_leer(const std::string &ruta) {
  return _wopen(i_w(ruta).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::filesystem::path ruta_de(const std::string &ruta) { return std::filesystem::path(i_w(ruta)); }

std::string texto_de(const std::filesystem::path &ruta) {
  const std::wstring &w = ruta.native();
  return utf8(std::u16string(w.begin(), w.end()));
}

bool se_puede_leer(const std::string &ruta) { return _waccess(i_w(ruta).c_str(), 4) == 0; }

int quita_directorio(const std::string &ruta) { return _wrmdir(i_w(ruta).c_str()); }

int crea_directorio(const std::string &ruta) { return _wmkdir(i_w(ruta).c_str()); }

int renombra(const std::string &de, const std::string &a) {
  // (the C runtime's rename refuses a name that is taken)
  if (MoveFileExW(i_w(de).c_str(), i_w(a).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  // Every failure other than a missing file is reported as EACCES.
  errno = GetLastError() == ERROR_FILE_NOT_FOUND ? ENOENT : EACCES;
  return -1;
}

int crea_temporal(std::string &plantilla) {
  // The last six characters are overwritten below, so a template without the marker is refused
  // before it is touched.
  if (plantilla.size() < 6 || plantilla.compare(plantilla.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  // The process id and a count, tried until a name is free: the file is
  // made only when no other has the name.
  static unsigned s_cuenta = 0;
  for (int intento = 0; intento < 1000; ++intento) {
    char cola[7];
    // The low 24 bits always make exactly six digits, which with the final zero fill cola. Process
    // 4 at count 1 gives 4 * 7919 + 1 = 31677, written "007bbd".
    std::snprintf(cola, sizeof cola, "%06lx",
                  (GetCurrentProcessId() * 7919ul + ++s_cuenta) & 0xFFFFFFul);
    plantilla.replace(plantilla.size() - 6, 6, cola);
    int fd = -1;
    // _O_EXCL makes the check and the creation a single step: a name already taken fails with
    // EEXIST.
    const errno_t e = _wsopen_s(&fd, i_w(plantilla).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (e == 0) return fd;
    // Only a taken name is worth another try; any other error would just repeat, so it is returned
    // at once.
    if (e != EEXIST) {
      errno = e;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Nothing to apply here: on this system the owner and mode in DatosFichero stay 0.
void copia_dueno_y_modo(int, const DatosFichero &) {}

void pon_modo_nuevo(int) {}

unsigned long id_proceso() { return GetCurrentProcessId(); }

#else

namespace {

// Assigns every field of d, so nothing from an earlier use of the structure remains.
void i_de_stat(const struct stat &st, DatosFichero *d) {
  d->directorio = S_ISDIR(st.st_mode);
  d->regular = S_ISREG(st.st_mode);
  d->dispositivo = static_cast<uint64_t>(st.st_dev);
  d->numero = static_cast<uint64_t>(st.st_ino);
  // st_size is signed; a negative value would turn into a huge size if converted directly.
  d->tam = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  d->permisos = static_cast<uint32_t>(st.st_mode & 0777);
  // Keeps the set-user-ID, set-group-ID and sticky bits that permisos leaves out: a mode of 04755
  // gives 0755 there and 04755 here.
  d->modo = static_cast<uint32_t>(st.st_mode & 07777);
  d->dueno = static_cast<uint32_t>(st.st_uid);
  d->grupo = static_cast<uint32_t>(st.st_gid);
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

FicheroAbierto fichero_abierto(FILE *f) {
  FicheroAbierto a;
  a.fd = f ? fileno(f) : -1;
  return a;
}

int quita_fichero_abierto(const FicheroAbierto &, const std::string &ruta) { return quita_fichero(ruta); }

bool se_puede_escribir(const std::string &ruta) { return access(ruta.c_str(), W_OK) == 0; }

bool es_terminal(FILE *f) { return isatty(fileno(f)) != 0; }

bool datos_de_descriptor(int fd, DatosFichero *d) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  i_de_stat(st, d);
  return true;
}

// O_NONBLOCK stays on the descriptor: unless it is cleared, reading a FIFO that has a writer but
// no data fails with EAGAIN instead of waiting.
int abre_para_leer(const std::string &ruta) { return open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

std::filesystem::path ruta_de(const std::string &ruta) { return std::filesystem::path(ruta); }

std::string texto_de(const std::filesystem::path &ruta) { return ruta.string(); }

bool se_puede_leer(const std::string &ruta) { return access(ruta.c_str(), R_OK) == 0; }

int quita_directorio(const std::string &ruta) { return rmdir(ruta.c_str()); }

int crea_directorio(const std::string &ruta) { return mkdir(ruta.c_str(), 0777); }

int renombra(const std::string &de, const std::string &a) { return std::rename(de.c_str(), a.c_str()); }

// mkstemp writes the chosen name into the string's own buffer. The file is created with mode 0600,
// so wider permissions have to be set afterwards.
int crea_temporal(std::string &plantilla) { return mkstemp(plantilla.data()); }

void copia_dueno_y_modo(int fd, const DatosFichero &de) {
  if (fchown(fd, static_cast<uid_t>(de.dueno), static_cast<gid_t>(de.grupo)) != 0) { /* not ours to give: keep ours */
  }
  // Comes after fchown, because a change of owner can clear the set-user-ID and set-group-ID bits.
  fchmod(fd, static_cast<mode_t>(de.modo));
}

void pon_modo_nuevo(int fd) {
  // The mask can only be read by setting another, so it is put back at once; it belongs to the
  // whole process. With a mask of 022 the file gets 0666 & ~022 = 0644.
  const mode_t mascara = umask(0);
  umask(mascara);
  fchmod(fd, 0666 & ~mascara);
}

unsigned long id_proceso() { return static_cast<unsigned long>(getpid()); }

#endif

}  // namespace zztool
