/* winmutex: the kernel mutexes of the diagnostics library. A mutex is held
   by the thread that entered it, may be entered again by that thread (each
   entry needs its own leave), and passes to the next waiter when its holder
   ends without leaving it. Intra-process mutexes live in this process only;
   mutexes between applications are shared by name with every process of the
   same user (and PID namespace). All calls are thread-safe. A failure sets
   the calling thread's last error (base_windows.h) to the code it stores; so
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
   name of an intra-process mutex: "<name>_<program>_<process id>". When that
   would not fit, the middle of the name (and of an overlong program name)
   gives way to "~<digest>~", a 128-bit digest of the whole, keeping the
   name's head, its last 16 characters and the process id: distinct names
   give distinct kernel names at every length. A null name counts as empty. */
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

/* The entry in two halves, for callers whose common case must cost no more
   than the C library's lock (the named mutex record), and the leave's
   common case. The backend defines them inline (winmutex_nativo.h, which
   each backend provides):
     int winmutex_entra_rapido(winmutex_handle mutex)
       the bare wait: 0 once the calling thread holds the mutex, else a code
       that winmutex_entra_termina turns into winmutex_entra's answer
       (taking over a mutex whose holder ended, opening an inherited one
       again in a fork child, setting *error);
     winmutex_propio_t winmutex_propio(winmutex_handle mutex)
       the mutex as the calling thread holds it, so that its release cannot
       fail; null when the thread does not hold it (also on a thread that
       has not entered a mutex yet), or for a null or dropped handle;
     void winmutex_suelta(winmutex_propio_t propio)
       leaves one entry of a mutex that winmutex_propio gave.
   winmutex_propio_t is a pointer type of the backend's. */
ZUZIVE_EXTERN_C_END
#include "winmutex_nativo.h"
ZUZIVE_EXTERN_C_BEGIN

int winmutex_entra_termina(winmutex_handle mutex, int resultado, uint32_t *error);

/* Closes the handle; the mutex goes away with its last handle everywhere.
   A mutex still held by a thread of this process is never freed under its
   holder: it goes when that thread ends (for one between applications, its
   file then goes too if nobody else uses it), and when the holder is the
   thread that runs the library's exit callbacks (plataforma.h,
   marca_salida), at once. Nonzero when closed; 0 with *error set on
   failure. The handle must not be used afterwards. */
int winmutex_destruye(winmutex_handle mutex, uint32_t *error);

/* Registers, once, the fork handlers of the mutex tables (done at load as
   well). A layer that holds a lock of its own while it makes mutexes calls
   it before registering the handlers of that lock, so that its preparer
   runs first (preparers run newest first). */
void winmutex_prepara_fork(void);

/* Nonzero when threads other than the calling one may still run in this
   process (also when that cannot be told). */
int winmutex_hay_otros_hilos(void);

/* In a child made by fork an inherited handle of a mutex between
   applications opens the mutex again by its name at its first entry, so the
   child shares it with its parent as any process does (and waits while the
   parent holds it); the child holds nothing it inherited (a leave fails with
   288). Every intra-process mutex starts free, since the threads that held
   them do not exist in the child. */

ZUZIVE_EXTERN_C_END

#endif
