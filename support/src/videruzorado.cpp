// videruzorado: the standard C calls, each as the C function of the same
// name; the Windows-only ones and the transfers that tests replace are the
// platform's (flujos.h, ficheros.h).
#include "videruzorado.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "dorudar.h"
#include "ficheros.h"
#include "flujos.h"
#include "unicode.h"
#include "vezurev.h"
#include "base_windows.h"

namespace pl = zuzive::plataforma;

// vxstdc__locking hands its mode to pl::bloquea_zona untranslated, so the public constants must
// equal the platform's; a mismatch stops the build here rather than taking the wrong kind of lock.
static_assert(VXSTDC_LK_UNLCK == pl::k_zona_suelta && VXSTDC_LK_NBLCK == pl::k_zona_bloquea &&
              VXSTDC_LK_NBRLCK == pl::k_zona_bloquea_lectura);

namespace {
// Backing store for the pointer vxstdc__doserrno returns; one per thread, so a thread never sees
// another's value through it.
thread_local uint32_t t_doserrno = 0;

pl::numero_fichero i_numero(int fd) { return static_cast<pl::numero_fichero>(fd); }
}  // namespace

extern "C" {

// Through the platform's character read, so that a stream open only for
// writing fails alike everywhere (flujos.h).
int vxstdc_fgetc(FILE *f) { return pl::lee_caracter(f); }
int vxstdc_getc(FILE *f) { return pl::lee_caracter(f); }
int vxstdc_feof(FILE *f) { return std::feof(f); }
int vxstdc_ferror(FILE *f) { return std::ferror(f); }
void vxstdc_clearerr(FILE *f) { std::clearerr(f); }
int vxstdc_fflush(FILE *f) { return pl::vacia_flujo(f); }

// fflush(nullptr) writes out every open output stream; its result is dropped, and the return value
// is the platform's count of streams.
int vxstdc__flushall(void) {
  std::fflush(nullptr);
  return vxstdc_cuenta_flujos();
}

int vxstdc_cuenta_flujos(void) { return pl::cuenta_flujos(); }

int vxstdc_fgetpos(FILE *f, fpos_t *pos) { return std::fgetpos(f, pos); }
int vxstdc_fsetpos(FILE *f, const fpos_t *pos) { return std::fsetpos(f, pos); }
char *vxstdc_fgets(char *buffer, int capacidad, FILE *f) { return pl::lee_linea(buffer, capacidad, f); }
int vxstdc_fputc(int c, FILE *f) { return std::fputc(c, f); }
void vxstdc_rewind(FILE *f) { std::rewind(f); }
int vxstdc_setvbuf(FILE *f, char *buffer, int modo, size_t tam) { return std::setvbuf(f, buffer, modo, tam); }
int vxstdc_ungetc(int c, FILE *f) { return std::ungetc(c, f); }
size_t vxstdc_fread(void *buffer, size_t tam, size_t n, FILE *f) { return pl::lee_de_flujo(buffer, tam, n, f); }
size_t vxstdc_fwrite(const void *buffer, size_t tam, size_t n, FILE *f) {
  return pl::escribe_en_flujo(buffer, tam, n, f);
}
// The standard fseek leaves the calling thread's last error alone.
int vxstdc_fseek(FILE *f, long desplazamiento, int origen) {
  // Read before the seek and restored on success and failure alike; vxstdc__fseeki64 below does no
  // such restoring.
  const uint32_t ultimo = GetLastError();
  const int r = pl::situa_flujo(f, desplazamiento, origen);
  SetLastError(ultimo);
  return r;
}
// long has 32 bits on Windows; vxstdc__ftelli64 returns the same position without narrowing.
long vxstdc_ftell(FILE *f) { return static_cast<long>(pl::posicion_de_flujo(f)); }
int vxstdc__fseeki64(FILE *f, int64_t desplazamiento, int origen) { return pl::situa_flujo(f, desplazamiento, origen); }
int64_t vxstdc__ftelli64(FILE *f) { return pl::posicion_de_flujo(f); }
int vxstdc_fclose(FILE *f) { return pl::cierra_flujo(f); }
int vxstdc__fileno(FILE *f) { return static_cast<int>(pl::numero_de_flujo(f)); }

int64_t vxstdc__filelengthi64(int fd) { return pl::longitud_de_numero(i_numero(fd)); }

// Folds the result of vxstdc__chsize_s into the older convention: zero stays 0, any other value
// becomes -1.
int vxstdc__chsize(int fd, long tam) { return vxstdc__chsize_s(fd, tam) == 0 ? 0 : -1; }

int vxstdc__chsize_s(int fd, int64_t tam) { return pl::cambia_longitud_de_numero(i_numero(fd), tam); }

int64_t vxstdc__telli64(int fd) { return pl::posicion_de_numero(i_numero(fd)); }
int64_t vxstdc__lseeki64(int fd, int64_t desplazamiento, int origen) {
  return pl::situa_numero(i_numero(fd), desplazamiento, origen);
}
int vxstdc__locking(int fd, int modo, int32_t nbytes) { return pl::bloquea_zona(i_numero(fd), modo, nbytes); }

int64_t vxstdc__time64(int64_t *t) {
  auto v = static_cast<int64_t>(std::time(nullptr));
  if (t) *t = v;
  return v;
}
double vxstdc__difftime64(int64_t fin, int64_t inicio) {
  return std::difftime(static_cast<time_t>(fin), static_cast<time_t>(inicio));
}

int *vxstdc__errno(void) { return &errno; }

// Each call refreshes the thread's copy from GetLastError. A value written through the pointer
// lasts only until the next call and does not reach SetLastError.
uint32_t *vxstdc__doserrno(void) {
  t_doserrno = GetLastError();
  return &t_doserrno;
}

char *vxstdc_getenv(const char *nombre) { return nombre ? std::getenv(nombre) : nullptr; }

// The result counts UTF-8 bytes, not UTF-16 units: a formatted "ñ" is one unit but returns 2.
int vxstdc_wprintf(const char16_t *formato, ...) {
  va_list ap;
  va_start(ap, formato);
  char16_t *w = copiaforu_nousar_formatea_va(formato, ap);
  va_end(ap);
  std::string s = zuzive::detail::a_utf8(w);
  // s already holds its own bytes, so the formatted wide text can be released before the write.
  widestr_nousar_destruye(&w, "videruzorado", __LINE__);
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(s.size());
}

double vxstdc_atof(const char *texto) { return texto ? std::atof(texto) : 0.0; }
// std::exit runs static destructors, among them the one in vezurev.cpp that reports blocks still
// live in a test run.
void vxstdc_exit(int codigo) { std::exit(codigo); }
// The C function requires valid pointers even for zero bytes; answering n == 0 here lets callers
// pass null with an empty range. vxstdc_memcpy does the same and returns destino.
int vxstdc_memcmp(const void *a, const void *b, size_t n) { return n ? std::memcmp(a, b, n) : 0; }
void *vxstdc_memcpy(void *destino, const void *origen, size_t n) { return n ? std::memcpy(destino, origen, n) : destino; }
// Unlike vxstdc_atof and vxstdc_getenv, this has no null check: texto must point to a terminated
// string.
size_t vxstdc_strlen(const char *texto) { return std::strlen(texto); }

}  // extern "C"
