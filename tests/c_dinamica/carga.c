/* A host that loads the shared library at run time, as a plug-in would be
   loaded: the library's per-thread state must work in a loaded copy, a
   thread that ends holding an intra-process mutex must leave it, and a
   thread that ends after the host unloaded the library must still find the
   code that runs at its end. */
#include "zz_prueba_c.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <uchar.h>

#include "vxmutex.h"

/* The loader's three calls: dlopen, dlsym and dlclose; LoadLibraryW,
   GetProcAddress and FreeLibrary on Windows, where ZZ_LIBZUZIVE is the DLL's
   name alone, found in the program's own folder. */
#ifndef _WIN32
#include <dlfcn.h>
typedef void *zz_biblioteca;
static zz_biblioteca zz_carga(void) { return dlopen(ZZ_LIBZUZIVE, RTLD_NOW | RTLD_LOCAL); }
static void *zz_simbolo(zz_biblioteca b, const char *nombre) { return dlsym(b, nombre); }
static int zz_descarga(zz_biblioteca b) { return dlclose(b) == 0; }
#else
#include <windows.h>
typedef HMODULE zz_biblioteca;
static zz_biblioteca zz_carga(void) { return LoadLibraryW(L"" ZZ_LIBZUZIVE); }
/* (a function's address comes as FARPROC; through void * as dlsym gives it) */
static void *zz_simbolo(zz_biblioteca b, const char *nombre) {
  FARPROC f = GetProcAddress(b, nombre);
  void *p;
  memcpy(&p, &f, sizeof p);
  return p;
}
static int zz_descarga(zz_biblioteca b) { return FreeLibrary(b) != 0; }
#endif

static vxmutex_t *(*crea)(const char16_t *);
static void (*entra)(vxmutex_t *);
static void (*sal)(vxmutex_t *);
static void (*destruye_saliendo)(vxmutex_t **);

static vxmutex_t *s_m;
static pthread_mutex_t s_aviso = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_cond = PTHREAD_COND_INITIALIZER;
static int s_dentro, s_puede_acabar;

/* Enters twice and ends without leaving. */
static void *titular(void *arg) {
  (void)arg;
  entra(s_m);
  entra(s_m);
  return NULL;
}

/* Enters and leaves, says so, and ends only when allowed. */
static void *tardio(void *arg) {
  (void)arg;
  entra(s_m);
  sal(s_m);
  pthread_mutex_lock(&s_aviso);
  s_dentro = 1;
  pthread_cond_broadcast(&s_cond);
  while (!s_puede_acabar) pthread_cond_wait(&s_cond, &s_aviso);
  pthread_mutex_unlock(&s_aviso);
  return NULL;
}

int main(void) {
  pthread_t t;
  zz_biblioteca lib = zz_carga();
  CHECK(lib != NULL);
  crea = (vxmutex_t * (*)(const char16_t *)) zz_simbolo(lib, "vxmutex_crea_u");
  entra = (void (*)(vxmutex_t *))zz_simbolo(lib, "vxmutex_entra");
  sal = (void (*)(vxmutex_t *))zz_simbolo(lib, "vxmutex_sal");
  destruye_saliendo = (void (*)(vxmutex_t **))zz_simbolo(lib, "vxmutex_destruye_saliendo");
  CHECK(crea && entra && sal && destruye_saliendo);

  s_m = crea(u"carga");
  CHECK(s_m != NULL);
  CHECK(pthread_create(&t, NULL, titular, NULL) == 0);
  CHECK(pthread_join(t, NULL) == 0);
  entra(s_m); /* would wait for ever if the ended thread still held it */
  CHECK(s_m->contador_entradas_a_mutex_sin_salida == 3);
  sal(s_m);
  s_m->contador_entradas_a_mutex_sin_salida = 0;

  CHECK(pthread_create(&t, NULL, tardio, NULL) == 0);
  pthread_mutex_lock(&s_aviso);
  while (!s_dentro) pthread_cond_wait(&s_cond, &s_aviso);
  pthread_mutex_unlock(&s_aviso);
  CHECK(zz_descarga(lib));
  pthread_mutex_lock(&s_aviso);
  s_puede_acabar = 1;
  pthread_cond_broadcast(&s_cond);
  pthread_mutex_unlock(&s_aviso);
  CHECK(pthread_join(t, NULL) == 0);
  puts("ok");
  return 0;
}
