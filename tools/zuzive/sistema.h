// The few system services the tool asks for itself (the files it names go
// through the library), with UTF-8 names on every system: POSIX calls on
// Linux, the wide (UTF-16) calls of the C runtime and of Win32 on Windows.
#ifndef ZZ_TOOL_SISTEMA_H
#define ZZ_TOOL_SISTEMA_H

#include <cstdint>
#include <cstdio>
#include <string>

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
};
// stat() of a UTF-8 name (links followed); false with errno set.
bool datos_de_ruta(const std::string &ruta, DatosFichero *d);
// fstat() of an open stream; false with errno set.
bool datos_de_flujo(FILE *f, DatosFichero *d);

// Removes a file (unlink); 0 or -1 with errno set.
int quita_fichero(const std::string &ruta);
// Whether the user may write the file (access W_OK).
bool se_puede_escribir(const std::string &ruta);
// Whether the stream is a terminal (a console on Windows).
bool es_terminal(FILE *f);

}  // namespace zztool

#endif
