// The few system services the tool asks for itself (the files it names go
// through the library), with UTF-8 names on every system: POSIX calls on
// Linux, the wide (UTF-16) calls of the C runtime and of Win32 on Windows.
#ifndef ZZ_TOOL_SISTEMA_H
#define ZZ_TOOL_SISTEMA_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zztool {

// fopen of a UTF-8 name.
FILE *abre_fichero(const std::string &ruta, const char *modo);

// What stat tells of a file. dispositivo and numero together tell one file
// from another (st_dev and st_ino; the volume's serial number and the file
// index on Windows).
struct DatosFichero {
  bool directorio = false;
  bool regular = false;
  uint64_t dispositivo = 0, numero = 0;
  uint64_t tam = 0;
  uint32_t permisos = 0;  // the mode's 0777 bits (0 on Windows)
  uint32_t modo = 0;      // the mode's 07777 bits (0 on Windows)
  uint32_t dueno = 0, grupo = 0;
};
// stat() of a UTF-8 name (links followed); false with errno set.
bool datos_de_ruta(const std::string &ruta, DatosFichero *d);
// fstat() of an open stream; false with errno set.
bool datos_de_flujo(FILE *f, DatosFichero *d);

// fstat() of a descriptor; false with errno set.
bool datos_de_descriptor(int fd, DatosFichero *d);
// A descriptor open for reading (close-on-exec, not inherited); a FIFO
// does not make the open wait for a writer. -1 with errno set.
int abre_para_leer(const std::string &ruta);

// The path of a UTF-8 name, and the UTF-8 name of a path.
std::filesystem::path ruta_de(const std::string &ruta);
std::string texto_de(const std::filesystem::path &ruta);

// Removes a file (unlink); 0 or -1 with errno set.
int quita_fichero(const std::string &ruta);
// A stream's file as the system has it open: its descriptor and, on
// Windows, the identity of the file under it (volume and file index).
struct FicheroAbierto {
  int fd = -1;
  uint64_t volumen = 0;
  uint64_t indice = 0;
};
FicheroAbierto fichero_abierto(FILE *f);
// Removes a file that this process may still have open as abierto (the
// default: nothing open), in the process's last moments (the library's exit
// notice): on Windows an open file cannot go while its handle lives (one
// opened for this process alone lets nothing remove it, one shared is only
// marked, and its folder stays full), so the descriptor is closed first,
// without a flush, when it is still that same open file (its stream may have
// been closed meanwhile, and its number and handle given out again). POSIX
// removes an open file as any other and closes nothing. 0 or -1 with errno
// set, as quita_fichero.
int quita_fichero_abierto(const FicheroAbierto &abierto, const std::string &ruta);
// Whether the user may write, or read, the file (access W_OK, R_OK).
bool se_puede_escribir(const std::string &ruta);
bool se_puede_leer(const std::string &ruta);
// rmdir, and mkdir with mode 0777 (less the umask); 0 or -1 with errno set.
int quita_directorio(const std::string &ruta);
int crea_directorio(const std::string &ruta);
// Renames de to a, replacing a file named a; 0 or -1 with errno set.
int renombra(const std::string &de, const std::string &a);
// mkstemp: a new file of this process alone, named after plantilla, whose
// last six characters (XXXXXX) are replaced; its descriptor, or -1.
int crea_temporal(std::string &plantilla);
// The owner and mode of another file given to an open one where the system
// has them (the owner only where allowed); and the mode of a new file
// (0666 less the umask).
void copia_dueno_y_modo(int fd, const DatosFichero &de);
void pon_modo_nuevo(int fd);
// This process's id.
unsigned long id_proceso();

#ifdef _WIN32
// The command line of args[desde..], each quoted so that the program
// started reads it back unchanged (the C runtime's rules, as
// CommandLineToArgvW has them).
std::wstring linea_de_orden(const std::vector<std::string> &args, size_t desde);
#endif
// Whether the stream is a terminal (a console on Windows).
bool es_terminal(FILE *f);

}  // namespace zztool

#endif
