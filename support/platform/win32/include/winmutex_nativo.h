/* The Win32 backend's inline halves of the kernel mutexes (winmutex.h, which
   alone includes this header): the common case of an entry and the leave of
   a mutex that the calling thread holds. Every mutex is a Windows mutex
   object (CreateMutexW) with one record in each process that uses it, shared
   by every handle of the mutex in the process: its kernel handle, which
   thread of the process holds it and how many entries beyond the first. The
   holder keeps the record itself (written after the kernel grants the mutex,
   cleared before it is released), so that an entry again by the holder and
   the owner test of a leave never reach the kernel, and the kernel's own
   count of the mutex is always one while a thread of ours holds it. */
#ifndef ZZ_WINMUTEX_NATIVO_H
#define ZZ_WINMUTEX_NATIVO_H

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdint.h>

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* A mutex as this process uses it. */
struct winmutex_nativo {
  HANDLE h; /* the mutex object, one handle for the whole process */
  /* The holder's thread id while a thread of this process holds the mutex,
     else 0. Read by any thread, atomically; written only by the holder (and,
     as a thread ends, on its behalf). A thread can only ever read its own id
     here while it holds the mutex. */
  DWORD dueno;
  /* The holder's entries not yet left beyond its first: 0 whenever nobody
     holds the mutex. Only the holder touches it. */
  uint32_t mas_entradas;
};

/* The head every handle begins with; only the inline calls read it. */
#define WINMUTEX_MARCA 0x584D5457u
struct winmutex_cabeza {
  uint32_t marca; /* WINMUTEX_MARCA while the handle is open */
  struct winmutex_nativo *n;
};

typedef struct winmutex_nativo *winmutex_propio_t;

/* What winmutex_entra_rapido answers besides 0, for winmutex_entra_termina. */
#define WINMUTEX_SIN_HANDLE 1   /* a null or closed handle */
#define WINMUTEX_ABANDONADO 2   /* granted: its holder ended without leaving */
#define WINMUTEX_FALLO_ESPERA 3 /* the wait failed (the thread's last error says why) */
#define WINMUTEX_DEMASIADAS 4   /* the entries would overflow the count */

/* Records the calling thread t as the holder once the kernel granted the
   mutex, and makes sure the thread's end gives its records up. */
void winmutex_anota_titular(struct winmutex_nativo *n, DWORD t);

static inline int winmutex_entra_rapido(winmutex_handle mutex) {
  const struct winmutex_cabeza *c = (const struct winmutex_cabeza *)mutex;
  struct winmutex_nativo *n;
  DWORD t, r;
  if (__builtin_expect(!c || c->marca != WINMUTEX_MARCA, 0)) return WINMUTEX_SIN_HANDLE;
  n = c->n;
  t = GetCurrentThreadId();
  if (__builtin_expect(__atomic_load_n(&n->dueno, __ATOMIC_RELAXED) == t, 0)) {
    if (__builtin_expect(n->mas_entradas == UINT32_MAX - 1, 0)) return WINMUTEX_DEMASIADAS;
    ++n->mas_entradas;
    return 0;
  }
  r = WaitForSingleObject(n->h, INFINITE);
  if (__builtin_expect(r != WAIT_OBJECT_0, 0)) return r == WAIT_ABANDONED ? WINMUTEX_ABANDONADO : WINMUTEX_FALLO_ESPERA;
  winmutex_anota_titular(n, t);
  return 0;
}

static inline winmutex_propio_t winmutex_propio(winmutex_handle mutex) {
  const struct winmutex_cabeza *c = (const struct winmutex_cabeza *)mutex;
  struct winmutex_nativo *n;
  if (__builtin_expect(!c || c->marca != WINMUTEX_MARCA, 0)) return 0;
  n = c->n;
  return __atomic_load_n(&n->dueno, __ATOMIC_RELAXED) == GetCurrentThreadId() ? n : 0;
}

static inline void winmutex_suelta(winmutex_propio_t n) {
  if (__builtin_expect(n->mas_entradas != 0, 0)) {
    --n->mas_entradas;
    return;
  }
  __atomic_store_n(&n->dueno, 0, __ATOMIC_RELAXED);
  ReleaseMutex(n->h);
}

ZUZIVE_EXTERN_C_END

#endif
