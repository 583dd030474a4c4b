// The platform interface: last-error mapping, the replaceable sleep and
// clock, fork handlers, the program's name and the system's error texts,
// values kept by each thread, the process's end as the library runs it, and the private per-user
// directory for named objects. (Pages are in paginas.h; the POSIX backend's
// replaceable system-call table is in its own llamadas.h.)
#ifndef ZZ_PLATAFORMA_H
#define ZZ_PLATAFORMA_H

#include <cstdint>
#include <string>
#include <string_view>
#include <cstdio>

namespace zuzive::plataforma {

// Last error: the Windows code for an errno value (2, 3, 5, 32, 33, 80, 112,
// 183, 288 where they apply, else 0x20000000 | errno), and back.
uint32_t codigo_de_errno(int e);
int errno_de_codigo(uint32_t codigo);
// Sets the calling thread's last error from errno (read first) and returns it.
uint32_t pon_ultimo_error_de_errno();

// Sleeping and the clock. Tests replace them to assert the pauses exactly;
// the default sleeps for real. The hook is process-wide.
using funcion_dormir = void (*)(uint32_t milisegundos, void *contexto);
void pon_dormir(funcion_dormir f, void *contexto);  // null restores real sleeping
void dormir_ms(uint32_t milisegundos);
void dormir_real_ms(uint32_t milisegundos);

// Takes m, trying again every millisecond for at most milisegundos; false
// when it could not be had. (For the exit steps, which must not hang behind
// a thread stuck under m. A timed lock of the C library would do, but the
// thread sanitizer does not follow it.)
template <class Mutex>
bool toma_con_plazo(Mutex &m, uint32_t milisegundos) {
  for (uint32_t i = 0;; ++i) {
    if (m.try_lock()) return true;
    if (i >= milisegundos) return false;
    dormir_real_ms(1);
  }
}
uint64_t reloj_ms();  // monotonic

// ---- the process ----

// Handlers around a copy of the process (fork), where the system makes
// copies: `antes` runs in the parent just before the copy, newest
// registration first; `padre` and `hijo` run just after it in the parent
// and in the copy, oldest first. Any of the three may be null. False when
// they could not be registered. Where processes are never copied nothing is
// registered, and the answer is true.
bool registra_ganchos_fork(void (*antes)(), void (*padre)(), void (*hijo)());
// The program's name as it was started, without the folders before it
// (UTF-8); empty when the system does not tell.
std::string nombre_programa();
// The system's text for a last-error code that the library has no text of
// its own for (English where the system speaks it).
std::string texto_de_error(uint32_t codigo);

// ---- what a thread keeps from one call to the next ----

// A slot of one value for each thread (null until the thread sets one),
// released with the thread: `libera` runs with the value on the thread that
// ends, when its value is not null, and, among the exit steps, for the
// value of the thread that ends the process (for which the systems release
// nothing). For what a thread keeps between calls, such as a buffer: a
// thread_local object with a destructor cannot be used for that, since on
// Windows the compiler's runtime frees a thread's thread_local storage
// before it runs the destructors of the objects in it. A slot is made once
// and never freed; null when the system has none left, and then the thread
// keeps nothing: valor_de_hilo gives null and pon_valor_de_hilo false (as
// it does when the value could not be set). `libera` sets no value.
struct ranura_hilo;
using funcion_libera_hilo = void (*)(void *valor);
ranura_hilo *crea_ranura_hilo(funcion_libera_hilo libera);
void *valor_de_hilo(ranura_hilo *r);
bool pon_valor_de_hilo(ranura_hilo *r, void *valor);

// ---- the process's end, as the layer above runs it ----

// The library's exit callbacks run once each, newest first, on the thread
// that ends the process (the support layer's atexit.h). The platform has
// steps of its own to run among them, and needs to know that thread. The
// layer above hands it the registration of a step with those callbacks
// (without one, a step is an atexit handler of the C library's) ...
using funcion_paso_salida = void (*)(void *parametro);  // given null
using funcion_registra_salida = void (*)(funcion_paso_salida paso);
void pon_registro_salida(funcion_registra_salida f);
// ... and says, on the thread that runs them, when they begin (true) and
// when they are done (false).
void marca_salida(bool en_curso);

// The private directory of this user's named objects: $XDG_RUNTIME_DIR/zuzive,
// else /run/user/<uid>/zuzive when /run/user/<uid> is a directory of the
// user's, else /dev/shm/zuzive-<uid>. Made with mode 0700 whatever the
// umask, and checked before use: a real directory, owned by the user, no
// access for others. Anything else (another user's directory made first
// under the name, a symbolic link) is refused, -1 with last error 5; so is
// a directory that cannot be made or opened (with its system error). The
// platform reports nothing: when `informar`, a refusal leaves the calling
// thread what a report of it needs (toma_fallo_directorio), for the layer
// above to report; so does every opening of a named object that asks for
// the directory on its way (mutexes between applications, segments,
// claims). Returns the directory's handle, owned by the platform layer (a
// descriptor, O_RDONLY | O_DIRECTORY and close-on-exec, on POSIX). The
// first success for a directory in a process sweeps what users that are
// gone left in it (barre_objetos_abandonados).
int directorio_privado(bool informar = true);

// Why the private directory could not be had.
struct fallo_directorio {
  // True when the place is taken by something that is no private directory
  // of this user's (detalle: its owner, "name (uid N)" or "uid N"); false
  // when the directory could not be made or opened (detalle: the system's
  // text of the error).
  bool ajeno = false;
  const char *condicion = "";  // the check that failed, as reports name it
  int linea = 0;               // where the platform made that check
  std::string ruta;            // the directory's path
  std::string detalle;
};
// Takes what the calling thread's last refusal left (see above): true with
// f filled, once; false when nothing is pending. Every later request for
// the directory (directorio_privado(true), an opening of a named object)
// drops what an earlier one left.
bool toma_fallo_directorio(fallo_directorio &f);
// Forgets the cached descriptor (after the environment changed, in tests).
void olvida_directorio_privado();
// Changes at every olvida_directorio_privado: what a caller keeps of the
// directory's objects across calls is stale once it differs.
uint64_t generacion_directorio_privado();
// Registers, once, the fork handlers that take the private directory's lock
// across a fork. Layers whose locks are held while they ask for the
// directory call it before registering their own handlers, so that theirs
// run first (registra_ganchos_fork runs preparers newest first) and the
// locks are taken in the order they always are. Also done at load.
void prepara_fork_directorio_privado();
// The file name of an object name inside the private directory: every byte
// outside [A-Za-z0-9._-] escaped as %XX; names longer than 200 bytes keep
// their first 180 bytes and end in a hash of the whole name.
std::string nombre_de_objeto(std::string_view nombre_utf8);

}  // namespace zuzive::plataforma

#endif
