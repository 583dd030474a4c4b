/* The POSIX backend's inline halves of the kernel mutexes (winmutex.h, which
   alone includes this header): the common case of an entry and the leave of
   a mutex that the calling thread holds. A mutex between applications is a
   robust pthread mutex in shared memory; an intra-process one is a lock
   word of its own, taken and given up inline (one atomic instruction each
   way when nobody waits, no call into the C library). Every mutex has a
   record of its own in each process that uses it: which thread of
   the process holds it and how many entries, kept by the holder itself
   (written after it locks, cleared before it unlocks), so that the owner
   test of a leave reads nothing of the C library's and an entry again by
   the holder never reaches the C library at all. */
#ifndef ZZ_WINMUTEX_NATIVO_H
#define ZZ_WINMUTEX_NATIVO_H

#include <errno.h>
#include <pthread.h>
#include <stdint.h>

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* A mutex as this process uses it, shared by every handle of the mutex in
   the process. */
struct winmutex_nativo {
  /* Between applications: the robust mutex inside the shared object's
     mapping. Null for an intra-process mutex, whose lock is `cerrojo`. */
  pthread_mutex_t *m;
  /* The holder's thread id while a thread of this process holds the mutex,
     else 0. Read by any thread, atomically; written only by the holder. A
     thread can only ever read its own id here while it holds the mutex. */
  int dueno;
  /* The holder's entries not yet left beyond its first, so 0 whenever
     nobody holds the mutex: the first entry and the last leave need not
     store it. Only the holder touches it. */
  uint32_t mas_entradas;
  /* An intra-process mutex's lock: 0 free, 1 held, 2 held with a thread
     waiting (or about to) on the word, whose leave must wake one. */
  int cerrojo;
};

/* The head every handle begins with; only the inline calls read it. */
#define WINMUTEX_MARCA 0x584D5457u
struct winmutex_cabeza {
  uint32_t marca;             /* WINMUTEX_MARCA while the handle is open */
  struct winmutex_nativo *n;  /* null in a fork child until it opens the name again */
  pthread_mutex_t *m;         /* n->m, set before n: a wait need not go through n (null: intra-process) */
};

typedef struct winmutex_nativo *winmutex_propio_t;

/* The calling thread's kernel id, kept per thread (and renewed in a fork
   child); 0 until the thread's first entry. A thread that has entered
   leaves, when it ends, what it still holds of intra-process mutexes. */
extern __thread int winmutex_tid_hilo __attribute__((tls_model("initial-exec")));
/* A thread's first wait: learns the thread's id, then waits. */
int winmutex_entra_primera(struct winmutex_nativo *n);
/* The intra-process lock past its common case: the wait on the word while
   another thread holds it, and the wake of a waiter at the leave. */
void winmutex_espera_cerrojo(struct winmutex_nativo *n);
void winmutex_despierta_cerrojo(struct winmutex_nativo *n);

static inline void winmutex_toma_cerrojo(struct winmutex_nativo *n) {
  int libre = 0;
  if (__builtin_expect(!__atomic_compare_exchange_n(&n->cerrojo, &libre, 1, 0, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED), 0))
    winmutex_espera_cerrojo(n);
}

static inline void winmutex_deja_cerrojo(struct winmutex_nativo *n) {
  if (__builtin_expect(__atomic_exchange_n(&n->cerrojo, 0, __ATOMIC_RELEASE) == 2, 0)) winmutex_despierta_cerrojo(n);
}

static inline int winmutex_entra_rapido(winmutex_handle mutex) {
  const struct winmutex_cabeza *h = (const struct winmutex_cabeza *)mutex;
  struct winmutex_nativo *n;
  pthread_mutex_t *m;
  int t, r;
  if (__builtin_expect(!h || h->marca != WINMUTEX_MARCA, 0)) return EBADF;
  /* null in a fork child until the name is opened again */
  n = __atomic_load_n(&h->n, __ATOMIC_ACQUIRE);
  if (__builtin_expect(!n, 0)) return EBADF;
  /* a thread that holds a mutex is known by its id */
  t = winmutex_tid_hilo;
  if (__builtin_expect(t == 0, 0)) return winmutex_entra_primera(n);
  if (__builtin_expect(__atomic_load_n(&n->dueno, __ATOMIC_RELAXED) == t, 0)) {
    if (__builtin_expect(n->mas_entradas == UINT32_MAX - 1, 0)) return EAGAIN;
    ++n->mas_entradas;
    return 0;
  }
  m = __atomic_load_n(&h->m, __ATOMIC_RELAXED);
  /* The kind between applications keeps the straight line: its pair is
     within a few per cent of the bare robust mutex under it, while the
     lock word's is well below std::mutex's either way. */
  if (__builtin_expect(m != 0, 1)) {
    r = pthread_mutex_lock(m);
    if (__builtin_expect(r != 0, 0)) return r;
  } else {
    winmutex_toma_cerrojo(n);
  }
  __atomic_store_n(&n->dueno, t, __ATOMIC_RELAXED);
  return 0;
}

static inline winmutex_propio_t winmutex_propio(winmutex_handle mutex) {
  const struct winmutex_cabeza *h = (const struct winmutex_cabeza *)mutex;
  struct winmutex_nativo *n;
  int t;
  if (__builtin_expect(!h || h->marca != WINMUTEX_MARCA, 0)) return 0;
  n = __atomic_load_n(&h->n, __ATOMIC_ACQUIRE);
  if (__builtin_expect(!n, 0)) return 0;
  t = winmutex_tid_hilo;
  return (t != 0 && __atomic_load_n(&n->dueno, __ATOMIC_RELAXED) == t) ? n : 0;
}

static inline void winmutex_suelta(winmutex_propio_t n) {
  if (__builtin_expect(n->mas_entradas != 0, 0)) {
    --n->mas_entradas;
    return;
  }
  __atomic_store_n(&n->dueno, 0, __ATOMIC_RELAXED);
  if (n->m)
    pthread_mutex_unlock(n->m);
  else
    winmutex_deja_cerrojo(n);
}

ZUZIVE_EXTERN_C_END

#endif
