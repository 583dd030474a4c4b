// Streams on glibc: the standard transfers through the replaceable calls,
// what the stdio extensions tell of a stream, glibc's walk of its open
// streams, and the C runtime's numbered files met with the descriptors.
#include "flujos.h"

#include <cerrno>
#include <cstdio>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "llamadas.h"
#include "plataforma.h"

#ifdef __GLIBC__
// glibc's own walk of its open streams, under the lock that fopen, fclose
// and fflush(NULL) take (exported since 2.2.5, declared in no public header).
extern "C" {
void _IO_list_lock(void);
void _IO_list_unlock(void);
FILE *_IO_iter_begin(void);
FILE *_IO_iter_end(void);
FILE *_IO_iter_next(FILE *iter);
}
#endif

namespace zuzive::plataforma {
namespace {

int i_fd(numero_fichero n) { return static_cast<int>(n); }

}  // namespace

int vacia_flujo(FILE *f) { return llamadas().fflush(f); }

size_t lee_de_flujo(void *buffer, size_t tam, size_t n, FILE *f) { return llamadas().fread(buffer, tam, n, f); }

size_t escribe_en_flujo(const void *buffer, size_t tam, size_t n, FILE *f) {
  return llamadas().fwrite(buffer, tam, n, f);
}

int situa_flujo(FILE *f, int64_t desplazamiento, int origen) {
  const int r = llamadas().fseeko(f, static_cast<off_t>(desplazamiento), origen);
  if (r != 0) pon_ultimo_error_de_errno();
  return r;
}

int64_t posicion_de_flujo(FILE *f) { return static_cast<int64_t>(llamadas().ftello(f)); }

int lee_caracter(FILE *f) {
  for (;;) {
    const bool error_antes = ::ferror(f) != 0;
    const int errno_antes = errno;
    errno = 0;
    const int c = ::getc(f);
    if (c != EOF || errno != EINTR || ::feof(f)) {
      if (errno == 0) errno = errno_antes;
      return c;
    }
    if (!error_antes) ::clearerr(f);
  }
}

char *lee_linea(char *buffer, int capacidad, FILE *f) { return std::fgets(buffer, capacidad, f); }

bool es_fichero_regular(FILE *f) {
  struct stat st;
  return llamadas().fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

bool identidad_de_flujo(FILE *f, identidad_fichero *id) {
  struct stat st;
  if (llamadas().fstat(::fileno(f), &st) != 0) return false;
  id->volumen = static_cast<uint64_t>(st.st_dev);
  id->indice = static_cast<uint64_t>(st.st_ino);
  return true;
}

size_t bytes_pendientes(FILE *f) { return __fpending(f); }

bool intenta_tomar_flujo(FILE *f) { return ::ftrylockfile(f) == 0; }

void suelta_flujo(FILE *f) { ::funlockfile(f); }

int cuenta_flujos() {
#ifdef __GLIBC__
  // Counted under glibc's list lock: another thread's fopen or fclose can
  // neither free nor relink a stream while the walk goes.
  int n = 0;
  _IO_list_lock();
  for (FILE *f = _IO_iter_begin(); f != _IO_iter_end(); f = _IO_iter_next(f)) ++n;
  _IO_list_unlock();
  return n;
#else
  return -1;
#endif
}

numero_fichero numero_de_flujo(FILE *f) { return static_cast<numero_fichero>(::fileno(f)); }

int64_t longitud_de_numero(numero_fichero n) {
  struct stat st;
  if (llamadas().fstat(i_fd(n), &st) != 0) {
    pon_ultimo_error_de_errno();
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int cambia_longitud_de_numero(numero_fichero n, int64_t tam) {
  if (tam < 0) return EINVAL;
  if (llamadas().ftruncate(i_fd(n), static_cast<off_t>(tam)) != 0) {
    const int e = errno;
    pon_ultimo_error_de_errno();
    return e;
  }
  return 0;
}

int64_t posicion_de_numero(numero_fichero n) { return static_cast<int64_t>(::lseek(i_fd(n), 0, SEEK_CUR)); }

int64_t situa_numero(numero_fichero n, int64_t desplazamiento, int origen) {
  return static_cast<int64_t>(::lseek(i_fd(n), static_cast<off_t>(desplazamiento), origen));
}

}  // namespace zuzive::plataforma
