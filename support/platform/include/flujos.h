// Streams: what the layers above need of a C stream that standard C does not
// give (the kind of file under it, its identity, the bytes its buffer holds,
// a lock that does not wait, the count of open streams), the standard
// transfers and positioning through the backend's replaceable calls, and
// the C runtime's numbered-file calls (_fileno, _filelengthi64, _chsize_s,
// _telli64, _lseeki64, _locking). Every call may come from any thread.
#ifndef ZZ_PLATAFORMA_FLUJOS_H
#define ZZ_PLATAFORMA_FLUJOS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zuzive::plataforma {

// ---- the standard calls ---------------------------------------------------
// Each as the C function it names, through the calls that tests replace to
// inject faults.

// fflush (null: every output stream).
int vacia_flujo(FILE *f);
// fread and fwrite, which a signal does not cut short: an interrupted
// transfer goes on where it stopped.
size_t lee_de_flujo(void *buffer, size_t tam, size_t n, FILE *f);
size_t escribe_en_flujo(const void *buffer, size_t tam, size_t n, FILE *f);
// fseek with a 64-bit offset: 0, or -1 with errno set and the last error
// from it.
int situa_flujo(FILE *f, int64_t desplazamiento, int origen);
// ftell with a 64-bit answer: -1 with errno set on failure.
int64_t posicion_de_flujo(FILE *f);
// getc that a signal does not end: an interrupted read is asked again, and
// the error indicator is cleared only when the interruption set it. errno
// is left as it was unless the read failed.
int lee_caracter(FILE *f);
// fgets. On Windows, like lee_de_flujo and lee_caracter, a stream open only
// for writing gives null with the error indicator, errno EBADF and last
// error 6, as glibc's fgets does.
char *lee_linea(char *buffer, int capacidad, FILE *f);

// ---- what standard C does not tell ------------------------------------------

// Whether the stream is open on a regular file (not a FIFO, a device or a
// terminal); false also when that cannot be asked.
bool es_fichero_regular(FILE *f);
// The file a stream is open on, the same for every open of that file.
struct identidad_fichero {
  uint64_t volumen;
  uint64_t indice;
  bool operator==(const identidad_fichero &) const = default;
};
// False when it cannot be asked.
bool identidad_de_flujo(FILE *f, identidad_fichero *id);
// Bytes written to the stream that its buffer still holds.
size_t bytes_pendientes(FILE *f);
// The stream's own lock (the one every call of the C library on it takes),
// taken only if nobody holds it: true when taken, and suelta_flujo gives
// it back.
bool intenta_tomar_flujo(FILE *f);
void suelta_flujo(FILE *f);
// The number of streams open in the process, -1 where it cannot be known.
int cuenta_flujos();

// ---- the C runtime's numbered files -----------------------------------------
// The number the C runtime gives an open stream (_fileno): the runtime's
// own index of its open files, which only the calls below take.
enum class numero_fichero : int { ninguno = -1 };
numero_fichero numero_de_flujo(FILE *f);
// The size of the file (_filelengthi64): -1 with errno and the last error
// set on failure.
int64_t longitud_de_numero(numero_fichero n);
// Sets the size of the file (_chsize_s): 0, or the errno value of the
// failure (the last error set too; EINVAL alone for a negative size).
int cambia_longitud_de_numero(numero_fichero n, int64_t tam);
// The position of the file (_telli64) and its move (_lseeki64): the new
// position, or -1 with errno set.
int64_t posicion_de_numero(numero_fichero n);
int64_t situa_numero(numero_fichero n, int64_t desplazamiento, int origen);
// Byte-range locks (_locking) of nbytes bytes from the position of the
// file, which stays where it was: k_zona_suelta unlocks, k_zona_bloquea
// locks for this open file alone, k_zona_bloquea_lectura the same (the
// C runtime's two locking modes that never wait). Held by the open file
// (every number and stream that shares it), refused to every other open of
// the file in this process or another, advisory, dropped when the open file
// is closed. A range another open file holds any byte of fails at once with
// errno EACCES and last error 33; a refused lock leaves every range the
// open file held before as it was; an unlock succeeds also where nothing
// was locked. nbytes below 0, another mode, or a range past the largest file
// position fail with EINVAL (last error 87). 0 on success, -1 on failure.
constexpr int k_zona_suelta = 0;
constexpr int k_zona_bloquea = 2;
constexpr int k_zona_bloquea_lectura = 4;
int bloquea_zona(numero_fichero n, int modo, int32_t nbytes);

}  // namespace zuzive::plataforma

#endif
