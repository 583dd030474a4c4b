/* winmutex: the kernel mutexes of the diagnostics library. A mutex is held
   by the thread that entered it, may be entered again by that thread (each
   entry needs its own leave), and passes to the next waiter when its holder
   ends without leaving it. Intra-process mutexes live in this process only;
   mutexes between applications are shared by name with every process of the
   same user (and PID namespace). All calls are thread-safe. A failure sets
   the calling thread's last error (winbase.h) to the code it stores; so
   does every creation and destruction, while a successful entry or leave
   leaves both the last error and *error as they were. */
#ifndef ZZ_WINMUTEX_H
#define ZZ_WINMUTEX_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* A kernel mutex handle; null is no handle. */
typedef void *winmutex_handle;

/* Size, in wide characters, of a kernel-name buffer. */
#define WINMUTEX_LONGITUD_ID 260

/* Fills the buffer (WINMUTEX_LONGITUD_ID wide characters) with the kernel
   name of an intra-process mutex: "<name>_<program>_<process id>", the name
   cut short if the whole would not fit. A null name counts as empty. */
void winmutex_id_mutex_con_nombre_ejecutable(const char16_t *nombre, char16_t *buffer);

/* Creates the named mutex, or opens it when it exists already (in this
   process or, between applications, in another): *error (may be null) is
   then 183 (ERROR_ALREADY_EXISTS), else 0. A null or empty name makes an
   unnamed mutex of this process. Null on failure with *error set (5 for a
   file under the name that this user's processes did not make, or a peer
   in another PID namespace). The handle is owned by the caller and released
   with winmutex_destruye. */
winmutex_handle winmutex_crea(const char16_t *nombre, int16_t entre_aplicaciones, uint32_t *error);

/* Waits without limit until the calling thread holds the mutex. A holder
   that ended without leaving hands it over: the wait then succeeds as well.
   Nonzero once held; 0 with *error set on failure (6 for a null or dropped
   handle). */
int winmutex_entra(winmutex_handle mutex, uint32_t *error);

/* Leaves one entry. Nonzero when released; 0 with *error = 288
   (ERROR_NOT_OWNER) when the calling thread does not hold the mutex. */
int winmutex_sal(winmutex_handle mutex, uint32_t *error);

/* The two calls above in two halves, for callers whose common case must
   cost no more than the C library's lock (the named mutex record): the
   _rapido half is the bare wait or release and answers 0 when it is done,
   else a code that the matching _termina half turns into the full call's
   answer (taking over a mutex whose holder ended, setting *error). */
int winmutex_entra_rapido(winmutex_handle mutex);
int winmutex_entra_termina(winmutex_handle mutex, int resultado, uint32_t *error);
int winmutex_sal_rapido(winmutex_handle mutex);
int winmutex_sal_termina(winmutex_handle mutex, int resultado, uint32_t *error);

/* Closes the handle; the mutex goes away with its last handle everywhere.
   A mutex still held by a thread of this process keeps its memory until the
   process ends (it is never freed under its holder). Nonzero when closed; 0
   with *error set on failure. The handle must not be used afterwards. */
int winmutex_destruye(winmutex_handle mutex, uint32_t *error);

/* In a child made by fork the inherited handles of mutexes between
   applications are dropped (every call on them fails with 6; the child
   creates the mutex again to share it), and every intra-process mutex starts
   free, since the threads that held them do not exist in the child. */

ZUZIVE_EXTERN_C_END

#endif
