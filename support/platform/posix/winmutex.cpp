// Kernel mutexes on Linux: a lock word of the record (a futex) in a table of
// names for intra-process mutexes, robust and process-shared pthread mutexes
// inside a shared object of the private directory for mutexes between
// applications; each with this process's record of its holder and entries
// (winmutex_nativo.h).
#include "winmutex.h"

#include <dirent.h>
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "objeto_compartido.h"
#include "plataforma.h"
#include "plataforma_interno.h"
#include "utf.h"
#include "winmutex_interno.h"
#include "base_windows.h"

namespace zuzive::plataforma {
namespace {

constexpr uint32_t k_marca_handle = WINMUTEX_MARCA;  // a live handle
constexpr uint32_t k_marca_cerrado = 0x434D5457u;  // a closed one
constexpr uint64_t k_marca_fichero = 0x31584554554D5A5Aull;  // "ZZMUTEX1"

// The file of a mutex between applications. The PID namespace of whoever
// made it is kept because a robust mutex records its holder's thread id,
// which means nothing to a process in another namespace. Its pthread mutex
// is of the recursive kind, as processes of earlier releases made and use
// it; this process never enters it twice (its record counts the entries).
struct MutexCompartido {
  std::atomic<uint64_t> marca;
  uint64_t ns_dev;
  uint64_t ns_ino;
  pthread_mutex_t m;
};

struct Privado {
  winmutex_nativo *n;  // the record, its lock word included
  int refs;
};

// The head (the mark and the record every call goes to: the shared
// object's local bytes, or the intra-process one; null once a fork child
// dropped a mutex between applications) comes first: the inline halves of
// winmutex_nativo.h read it.
struct Handle {
  winmutex_cabeza cab;
  bool entre_aplicaciones;
  ObjetoCompartido *obj;  // between applications; the record is its local bytes
  Privado *priv;          // intra-process (its lock is reset after fork)
  std::u16string nombre;  // intra-process table key; empty for unnamed ones
  Handle *anterior;       // every live handle, for the fork child
  Handle *siguiente;
  std::string nombre_objeto;  // between applications: the name to open again in a fork child
};
static_assert(std::is_standard_layout_v<Handle> && offsetof(Handle, cab) == 0);

// ---- process-wide state (never destroyed: exit callbacks use it) ----

struct TablaPrivada {
  std::mutex m;
  Handle *handles = nullptr;  // every live handle of either kind
  std::unordered_map<std::u16string, Privado *> nombres;
  // Every intra-process mutex, named or not, for the renewal after fork.
  std::unordered_map<Privado *, int> todos;
  // Intra-process mutexes whose last handle was closed while a thread held
  // them: their holder frees them as it ends.
  std::vector<winmutex_nativo *> huerfanos;
  // Closed handles of mutexes between applications whose last handle in the
  // process went while a thread of ours held them: the object (and its file)
  // stays, so that other processes stay shut out, until that thread ends.
  std::vector<Handle *> compartidos_huerfanos;
  bool al_salir_registrado = false;
};
TablaPrivada *s_privados = nullptr;

std::atomic<uint64_t> s_ns_dev{0};
std::atomic<uint64_t> s_ns_ino{0};

void i_lee_ns_pid() {
  struct stat st;
  if (::stat("/proc/self/ns/pid", &st) == 0) {
    s_ns_dev.store(st.st_dev);
    s_ns_ino.store(st.st_ino);
  } else {
    s_ns_dev.store(0);
    s_ns_ino.store(0);
  }
}

// Intra-process mutexes are plain locks, the record's own word: the record
// counts a holder's entries, and a thread that ends while holding one
// leaves it at its end (i_hilo_termina), which is all that the robust kind
// would add inside one process, without keeping the thread's robust list at
// every entry and leave.
winmutex_nativo *i_nuevo_privado() { return new winmutex_nativo{nullptr, 0, 0, 0}; }
void i_borra_privado(winmutex_nativo *n) { delete n; }

// The lock itself, of either kind.
int i_toma(winmutex_nativo *n) {
  if (n->m) return pthread_mutex_lock(n->m);
  winmutex_toma_cerrojo(n);
  return 0;
}
void i_deja(winmutex_nativo *n) {
  if (n->m)
    pthread_mutex_unlock(n->m);
  else
    winmutex_deja_cerrojo(n);
}

int i_dueno(const winmutex_nativo *n) { return __atomic_load_n(&n->dueno, __ATOMIC_RELAXED); }
// By the holder alone: the record is taken or given up whole (entries
// beyond the first: none).
void i_pon_dueno(winmutex_nativo *n, int t) {
  n->mas_entradas = 0;
  __atomic_store_n(&n->dueno, t, __ATOMIC_RELAXED);
}
// Leaves every entry that thread yo has of the mutex (released in the C
// library too); nothing when another holds it.
void i_suelta_todo(winmutex_nativo *n, int yo) {
  if (i_dueno(n) != yo) return;
  i_pon_dueno(n, 0);
  i_deja(n);
}

// Set (to a non-null value) in every thread that has entered a mutex, so
// that i_hilo_termina runs when it ends.
pthread_key_t s_clave_hilo;

void i_antes_de_fork() { s_privados->m.lock(); }
void i_padre_tras_fork() { s_privados->m.unlock(); }
// The threads that held intra-process mutexes at the fork are gone in the
// child: each lock word and record starts free again.
void i_hijo_tras_fork() {
  // The child's only thread has an id of its own.
  winmutex_tid_hilo = 0;
  // No thread of the child holds the old ones, and nothing reaches them.
  for (auto &par : s_privados->todos) {
    winmutex_nativo *n = par.first->n;
    // (As every other use of the word and the holder: atomically.)
    __atomic_store_n(&n->cerrojo, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&n->dueno, 0, __ATOMIC_RELAXED);
    n->mas_entradas = 0;
  }
  for (winmutex_nativo *n : s_privados->huerfanos) i_borra_privado(n);
  s_privados->huerfanos.clear();
  // Their holders were the parent's threads. The objects stay mapped, as
  // objeto_compartido leaves them in the child.
  s_privados->compartidos_huerfanos.clear();
  // The objects between applications were dropped (objeto_compartido): a
  // handle opens its name again at its first use in the child.
  for (Handle *h = s_privados->handles; h; h = h->siguiente)
    __atomic_store_n(&h->cab.n, h->entre_aplicaciones ? nullptr : h->priv->n, __ATOMIC_RELAXED);
  i_lee_ns_pid();
  s_privados->m.unlock();
}

void i_hilo_termina(void *);

TablaPrivada &i_privados() {
  static TablaPrivada *t = [] {
    // The object table's handlers first: this table's lock may be held
    // while mutexes between applications open their objects, so its
    // preparer must run before theirs.
    prepara_fork_objetos();
    s_privados = new TablaPrivada;
    i_lee_ns_pid();
    pthread_key_create(&s_clave_hilo, i_hilo_termina);
    registra_ganchos_fork(i_antes_de_fork, i_padre_tras_fork, i_hijo_tras_fork);
    return s_privados;
  }();
  return *t;
}

}  // namespace

namespace {
// At load: a fork during the first use would leave the child inside a
// half-run static initialiser.
[[maybe_unused]] const TablaPrivada &s_privados_al_cargar = i_privados();
}  // namespace

extern "C" void winmutex_prepara_fork(void) { i_privados(); }

size_t mutex_huerfanos() {
  std::lock_guard<std::mutex> g(i_privados().m);
  return s_privados->huerfanos.size();
}

namespace {

// A thread that ends leaves every entry it still has in intra-process
// mutexes, and frees those whose handles are all gone. The mutexes between
// applications are robust ones: the kernel hands those on as the thread
// ends, and the process forgets that the thread held them. The id is
// forgotten, so that a later entry from another key's destructor sets the
// key again and this runs once more.
void i_cierra_huerfanos(std::vector<Handle *> &v);
void i_saca_huerfanos(std::vector<Handle *> &fuera, bool mios);

void i_hilo_termina(void *) {
  const int yo = static_cast<int>(::gettid());
  std::vector<Handle *> mios;
  {
    std::lock_guard<std::mutex> g(s_privados->m);
    i_saca_huerfanos(mios, true);
    for (auto &par : s_privados->todos) i_suelta_todo(par.first->n, yo);
    auto &h = s_privados->huerfanos;
    for (size_t i = 0; i < h.size();) {
      if (i_dueno(h[i]) != yo) {
        ++i;
        continue;
      }
      i_suelta_todo(h[i], yo);
      i_borra_privado(h[i]);
      h[i] = h.back();
      h.pop_back();
    }
  }
  i_cierra_huerfanos(mios);
  {
    std::lock_guard<std::mutex> g(s_privados->m);
    for (Handle *h = s_privados->handles; h; h = h->siguiente) {
      winmutex_nativo *n = h->entre_aplicaciones ? h->cab.n : nullptr;
      if (n && i_dueno(n) == yo) i_pon_dueno(n, 0);
    }
  }
  winmutex_tid_hilo = 0;
}

int i_devuelve(uint32_t codigo, uint32_t *error, int resultado) {
  SetLastError(codigo);
  if (error) *error = codigo;
  return resultado;
}

// The thread of this process that holds the mutex, or 0: its record's
// holder, while that thread is alive (one that ended has given it up).
pid_t i_titular_en_este_proceso(const winmutex_nativo *n) {
  const pid_t tid = i_dueno(n);
  if (tid == 0) return 0;
  return ::syscall(SYS_tgkill, ::getpid(), tid, 0) == 0 ? tid : 0;
}

// ---- the shared file's callbacks ----

bool i_inicializa_compartido(void *mem, size_t, bool, void *) {
  auto *c = static_cast<MutexCompartido *>(mem);
  c->marca.store(0, std::memory_order_relaxed);
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  int r = pthread_mutex_init(&c->m, &a);
  pthread_mutexattr_destroy(&a);
  if (r != 0) {
    SetLastError(codigo_de_errno(r));
    return false;
  }
  c->ns_dev = s_ns_dev.load();
  c->ns_ino = s_ns_ino.load();
  c->marca.store(k_marca_fichero, std::memory_order_release);
  return true;
}

bool i_comprueba_compartido(const void *mem, size_t, void *) {
  auto *c = static_cast<const MutexCompartido *>(mem);
  if (c->marca.load(std::memory_order_acquire) != k_marca_fichero) {
    SetLastError(ERROR_INVALID_HANDLE);  // not a mutex of ours
    return false;
  }
  if (c->ns_dev != s_ns_dev.load() || c->ns_ino != s_ns_ino.load()) {
    SetLastError(ERROR_ACCESS_DENIED);  // its users live in another PID namespace
    return false;
  }
  return true;
}

bool i_se_puede_liberar(void *, size_t, void *local, void *) {
  return i_titular_en_este_proceso(static_cast<const winmutex_nativo *>(local)) == 0;
}

// With the table locked.
void i_enlaza(TablaPrivada &t, Handle *h) {
  h->anterior = nullptr;
  h->siguiente = t.handles;
  if (t.handles) t.handles->anterior = h;
  t.handles = h;
}
void i_desenlaza(TablaPrivada &t, Handle *h) {
  if (h->anterior)
    h->anterior->siguiente = h->siguiente;
  else
    t.handles = h->siguiente;
  if (h->siguiente) h->siguiente->anterior = h->anterior;
}

Handle *i_handle(winmutex_handle h) {
  auto *p = static_cast<Handle *>(h);
  return (p && p->cab.marca == k_marca_handle) ? p : nullptr;
}

winmutex_handle i_crea_privado(const char16_t *nombre, uint32_t *error) {
  TablaPrivada &t = i_privados();
  auto *h = new Handle{{k_marca_handle, nullptr, nullptr}, false, nullptr, nullptr, {}, nullptr, nullptr, {}};
  uint32_t codigo = ERROR_SUCCESS;
  std::lock_guard<std::mutex> g(t.m);
  if (nombre && *nombre) {
    h->nombre = nombre;
    auto it = t.nombres.find(h->nombre);
    if (it != t.nombres.end()) {
      h->priv = it->second;
      ++h->priv->refs;
      codigo = ERROR_ALREADY_EXISTS;
    }
  }
  if (!h->priv) {
    h->priv = new Privado{i_nuevo_privado(), 1};
    t.todos.emplace(h->priv, 0);
    if (!h->nombre.empty()) t.nombres.emplace(h->nombre, h->priv);
  }
  h->cab.m = h->priv->n->m;
  h->cab.n = h->priv->n;
  i_enlaza(t, h);
  i_devuelve(codigo, error, 0);
  return h;
}

ObjetoCompartido *i_abre_compartido(const std::string &nombre, bool *ya) {
  i_privados();  // the PID namespace is read there
  opciones_objeto op;
  op.tam = sizeof(MutexCompartido);
  op.tam_local = sizeof(winmutex_nativo);
  op.inicializa = i_inicializa_compartido;
  op.comprueba = i_comprueba_compartido;
  op.se_puede_liberar = i_se_puede_liberar;
  return abre_objeto("mutex", nombre, op, ya);
}

// This process's record of the mutex of o. Under the table's lock.
winmutex_nativo *i_nativo_de(ObjetoCompartido *o) {
  auto *n = static_cast<winmutex_nativo *>(local_objeto(o));
  if (!n->m) n->m = &static_cast<MutexCompartido *>(memoria_objeto(o))->m;
  return n;
}

winmutex_handle i_crea_compartido(const char16_t *nombre, uint32_t *error) {
  bool ya = false;
  std::string n = detail::a_utf8(nombre);
  ObjetoCompartido *o = i_abre_compartido(n, &ya);
  if (!o) {
    i_devuelve(GetLastError(), error, 0);
    return nullptr;
  }
  auto *h = new Handle{{k_marca_handle, nullptr, nullptr}, true, o, nullptr, {}, nullptr, nullptr, std::move(n)};
  {
    TablaPrivada &t = i_privados();
    std::lock_guard<std::mutex> g(t.m);
    h->cab.n = i_nativo_de(o);
    h->cab.m = h->cab.n->m;
    i_enlaza(t, h);
  }
  i_devuelve(ya ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS, error, 0);
  return h;
}

// A fork child's first use of an inherited handle of a mutex between
// applications: the name is opened again, as any other process opens it, so
// that the child shares the mutex with its parent. The inherited mapping is
// left as it is (see objeto_compartido). No lock is held across the opening,
// which may wait for another process; two threads of the child that race
// keep the first opening. False with the last error set on failure.
bool i_reconecta(Handle *h) {
  if (__atomic_load_n(&h->cab.n, __ATOMIC_ACQUIRE)) return true;
  bool ya = false;
  ObjetoCompartido *o = i_abre_compartido(h->nombre_objeto, &ya);
  if (!o) return false;
  ObjetoCompartido *sobra = o;
  {
    std::lock_guard<std::mutex> g(i_privados().m);
    if (!h->cab.n) {
      sobra = h->obj;  // the one dropped at the fork
      h->obj = o;
      winmutex_nativo *n = i_nativo_de(o);
      __atomic_store_n(&h->cab.m, n->m, __ATOMIC_RELAXED);
      __atomic_store_n(&h->cab.n, n, __ATOMIC_RELEASE);
    }
  }
  cierra_objeto(sobra);
  return true;
}

// Closes handles of mutexes between applications kept for their holder,
// now that the holder (the calling thread) is done with them: its entries
// are left first, so that a waiter takes the mutex over and nothing of the
// mapping is on the thread's robust list when it goes.
void i_cierra_huerfanos(std::vector<Handle *> &v) {
  const int yo = static_cast<int>(::gettid());
  for (Handle *h : v) {
    if (h->cab.n) i_suelta_todo(h->cab.n, yo);
    cierra_objeto(h->obj);
    delete h;
  }
  v.clear();
}

// At process exit, on the thread that ends it: the kept handles whose holder
// is that thread, or a thread that has ended, are closed for good.
void i_saca_huerfanos(std::vector<Handle *> &fuera, bool mios);

void i_al_salir_huerfanos(void *) {
  std::vector<Handle *> cerrar;
  {
    std::lock_guard<std::mutex> g(i_privados().m);
    i_saca_huerfanos(cerrar, true);
    s_privados->al_salir_registrado = false;
  }
  i_cierra_huerfanos(cerrar);
}

// Takes out of the kept handles those that no thread of this process holds
// any more (left through another handle, or held by a thread that ended)
// and those of the calling thread when `mios`. With the table locked.
void i_saca_huerfanos(std::vector<Handle *> &fuera, bool mios) {
  const pid_t yo = ::gettid();
  auto &c = s_privados->compartidos_huerfanos;
  for (size_t i = 0; i < c.size();) {
    pid_t t = c[i]->cab.n ? i_titular_en_este_proceso(c[i]->cab.n) : 0;
    if (t == 0 || (mios && t == yo)) {
      fuera.push_back(c[i]);
      c[i] = c.back();
      c.pop_back();
    } else {
      ++i;
    }
  }
}

// The close of a handle of a mutex between applications. While a thread of
// this process holds the mutex and no other handle of ours refers to it,
// the handle is kept (closed to its caller) until that thread ends, so that
// other processes stay shut out for as long as it holds the mutex. The
// thread that runs the exit callbacks is ending already: what it holds is
// left and closed at once.
bool i_cierra_compartido(Handle *h) {
  winmutex_nativo *n = __atomic_load_n(&h->cab.n, __ATOMIC_ACQUIRE);
  pid_t titular = (n && objeto_vigente(h->obj)) ? i_titular_en_este_proceso(n) : 0;
  std::vector<Handle *> cerrar;
  bool guardado = false, registrar = false;
  {
    std::lock_guard<std::mutex> g(i_privados().m);
    i_saca_huerfanos(cerrar, false);
    if (titular != 0) {
      bool otro = false;
      for (Handle *o = s_privados->handles; o && !otro; o = o->siguiente) otro = o->obj == h->obj;
      if (!otro && !(titular == ::gettid() && saliendo_en_este_hilo())) {
        s_privados->compartidos_huerfanos.push_back(h);
        guardado = true;
        registrar = !s_privados->al_salir_registrado;
        s_privados->al_salir_registrado = true;
      }
    }
  }
  i_cierra_huerfanos(cerrar);
  if (guardado) {
    // A holder that ends the process never sees its thread end.
    if (registrar) registra_paso_salida(i_al_salir_huerfanos);
    return true;
  }
  if (titular == ::gettid() && saliendo_en_este_hilo()) {
    std::vector<Handle *> v{h};
    i_cierra_huerfanos(v);
    return true;
  }
  bool ok = cierra_objeto(h->obj);
  delete h;
  return ok;
}

// The success paths leave the last error and *error alone, as a successful
// wait does on Windows. The common case is kept free of stores ahead of the
// lock's atomic instruction (each one is drained first): the rest lives in
// the cold functions below.
[[gnu::noinline, gnu::cold]] int i_entra_lento(Handle *h, int r, uint32_t *error) {
  winmutex_nativo *n = h ? __atomic_load_n(&h->cab.n, __ATOMIC_ACQUIRE) : nullptr;
  if (!n) return i_devuelve(ERROR_INVALID_HANDLE, error, 0);
  if (r == EOWNERDEAD) {
    // The holder ended without leaving: the mutex is ours, as a wait on an
    // abandoned mutex gives it on Windows. What it guarded is the caller's
    // to judge.
    r = pthread_mutex_consistent(n->m);
    if (r == 0) {
      // Under the table's lock, which a holder of this process that ended
      // took last as it gave up the record (i_hilo_termina).
      std::lock_guard<std::mutex> g(i_privados().m);
      i_pon_dueno(n, winmutex_tid_hilo);
      return 1;
    }
  }
  return i_devuelve(codigo_de_errno(r), error, 0);
}


}  // namespace
}  // namespace zuzive::plataforma

using namespace zuzive::plataforma;

extern "C" {

__thread int winmutex_tid_hilo __attribute__((tls_model("initial-exec"))) = 0;



int winmutex_hay_otros_hilos(void) {
  DIR *d = ::opendir("/proc/self/task");
  if (!d) return 1;
  int n = 0;
  while (dirent *e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's own thread, started with the program's first thread.
  if (n > 1) --n;
#endif
  return n != 1;
}

winmutex_handle winmutex_crea(const char16_t *nombre, int16_t entre_aplicaciones, uint32_t *error) {
  try {
    // An unnamed mutex shares nothing: it is one of this process.
    if (entre_aplicaciones && nombre && *nombre) return i_crea_compartido(nombre, error);
    return i_crea_privado(nombre, error);
  } catch (const std::bad_alloc &) {
    i_devuelve(ERROR_NOT_ENOUGH_MEMORY, error, 0);
    return nullptr;
  }
}

int winmutex_entra_primera(winmutex_nativo *n) {
  i_privados();  // makes the key, and the fork handler that renews the id
  pthread_setspecific(s_clave_hilo, reinterpret_cast<void *>(1));
  const int t = static_cast<int>(::gettid());
  winmutex_tid_hilo = t;
  // (No record names a thread before its first entry.)
  const int r = i_toma(n);
  if (r == 0) i_pon_dueno(n, t);
  return r;
}

// A waiter marks the word (2) before it sleeps on it, and marks it again
// each time it wakes and finds it taken: the leave that finds the mark wakes
// one, which takes the word marked, since others may still sleep on it.
void winmutex_espera_cerrojo(winmutex_nativo *n) {
  while (__atomic_exchange_n(&n->cerrojo, 2, __ATOMIC_ACQUIRE) != 0)
    ::syscall(SYS_futex, &n->cerrojo, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void winmutex_despierta_cerrojo(winmutex_nativo *n) {
  ::syscall(SYS_futex, &n->cerrojo, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

int winmutex_entra(winmutex_handle mutex, uint32_t *error) {
  int r = winmutex_entra_rapido(mutex);
  return __builtin_expect(r == 0, 1) ? 1 : winmutex_entra_termina(mutex, r, error);
}

// A thread that does not hold the mutex is refused before the release,
// which is not the C library's to judge.
int winmutex_sal(winmutex_handle mutex, uint32_t *error) {
  if (winmutex_propio_t n = winmutex_propio(mutex); __builtin_expect(n != nullptr, 1)) {
    winmutex_suelta(n);
    return 1;
  }
  Handle *h = i_handle(mutex);
  // A fork child holds nothing of what it inherited.
  if (!h || (!__atomic_load_n(&h->cab.n, __ATOMIC_ACQUIRE) && !h->entre_aplicaciones))
    return i_devuelve(ERROR_INVALID_HANDLE, error, 0);
  return i_devuelve(ERROR_NOT_OWNER, error, 0);
}

int winmutex_entra_termina(winmutex_handle mutex, int resultado, uint32_t *error) {
  if (resultado == 0) return 1;
  olvida_fallo_directorio();  // (only an opening again asks for it)
  Handle *h = i_handle(mutex);
  if (h && h->entre_aplicaciones && !__atomic_load_n(&h->cab.n, __ATOMIC_ACQUIRE)) {
    if (!i_reconecta(h)) return i_devuelve(GetLastError(), error, 0);
    resultado = winmutex_entra_rapido(mutex);
    if (resultado == 0) return 1;
  }
  return i_entra_lento(h, resultado, error);
}

int winmutex_destruye(winmutex_handle mutex, uint32_t *error) {
  Handle *h = i_handle(mutex);
  if (!h) return i_devuelve(ERROR_INVALID_HANDLE, error, 0);
  h->cab.marca = k_marca_cerrado;
  bool ok = true;
  uint32_t codigo = ERROR_SUCCESS;
  {
    TablaPrivada &t = i_privados();
    std::lock_guard<std::mutex> g(t.m);
    i_desenlaza(t, h);
  }
  if (h->entre_aplicaciones) {
    ok = i_cierra_compartido(h);
    if (!ok) codigo = GetLastError();
    return i_devuelve(codigo, error, ok ? 1 : 0);
  } else {
    TablaPrivada &t = i_privados();
    std::lock_guard<std::mutex> g(t.m);
    if (--h->priv->refs == 0) {
      if (!h->nombre.empty()) t.nombres.erase(h->nombre);
      t.todos.erase(h->priv);
      // Never freed under a holder, whose release would write into it.
      if (i_dueno(h->priv->n) == 0)
        i_borra_privado(h->priv->n);
      else
        t.huerfanos.push_back(h->priv->n);
      delete h->priv;
    }
  }
  delete h;
  return i_devuelve(codigo, error, ok ? 1 : 0);
}

}  // extern "C"
