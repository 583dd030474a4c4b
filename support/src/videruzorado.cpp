// videruzorado: the standard C calls, each as the C function of the same
// name; the Windows-only ones met with their POSIX counterparts.
#include "videruzorado.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dorudar.h"
#include "ficheros.h"
#include "llamadas.h"
#include "plataforma.h"
#include "unicode.h"
#include "vezurev.h"
#include "winbase.h"

namespace pl = zuzive::plataforma;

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

namespace {
thread_local uint32_t t_doserrno = 0;
}

extern "C" {

int vxstdc_fgetc(FILE *f) { return std::fgetc(f); }
int vxstdc_getc(FILE *f) { return getc(f); }
int vxstdc_feof(FILE *f) { return std::feof(f); }
int vxstdc_ferror(FILE *f) { return std::ferror(f); }
void vxstdc_clearerr(FILE *f) { std::clearerr(f); }
int vxstdc_fflush(FILE *f) { return pl::llamadas().fflush(f); }

int vxstdc__flushall(void) {
  std::fflush(nullptr);
  return vxstdc_cuenta_flujos();
}

int vxstdc_cuenta_flujos(void) {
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

int vxstdc_fgetpos(FILE *f, fpos_t *pos) { return std::fgetpos(f, pos); }
int vxstdc_fsetpos(FILE *f, const fpos_t *pos) { return std::fsetpos(f, pos); }
char *vxstdc_fgets(char *buffer, int capacidad, FILE *f) { return std::fgets(buffer, capacidad, f); }
int vxstdc_fputc(int c, FILE *f) { return std::fputc(c, f); }
void vxstdc_rewind(FILE *f) { std::rewind(f); }
int vxstdc_setvbuf(FILE *f, char *buffer, int modo, size_t tam) { return std::setvbuf(f, buffer, modo, tam); }
int vxstdc_ungetc(int c, FILE *f) { return std::ungetc(c, f); }
size_t vxstdc_fread(void *buffer, size_t tam, size_t n, FILE *f) { return pl::llamadas().fread(buffer, tam, n, f); }
size_t vxstdc_fwrite(const void *buffer, size_t tam, size_t n, FILE *f) {
  return pl::llamadas().fwrite(buffer, tam, n, f);
}
int vxstdc_fseek(FILE *f, long desplazamiento, int origen) { return pl::llamadas().fseeko(f, desplazamiento, origen); }
long vxstdc_ftell(FILE *f) { return static_cast<long>(pl::llamadas().ftello(f)); }
int vxstdc__fseeki64(FILE *f, int64_t desplazamiento, int origen) {
  int r = pl::llamadas().fseeko(f, static_cast<off_t>(desplazamiento), origen);
  if (r != 0) pl::pon_ultimo_error_de_errno();
  return r;
}
int64_t vxstdc__ftelli64(FILE *f) { return static_cast<int64_t>(pl::llamadas().ftello(f)); }
int vxstdc_fclose(FILE *f) { return pl::cierra_flujo(f); }
int vxstdc__fileno(FILE *f) { return fileno(f); }

int64_t vxstdc__filelengthi64(int fd) {
  struct stat st;
  if (pl::llamadas().fstat(fd, &st) != 0) {
    pl::pon_ultimo_error_de_errno();
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int vxstdc__chsize(int fd, long tam) { return vxstdc__chsize_s(fd, tam) == 0 ? 0 : -1; }

int vxstdc__chsize_s(int fd, int64_t tam) {
  if (tam < 0) return EINVAL;
  if (pl::llamadas().ftruncate(fd, static_cast<off_t>(tam)) != 0) {
    int e = errno;
    pl::pon_ultimo_error_de_errno();
    return e;
  }
  return 0;
}

int64_t vxstdc__telli64(int fd) { return static_cast<int64_t>(lseek(fd, 0, SEEK_CUR)); }
int64_t vxstdc__lseeki64(int fd, int64_t desplazamiento, int origen) {
  return static_cast<int64_t>(lseek(fd, static_cast<off_t>(desplazamiento), origen));
}

int64_t vxstdc__time64(int64_t *t) {
  auto v = static_cast<int64_t>(std::time(nullptr));
  if (t) *t = v;
  return v;
}
double vxstdc__difftime64(int64_t fin, int64_t inicio) {
  return std::difftime(static_cast<time_t>(fin), static_cast<time_t>(inicio));
}

int *vxstdc__errno(void) { return &errno; }

uint32_t *vxstdc__doserrno(void) {
  t_doserrno = GetLastError();
  return &t_doserrno;
}

char *vxstdc_getenv(const char *nombre) { return nombre ? std::getenv(nombre) : nullptr; }

int vxstdc_wprintf(const char16_t *formato, ...) {
  va_list ap;
  va_start(ap, formato);
  char16_t *w = copiaforu_nousar_formatea_va(formato, ap);
  va_end(ap);
  std::string s = zuzive::detail::a_utf8(w);
  widestr_nousar_destruye(&w, "videruzorado", __LINE__);
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(s.size());
}

double vxstdc_atof(const char *texto) { return texto ? std::atof(texto) : 0.0; }
void vxstdc_exit(int codigo) { std::exit(codigo); }
int vxstdc_memcmp(const void *a, const void *b, size_t n) { return n ? std::memcmp(a, b, n) : 0; }
void *vxstdc_memcpy(void *destino, const void *origen, size_t n) { return n ? std::memcpy(destino, origen, n) : destino; }
size_t vxstdc_strlen(const char *texto) { return std::strlen(texto); }

}  // extern "C"
