// The system calls of the POSIX backend whose failures the library handles,
// through a table that tests replace to inject faults. Only the backend and
// the tests include this header.
#ifndef ZZ_POSIX_LLAMADAS_H
#define ZZ_POSIX_LLAMADAS_H

#include <cstdio>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

namespace zuzive::plataforma {

// System calls whose failures the library handles. Tests swap entries to
// inject faults and put the table back with restaura_llamadas().
struct llamadas_sistema {
  int (*open)(const char *ruta, int flags, mode_t modo);
  int (*openat)(int dirfd, const char *ruta, int flags, mode_t modo);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void *buf, size_t n);
  ssize_t (*write)(int fd, const void *buf, size_t n);
  ssize_t (*pread)(int fd, void *buf, size_t n, off_t pos);
  ssize_t (*pwrite)(int fd, const void *buf, size_t n, off_t pos);
  int (*fcntl_lock)(int fd, int cmd, struct flock *fl);  // F_OFD_* and F_GETFL/F_SETFL never
  int (*ftruncate)(int fd, off_t tam);
  int (*fstat)(int fd, struct stat *st);
  int (*fstatat)(int dirfd, const char *ruta, struct stat *st, int flags);
  int (*statvfs)(const char *ruta, struct statvfs *st);
  int (*fstatvfs)(int fd, struct statvfs *st);
  void *(*mmap)(void *dir, size_t n, int prot, int flags, int fd, off_t pos);
  int (*munmap)(void *dir, size_t n);
  int (*linkat)(int dfd1, const char *r1, int dfd2, const char *r2, int flags);
  int (*unlinkat)(int dirfd, const char *ruta, int flags);
  int (*mkdir)(const char *ruta, mode_t modo);
  int (*mkdirat)(int dirfd, const char *ruta, mode_t modo);
  int (*posix_fallocate)(int fd, off_t pos, off_t n);  // returns the error number
  int (*fsync)(int fd);
  int (*fflush)(FILE *f);
  int (*fclose)(FILE *f);
  size_t (*fwrite)(const void *buf, size_t tam, size_t n, FILE *f);
  size_t (*fread)(void *buf, size_t tam, size_t n, FILE *f);
  int (*fseeko)(FILE *f, off_t pos, int origen);
  off_t (*ftello)(FILE *f);
  FILE *(*fdopen)(int fd, const char *modo);
};
llamadas_sistema &llamadas();
void restaura_llamadas();

}  // namespace zuzive::plataforma

#endif
