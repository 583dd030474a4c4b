/* Shared helpers of the plain-C test programs: CHECK, a sink that counts
   reports, a temporary directory under TMPDIR (Windows: ZZ_TMPDIR, TMP or
   TEMP, as tests/common/zz_proceso.h tells) that goes at exit, and the
   setting of an environment variable. Include it first: it asks for the
   POSIX interfaces it needs. */
#ifndef ZZ_PRUEBA_C_H
#define ZZ_PRUEBA_C_H

#ifndef _WIN32
#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#else
/* The C runtime's calls; the names of these folders are ASCII. */
#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zuzive_soporte.h"

/* Fails the program (returns 1 from main) with the condition's text. */
#define CHECK(c)                                                      \
  do {                                                                \
    if (!(c)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #c); \
      return 1;                                                       \
    }                                                                 \
  } while (0)

/* Reports seen by zz_cuenta_informes, all of them and the internal errors. */
static int zz_informes = 0;
static int zz_errores_internos = 0;

static inline void zz_cuenta_informes(const zuzive_informe *inf, void *ctx) {
  (void)ctx;
  ++zz_informes;
  if (inf->tipo == ZUZIVE_INFORME_ERROR_INTERNO) ++zz_errores_internos;
}

static char zz_dir_temporal[4096];

#ifndef _WIN32
static inline void zz_borra_arbol(const char *ruta) {
  struct stat st;
  if (lstat(ruta, &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    DIR *d = opendir(ruta);
    if (d) {
      struct dirent *e;
      while ((e = readdir(d)) != NULL) {
        char hijo[4096];
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (snprintf(hijo, sizeof hijo, "%s/%s", ruta, e->d_name) < (int)sizeof hijo) zz_borra_arbol(hijo);
      }
      closedir(d);
    }
    rmdir(ruta);
  } else {
    unlink(ruta);
  }
}
#else
static inline void zz_borra_arbol(const char *ruta) {
  struct _finddata_t e;
  char patron[4096];
  intptr_t b;
  _chmod(ruta, _S_IREAD | _S_IWRITE);
  if (remove(ruta) == 0) return;
  if (snprintf(patron, sizeof patron, "%s/*", ruta) >= (int)sizeof patron) return;
  b = _findfirst(patron, &e);
  if (b != -1) {
    do {
      char hijo[4096];
      if (!strcmp(e.name, ".") || !strcmp(e.name, "..")) continue;
      if (snprintf(hijo, sizeof hijo, "%s/%s", ruta, e.name) < (int)sizeof hijo) zz_borra_arbol(hijo);
    } while (_findnext(b, &e) == 0);
    _findclose(b);
  }
  _rmdir(ruta);
}
#endif

static inline void zz_quita_dir_temporal(void) {
  if (zz_dir_temporal[0]) zz_borra_arbol(zz_dir_temporal);
}

/* Sets an environment variable for this process and its children; 0 when
   it could. */
static inline int zz_pon_entorno(const char *nombre, const char *valor) {
#ifndef _WIN32
  return setenv(nombre, valor, 1);
#else
  return _putenv_s(nombre, valor);
#endif
}

/* A fresh directory under TMPDIR (or /tmp), removed with its contents when
   the program ends, a failed CHECK included; NULL if none could be made. */
#ifndef _WIN32
static inline const char *zz_crea_dir_temporal(void) {
  const char *base = getenv("TMPDIR");
  if (zz_dir_temporal[0]) return zz_dir_temporal;
  if (!base || !*base) base = "/tmp";
  if (snprintf(zz_dir_temporal, sizeof zz_dir_temporal, "%s/zuzive-c-XXXXXX", base) >= (int)sizeof zz_dir_temporal ||
      !mkdtemp(zz_dir_temporal)) {
    zz_dir_temporal[0] = 0;
    return NULL;
  }
  atexit(zz_quita_dir_temporal);
  return zz_dir_temporal;
}
#else
static inline const char *zz_crea_dir_temporal(void) {
  const char *base = getenv("ZZ_TMPDIR");
  int n;
  if (zz_dir_temporal[0]) return zz_dir_temporal;
  if (!base || !*base) base = getenv("TMP");
  if (!base || !*base) base = getenv("TEMP");
  if (!base || !*base) base = ".";
  for (n = 0; n < 1000; ++n) {
    if (snprintf(zz_dir_temporal, sizeof zz_dir_temporal, "%s/zuzive-c-%d-%d", base, _getpid(), n) >=
        (int)sizeof zz_dir_temporal)
      break;
    if (_mkdir(zz_dir_temporal) == 0) {
      atexit(zz_quita_dir_temporal);
      return zz_dir_temporal;
    }
  }
  zz_dir_temporal[0] = 0;
  return NULL;
}
#endif

#endif
