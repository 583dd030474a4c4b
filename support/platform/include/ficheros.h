// Files for the long-path and directory libraries: opening a stream with a
// sharing mode kept among every open of the library, file attributes,
// directories and free space. Names are UTF-8 byte strings, passed to the
// system unchanged. Every failure sets the calling thread's last error.
#ifndef ZZ_PLATAFORMA_FICHEROS_H
#define ZZ_PLATAFORMA_FICHEROS_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace zuzive::plataforma {

// Sharing modes of an open: others may neither read nor write / may read but
// not write. Any other value denies nothing.
constexpr int k_comparte_niega_todo = 0x10;
constexpr int k_comparte_niega_escribir = 0x20;

// Sharing is kept between processes through the private directory of
// plataforma.h. When an open cannot be checked against other processes
// there (the directory cannot be used, a lock call fails), an open that
// writes or denies anything is refused, and one that only reads is granted
// on this process's opens alone. The first such open of the process gives
// back, once, what a report of it needs: the name of the file's sharing
// object, the cause (the errno value where there is one, else 0, and the
// last error), and whether the open was of the refused kind.
struct aviso_comparticion {
  bool hay = false;
  std::string objeto;
  int error_c = 0;
  uint32_t codigo = 0;
  bool rechaza = false;
};

// Opens a C stream as the C runtime's _wfsopen does, with the Windows rule
// for sharing among every open made through this layer (in this process and
// in others): an open succeeds only if its access is allowed by every open
// already made, and every open already made has access that it allows.
// A refused open fails with last error 32 (errno EACCES) and has touched
// nothing: the file is truncated ("w" modes, regular files only) only once
// the sharing is granted. Modes: r, w, a, each optionally with '+', plus the
// Windows modifiers b t x c n N S R T (no effect here except x, exclusive
// creation). Another mode fails with last error 87 (EINVAL); a directory
// fails with EISDIR. The stream's file is not passed on to programs the
// process starts (close-on-exec). Null ruta or modo:
// EINVAL. Blocking: waits only for another opener's brief sharing check.
// Close the stream with cierra_flujo (vxstdc_fclose), which gives up its
// sharing place. *aviso (may be null) as aviso_comparticion says.
FILE *abre_flujo(const char *ruta, const char *modo, int modo_comparticion, aviso_comparticion *aviso);
// Whether abre_flujo takes the mode (an open with another never succeeds).
bool modo_de_flujo_valido(const char *modo);

// Files whose streams have all closed keep their registration (and its
// object in the private directory) for a while, so that opening them again
// is cheap; this gives those up at once. Called at exit; tests call it to
// see the objects go.
void comparticion_suelta_inactivos();
// Closes a stream of abre_flujo (or any stream) through the replaceable
// fclose, giving up its sharing place first.
int cierra_flujo(FILE *f);

// What the attribute query gives: a directory or not, write-protected or
// not, the size and the last write time (seconds since 1970).
struct atributos_fichero {
  bool directorio;
  bool solo_lectura;
  uint64_t tam;
  int64_t escrito_s;
  int64_t escrito_ns;
  int64_t accedido_s;
  int64_t cambiado_s;
};
// stat of the name (following links). A missing name whose directory is
// missing too gives last error 3, else the errno's code (2 for a missing file).
bool lee_atributos(const char *ruta, atributos_fichero *a);
bool es_directorio(const char *ruta);
// The name exists and is not a directory.
bool existe_no_directorio(const char *ruta);
// Makes every missing directory of the path (like mkdir -p, mode 0777 less
// the umask). True when the path is a directory afterwards; a directory made
// meanwhile by someone else counts.
bool crea_directorios(const std::string &ruta);

// Space of the file system that holds the path (null: the current
// directory). A path that does not exist, or cannot be reached, is answered
// for its nearest existing ancestor (the current directory at the end of a
// relative path), where a file of that name would be made. Counts are in
// blocks of `bloque` bytes.
struct espacio_disco {
  uint64_t bloque;
  uint64_t bloques;
  uint64_t libres;          // free blocks
  uint64_t libres_usuario;  // free blocks the calling user may use
};
bool espacio_libre(const char *ruta, espacio_disco *e);

// The drive letter of the volume that holds the path (upper case; for a
// name without one, the current directory's), or a blank where there is
// none: a share, or a system without drive letters.
char16_t letra_de_unidad(const char16_t *ruta);

// The path that the free-space queries take for drive number `unidad` in
// the C runtime's numbering (1 = A:, 2 = B:, ...; 0 = the current
// directory's drive): its root, or "" for the current directory. False,
// with the last error set, for a number that names no drive. Where there
// are no drive letters every number is the current directory's.
bool raiz_de_unidad(uint16_t unidad, std::string *raiz);

}  // namespace zuzive::plataforma

#endif
