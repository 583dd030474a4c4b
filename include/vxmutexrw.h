/* vxmutexrw: a named lock that many readers or one writer hold, writers
   first. It is made of two intra-process named mutexes (vxmutex.h), the
   identifier's and the identifier followed by "_WRITER", and of a reader
   count and a flag kept in the record itself, so the threads that share one
   record share the lock. Readers and writers wait by polling every
   millisecond, with no time limit; once a writer has announced itself no
   new reader comes in until it has left. There is no upgrade and no
   nesting across the two modes. A writer leaves on the thread that entered.
   Reports carry the module tag "vxmutexrw (ZUZIVE.DLL)"; every function but
   vxmutexrw_crea first checks the record ("(vxmutexrw) != NULL",
   "(vxmutexrw->mutex_lectura) != NULL", "(vxmutexrw->mutex_escritura) !=
   NULL"). */
#ifndef ZUZIVE_VXMUTEXRW_H
#define ZUZIVE_VXMUTEXRW_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

typedef struct vxmutexrw_t vxmutexrw_t;

/* A new lock for the 8-bit identifier id_mutexrw, free, owned by the caller
   and released with vxmutexrw_destruye. A null identifier is reported as
   "(id_mutexrw) != NULL" and gives null. */
ZUZIVE_API vxmutexrw_t *vxmutexrw_crea(const char *id_mutexrw);

/* Destroys both mutexes (a mutex still entered is reported by vxmutex.h),
   releases the record and sets *vxmutexrw to null. */
ZUZIVE_API void vxmutexrw_destruye(vxmutexrw_t **vxmutexrw);

/* Returns holding the lock as its only writer: waits for other writers on
   the writer mutex, keeps new readers out, then waits for the readers
   inside to leave. */
ZUZIVE_API void vxmutexrw_escritura_entra(vxmutexrw_t *vxmutexrw);
ZUZIVE_API void vxmutexrw_escritura_sal(vxmutexrw_t *vxmutexrw);

/* Returns holding the lock as one of its readers; the reader holds no mutex
   while it is inside. */
ZUZIVE_API void vxmutexrw_lectura_entra(vxmutexrw_t *vxmutexrw);
/* Leaves as a reader. A reader that leaves while none is inside is reported
   as "lanza_assert == FALSO" and the count stays 0. */
ZUZIVE_API void vxmutexrw_lectura_sal(vxmutexrw_t *vxmutexrw);
/* As vxmutexrw_lectura_sal, and adds 1 to *contador (when not null) while
   the reader mutex is held. */
ZUZIVE_API void vxmutexrw_lectura_sal_con_contador_incrementar(vxmutexrw_t *vxmutexrw, uint32_t *contador);

/* The number of readers inside at this moment, read without a lock. */
ZUZIVE_API uint32_t vxmutexrw_dame_num_lectores(vxmutexrw_t *vxmutexrw);

ZUZIVE_EXTERN_C_END

#endif
