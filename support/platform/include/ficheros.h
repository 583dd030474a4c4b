// Files on POSIX for the long-path and directory libraries: opening a stream
// with a sharing mode kept by open-file-description locks, file attributes,
// directories and free space. Names are UTF-8 byte strings, passed to the
// system unchanged. Every failure sets the calling thread's last error.
#ifndef ZZ_PLATAFORMA_FICHEROS_H
#define ZZ_PLATAFORMA_FICHEROS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace zuzive::plataforma {

// Sharing modes of an open: others may neither read nor write / may read but
// not write. Any other value denies nothing.
constexpr int k_comparte_niega_todo = 0x10;
constexpr int k_comparte_niega_escribir = 0x20;

// Opens a C stream as the C runtime's _wfsopen does, with the Windows rule
// for sharing among every open made through this layer (in this process and
// in others): an open succeeds only if its access is allowed by every open
// already made, and every open already made has access that it allows.
// A refused open fails with last error 32 (errno EACCES) and has touched
// nothing: the file is truncated ("w" modes, regular files only) only once
// the sharing is granted. Modes: r, w, a, each optionally with '+', plus the
// Windows modifiers b t x c n N S R T (no effect here except x, exclusive
// creation). Another mode fails with last error 87 (EINVAL); a directory
// fails with EISDIR. The descriptor is close-on-exec. Null ruta or modo:
// EINVAL. Blocking: waits only for another opener's brief sharing check.
// Close the stream with cierra_flujo (vxstdc_fclose), which gives up its
// sharing place.
FILE *abre_flujo(const char *ruta, const char *modo, int modo_comparticion);
// Whether abre_flujo takes the mode (an open with another never succeeds).
bool modo_de_flujo_valido(const char *modo);

// The system open of a name of any length: a name of PATH_MAX bytes or more
// is reached by opening its directories with descriptors, piece by piece
// (the attribute, directory and free-space queries below do the same). The
// descriptor, or -1 with errno set (and the last error, when a directory on
// the way failed). EINTR is the caller's to retry.
int abre_ruta(const char *ruta, int flags, mode_t modo);

// The sharing place of one descriptor: what it does (lee, escribe) and what
// it denies others (modo_comparticion as above). Returns true when granted;
// false when another holder conflicts (last error 32, errno EACCES; nothing
// left behind) or the descriptor is bad (last error set). The place is kept
// for the descriptor number until comparticion_suelta(fd) (cierra_flujo for
// a stream of abre_flujo): closing the descriptor by other means leaves it
// until the number is given out again to an open of this layer. Nothing is
// locked on the file itself, so advisory locks that others take on it
// neither refuse nor delay an open. Works for descriptors opened read-only,
// write-only or for both. Thread-safe; a descriptor holds one place.
// Between processes the place is kept in the private directory; when that
// cannot be used, the rule holds within this process only.
bool comparticion_toma(int fd, bool lee, bool escribe, int modo_comparticion);
// Gives up the descriptor's place (nothing else of its locks). Call it
// before the descriptor is closed.
void comparticion_suelta(int fd);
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

}  // namespace zuzive::plataforma

#endif
