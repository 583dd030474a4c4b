// The frame every exported function goes through: module tags, argument
// checks reported with the condition text as written, the 8-bit twins'
// conversion, and the guard that keeps C++ exceptions inside the library.
#ifndef ZZ_MARCO_H
#define ZZ_MARCO_H

#include <new>
#include <type_traits>
#include "zuzive_tipos.h"
#include "vxassert.h"
#include "dorudar.h"
#include "unicode.h"
#include "vezurev.h"

// Module tags: each source file defines ZUZIVE_MODULO as one of these.
#define ZZ_MODULO_VXMUTEX "vxmutex (ZUZIVE.DLL)"
#define ZZ_MODULO_ZUZIVE "zuzive (ZUZIVE.DLL)"
#define ZZ_MODULO_FICHMEM "fichmem (ZUZIVE.DLL)"
#define ZZ_MODULO_VXCOMPARTIDA "vxcompartida (ZUZIVE.DLL)"
#define ZZ_MODULO_MULTIINST "multiinst (ZUZIVE.DLL)"
#define ZZ_MODULO_FICHMEM_PART "fichmem_part (ZUZIVE.DLL)"
#define ZZ_MODULO_SAFEMUTEX "safemutex (ZUZIVE.DLL)"
#define ZZ_MODULO_VXMUTEXRW "vxmutexrw (ZUZIVE.DLL)"
#define ZZ_MODULO_VXHASH "vxhash (ZUZIVE.DLL)"
#define ZZ_MODULO_MD5 "md5 (ZUZIVE.DLL)"
#define ZZ_MODULO_SHA1 "sha1 (ZUZIVE.DLL)"

// A check: reports the condition text exactly as written when it fails and
// yields whether it held. The caller goes on either way, except that it
// never goes through a null pointer:  if (!ZZ_NO_NULO(stream)) return -1;
#define ZZ_COMPRUEBA(cond) (::zuzive::detail::comprueba(static_cast<bool>(cond), #cond, ZUZIVE_MODULO, __LINE__))
// Pointer form: the text is "(p) != NULL".
#define ZZ_NO_NULO(p) (::zuzive::detail::comprueba((p) != NULL, "(" #p ") != NULL", ZUZIVE_MODULO, __LINE__))
// A check with a message of its own (wide condition text and message).
#define ZZ_COMPRUEBA_MSG_U(cond, texto_condicion, mensaje) \
  ((cond) ? true                                        \
          : (error_interno_msg_u((texto_condicion), ZUZIVE_MODULO, __LINE__, (mensaje), FALSO), false))

namespace zuzive::detail {

// The check behind ZZ_COMPRUEBA and ZZ_NO_NULO (a function, so that a check
// written as a plain statement leaves no unused value behind).
inline bool comprueba(bool cumple, const char *texto, const char *modulo, int linea) {
  if (__builtin_expect(!cumple, 0)) error_interno(texto, modulo, linea, 0);
  return cumple;
}

// An 8-bit text argument of a twin, converted to a wide text for the call
// of the wide form and released with the twin's module tag and line when
// the full expression ends. A null text stays null.
class Ancho {
 public:
  Ancho(const char *texto, const char *modulo, int linea) noexcept
      : w_(texto ? unicode_convierte_ANSI_a_UNICODE(texto) : nullptr), modulo_(modulo), linea_(linea) {}
  ~Ancho() {
    if (w_) widestr_nousar_destruye(&w_, modulo_, linea_);
  }
  Ancho(const Ancho &) = delete;
  Ancho &operator=(const Ancho &) = delete;
  operator const char16_t *() const noexcept { return w_; }
  operator char16_t *() const noexcept { return w_; }

 private:
  char16_t *w_;
  const char *modulo_;
  int linea_;
};

// A text or block the code owns, released on every way out: a call in
// between that throws leaves nothing behind (an application's report sink is
// C++ code and may throw, from the report of a failed allocation as well).
// Libera is the release that the block's maker names, given the owner's
// module tag and line as Ancho's release is. A null block stays null. (A
// release that reports, of a block that is not the library's, to a sink
// that throws ends the process, as a throw from any destructor does.)
template <class T, void (*Libera)(T **, const char *, int)>
class Propio {
 public:
  Propio(T *p, const char *modulo, int linea) noexcept : p_(p), modulo_(modulo), linea_(linea) {}
  Propio(Propio &&o) noexcept : p_(o.suelta()), modulo_(o.modulo_), linea_(o.linea_) {}
  Propio(const Propio &) = delete;
  Propio &operator=(const Propio &) = delete;
  ~Propio() { libera(); }
  operator T *() const noexcept { return p_; }
  T *get() const noexcept { return p_; }
  T *operator->() const noexcept { return p_; }
  // For a call that takes the block over and leaves the variable null, or
  // leaves it as it was when it refuses the block: what is still here is
  // released with the owner.
  T **direccion() noexcept { return &p_; }
  // Hands the block over; the caller releases it from then on.
  T *suelta() noexcept {
    T *p = p_;
    p_ = nullptr;
    return p;
  }
  // Releases the block now, as before a call that does not come back.
  void libera() {
    if (p_) Libera(&p_, modulo_, linea_);
  }
  // Releases what it held and takes p.
  void pon(T *p) {
    libera();
    p_ = p;
  }

 private:
  T *p_;
  const char *modulo_;
  int linea_;
};

// The releases of tracked blocks, in the form Propio takes.
inline void libera_texto(char **texto, const char *modulo, int linea) {
  dudaved_nousar_free_pp(reinterpret_cast<void **>(texto), 1, modulo, linea);
}
template <class T>
inline void libera_bloque(T **bloque, const char *modulo, int linea) {
  dudaved_nousar_free_pp(reinterpret_cast<void **>(bloque), sizeof(T), modulo, linea);
}

using AnchoPropio = Propio<char16_t, widestr_nousar_destruye>;  // a wide text
using TextoPropio = Propio<char, libera_texto>;                 // an 8-bit text
template <class T>
using BloquePropio = Propio<T, libera_bloque<T>>;  // a tracked block of T

template <class T>
BloquePropio<T> bloque_propio(T *bloque, const char *modulo, int linea) noexcept {
  return BloquePropio<T>(bloque, modulo, linea);
}

// Reports an exception that reached the C boundary.
void informa_excepcion(const char *modulo, int linea, const char *que) noexcept;

template <class R, class F>
inline R frontera(R neutral, const char *modulo, int linea, F &&f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    informa_excepcion(modulo, linea, "std::bad_alloc");
  } catch (const std::exception &e) {
    informa_excepcion(modulo, linea, e.what());
  } catch (...) {
    informa_excepcion(modulo, linea, nullptr);
  }
  return neutral;
}

template <class F>
inline void frontera_void(const char *modulo, int linea, F &&f) noexcept {
  try {
    f();
  } catch (const std::bad_alloc &) {
    informa_excepcion(modulo, linea, "std::bad_alloc");
  } catch (const std::exception &e) {
    informa_excepcion(modulo, linea, e.what());
  } catch (...) {
    informa_excepcion(modulo, linea, nullptr);
  }
}

}  // namespace zuzive::detail

// Wide form of an 8-bit text argument of a twin (see Ancho).
#define ZZ_ANCHO(texto) (::zuzive::detail::Ancho((texto), ZUZIVE_MODULO, __LINE__))
// Owners of a new wide text, 8-bit text or tracked block (see Propio):
//   auto nombre = ZZ_ANCHO_PROPIO(widestr_copia(n));
#define ZZ_ANCHO_PROPIO(p) (::zuzive::detail::AnchoPropio((p), ZUZIVE_MODULO, __LINE__))
#define ZZ_TEXTO_PROPIO(p) (::zuzive::detail::TextoPropio((p), ZUZIVE_MODULO, __LINE__))
#define ZZ_BLOQUE_PROPIO(p) (::zuzive::detail::bloque_propio((p), ZUZIVE_MODULO, __LINE__))
// The guard at the C boundary: ZZ_FRONTERA(neutral, { ...body... }); the body
// returns the neutral result's type, which is also what an exception gives.
#define ZZ_FRONTERA(neutral, ...)                                   \
  ::zuzive::detail::frontera((neutral), ZUZIVE_MODULO, __LINE__,  \
                             [&]() -> std::decay_t<decltype(neutral)> __VA_ARGS__)
#define ZZ_FRONTERA_VOID(...) ::zuzive::detail::frontera_void(ZUZIVE_MODULO, __LINE__, [&]() __VA_ARGS__)

#endif
