/* vxmutex: named mutexes between the threads of a program (intra-process,
   named after the running program so two programs never meet) or between
   applications (shared by name with every process of the same user). A
   mutex belongs to the thread that entered it and is left on that thread.
   Failures of the kernel calls are reported through the diagnostics library
   with the operation and the system's error code; the calls go on. */
#ifndef ZUZIVE_VXMUTEX_H
#define ZUZIVE_VXMUTEX_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* The record callers hold; made by the creating functions, owned by the
   caller, released by vxmutex_destruye or vxmutex_destruye_saliendo. */
typedef struct vxmutex_t {
  void *mutex;      /* the kernel mutex handle; null when its creation failed */
  char16_t *nombre; /* the kernel name (intra-process: built from the name,
                       the program and the process id), owned */
  int32_t contador_entradas_a_mutex_sin_salida; /* entries minus leaves through
                                                   this record */
} vxmutex_t;

/* An intra-process mutex of the name (wide / 8-bit). A second record of a
   name that this process already has refers to the same mutex and, unless
   "SAFE_MUTEX" is set, is reported ("last_error != ERROR_ALREADY_EXISTS").
   A failed creation is reported and still gives a record, with a null
   mutex. */
ZUZIVE_API vxmutex_t *vxmutex_crea_u(const char16_t *nombre);
ZUZIVE_API vxmutex_t *vxmutex_crea(const char *nombre);
/* A mutex between applications, named exactly as given. */
ZUZIVE_API vxmutex_t *vxmutex_crea_entre_aplicaciones_u(const char16_t *nombre);
ZUZIVE_API vxmutex_t *vxmutex_crea_entre_aplicaciones(const char *nombre);

/* Waits without limit until the calling thread holds the mutex (a holder
   that ended without leaving hands it over). A failed wait is treated as the
   environment variable "SAFE_MUTEX" says, read once per process at the first
   failed wait: 1 records the error and ends the process with exit status
   -13; 2 records it and goes on; anything else reports it. The count rises
   in every case that returns. */
ZUZIVE_API void vxmutex_entra(vxmutex_t *vxmutex);
/* The same wait: CIERTO (and the count raised) once held, FALSO without any
   report when the wait failed. */
ZUZIVE_API int16_t vxmutex_se_entra(vxmutex_t *vxmutex);
/* Leaves one entry; the count falls first. A leave by a thread that does not
   hold the mutex fails quietly (code 288); other failures are reported. */
ZUZIVE_API void vxmutex_sal(vxmutex_t *vxmutex);

/* Releases the record and sets *vxmutex to null; a record still entered is
   reported ("(*vxmutex)->contador_entradas_a_mutex_sin_salida == 0") and
   released all the same. A mutex held by a thread of this process stays
   (one mutex with every other process) until that thread ends, and its
   named object goes then if nobody else uses it. From an exit callback,
   while other threads of the process still run, the record is left as it
   is for them (pointer and count untouched, no report) and ends with the
   process. */
ZUZIVE_API void vxmutex_destruye(vxmutex_t **vxmutex);
/* The same without the check for entries not left, for the exit path. */
ZUZIVE_API void vxmutex_destruye_saliendo(vxmutex_t **vxmutex);

/* Creates the mutex between applications of the name into *vxmutex on the
   first call for that address (once, also when threads race), arranges its
   destruction at process exit, and enters it. *vxmutex must be a variable
   that lives until the process ends (static storage). In a fork child the
   inherited record shares the mutex with the parent by name. */
ZUZIVE_API void vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(vxmutex_t **vxmutex,
                                                                        const char16_t *nombre);

ZUZIVE_EXTERN_C_END

#endif
