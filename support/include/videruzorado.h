/* videruzorado: the standard C calls as the library reaches them. Each
   behaves as the C function of the same name; the Windows-only ones (the
   64-bit positions, the numbered files of _fileno, _flushall, _doserrno)
   are met with the platform's streams (flujos.h), time/difftime and the
   last-error code. */
#ifndef VIDERUZORADO_H
#define VIDERUZORADO_H

#include "zuzive_tipos.h"
#include <stdarg.h>
#include <time.h>

ZUZIVE_EXTERN_C_BEGIN

int vxstdc_fgetc(FILE *f);
int vxstdc_getc(FILE *f);
int vxstdc_feof(FILE *f);
int vxstdc_ferror(FILE *f);
void vxstdc_clearerr(FILE *f);
int vxstdc_fflush(FILE *f);
/* Flushes every output stream; returns the number of open streams. */
int vxstdc__flushall(void);
/* The number of streams open in the process, -1 where it cannot be known. */
int vxstdc_cuenta_flujos(void);
int vxstdc_fgetpos(FILE *f, fpos_t *pos);
int vxstdc_fsetpos(FILE *f, const fpos_t *pos);
char *vxstdc_fgets(char *buffer, int capacidad, FILE *f);
int vxstdc_fputc(int c, FILE *f);
void vxstdc_rewind(FILE *f);
int vxstdc_setvbuf(FILE *f, char *buffer, int modo, size_t tam);
int vxstdc_ungetc(int c, FILE *f);
size_t vxstdc_fread(void *buffer, size_t tam, size_t n, FILE *f);
size_t vxstdc_fwrite(const void *buffer, size_t tam, size_t n, FILE *f);
int vxstdc_fseek(FILE *f, long desplazamiento, int origen);
long vxstdc_ftell(FILE *f);
int vxstdc__fseeki64(FILE *f, int64_t desplazamiento, int origen);
int64_t vxstdc__ftelli64(FILE *f);
int vxstdc_fclose(FILE *f);
int vxstdc__fileno(FILE *f);
int64_t vxstdc__filelengthi64(int fd);
int vxstdc__chsize(int fd, long tam);
int vxstdc__chsize_s(int fd, int64_t tam);
int64_t vxstdc__telli64(int fd);
int64_t vxstdc__lseeki64(int fd, int64_t desplazamiento, int origen);
/* The C runtime's _locking: locks or unlocks nbytes bytes from the
   descriptor's position without moving it. The locks are the platform's
   (bloquea_zona of flujos.h): held by the open file
   (every descriptor that shares it), refused to every other open of the
   file in this process or another, advisory (programs that do not ask for
   locks are not stopped), dropped when the last descriptor of the open
   file is closed. A lock never waits: a range another open file holds any
   byte of fails at once with errno EACCES and last error 33. An unlock
   succeeds also where nothing was locked. A refused lock leaves every range
   the open file already held as it was. nbytes below 0, a mode other than
   these, or a range past the largest file offset fail with EINVAL (last
   error 87).
   0 on success, -1 on failure. */
#define VXSTDC_LK_UNLCK 0
#define VXSTDC_LK_NBLCK 2
#define VXSTDC_LK_NBRLCK 4
int vxstdc__locking(int fd, int modo, int32_t nbytes);
int64_t vxstdc__time64(int64_t *t);
double vxstdc__difftime64(int64_t fin, int64_t inicio);
int *vxstdc__errno(void);
/* The last-error code of the calling thread, as the C runtime's _doserrno. */
uint32_t *vxstdc__doserrno(void);
char *vxstdc_getenv(const char *nombre);
/* Wide printf to standard output (UTF-8). */
int vxstdc_wprintf(const char16_t *formato, ...);
double vxstdc_atof(const char *texto);
__attribute__((noreturn)) void vxstdc_exit(int codigo);
int vxstdc_memcmp(const void *a, const void *b, size_t n);
void *vxstdc_memcpy(void *destino, const void *origen, size_t n);
size_t vxstdc_strlen(const char *texto);

ZUZIVE_EXTERN_C_END

#endif
