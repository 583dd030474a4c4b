/* Shared helpers of the plain-C test programs: CHECK, a sink that counts
   reports, and a temporary directory under TMPDIR that goes at exit. Include
   it first: it asks for the POSIX interfaces it needs. */
#ifndef ZZ_PRUEBA_C_H
#define ZZ_PRUEBA_C_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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

static inline void zz_quita_dir_temporal(void) {
  if (zz_dir_temporal[0]) zz_borra_arbol(zz_dir_temporal);
}

/* A fresh directory under TMPDIR (or /tmp), removed with its contents when
   the program ends, a failed CHECK included; NULL if none could be made. */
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

#endif
