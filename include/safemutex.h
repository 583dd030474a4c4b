/* safemutex: a mutual-exclusion lock between processes (and threads) kept
   whole in a named shared memory segment of the global scope: a 46-byte
   record "i_shared_safemutex_t" (little-endian: bloqueo at 0, twenty entry
   marks from 2, the holder's process number at 42). Entering and leaving
   use no kernel object; a waiting caller polls every 50 milliseconds, with
   no time limit. The lock is not reentrant. A holder that ends without
   leaving keeps the lock taken until the segment is gone (no process has it
   open) or somebody leaves it for the holder. Locks are shared among the
   processes of the user who creates them. Reports carry the module tag
   "safemutex (ZUZIVE.DLL)"; none of them stops the operation. */
#ifndef ZUZIVE_SAFEMUTEX_H
#define ZUZIVE_SAFEMUTEX_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* This process's handle on a lock. */
typedef struct safemutex_t safemutex_t;

/* Creates the lock named nombre, or opens it when it exists (it keeps its
   state: a held lock stays held). A new handle owned by the caller,
   released with safemutex_destruye; null when the segment could not be made
   (reported by vxcompartida.h's creation). */
ZUZIVE_API safemutex_t *safemutex_crea_global(const char16_t *nombre);

/* Connects to an existing lock: CIERTO with a new handle in *safemutex, or
   FALSO with *safemutex null when no lock of that name exists (no
   report). */
ZUZIVE_API zuzive_bool safemutex_conecta_a_global(const char16_t *nombre, safemutex_t **safemutex);

/* Returns once the caller holds the lock, recording id_proceso as its
   holder. Blocks, polling every 50 ms, while another holds it. */
ZUZIVE_API void safemutex_entra(safemutex_t *safemutex, uint32_t id_proceso);

/* Leaves the lock. Leaving a lock that is not held is reported as
   "safemutex->shared_safemutex->bloqueo == CIERTO", leaving with another
   process number than the holder's as
   "safemutex->shared_safemutex->id_proceso_activo == id_proceso"; the lock
   is freed either way. */
ZUZIVE_API void safemutex_sal(safemutex_t *safemutex, uint32_t id_proceso);

/* Releases the handle and sets *safemutex to null. The lock's state is not
   changed: a lock destroyed while held stays held for the others. */
ZUZIVE_API void safemutex_destruye(safemutex_t **safemutex);

ZUZIVE_EXTERN_C_END

#endif
