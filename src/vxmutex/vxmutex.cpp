// Named mutexes: the record around a kernel mutex with its count of entries
// not yet left, the reports of failed kernel calls and the "SAFE_MUTEX"
// policy for a failed wait.
#define ZUZIVE_MODULO ZZ_MODULO_VXMUTEX
#include "vxmutex.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "atexit.h"
#include "comun/marco.h"
#include "informes_plataforma.h"
#include "vezurev.h"
#include "videruzorado.h"
#include "vxmutex/vxmutex_interno.h"
#include "base_windows.h"
#include "winmutex.h"

namespace {

// The policy is read once, at the first failed wait. Two threads that read
// it together compute the same value, so no lock is needed.
std::atomic<bool> s_politica_leida{false};
std::atomic<int32_t> s_politica{0};

int32_t i_politica_safe_mutex() {
  if (s_politica_leida.load(std::memory_order_acquire)) return s_politica.load(std::memory_order_relaxed);
  int32_t p = 0;
  if (const char *v = vxstdc_getenv("SAFE_MUTEX")) {
    double d = std::trunc(vxstdc_atof(v));
    // Out-of-range values saturate instead of being undefined.
    if (d >= 2147483647.0)
      p = INT32_MAX;
    else if (d <= -2147483648.0)
      p = INT32_MIN;
    else if (d == d)
      p = static_cast<int32_t>(d);
  }
  s_politica.store(p, std::memory_order_relaxed);
  s_politica_leida.store(true, std::memory_order_release);
  return p;
}

// A failed kernel call; 288 (the thread does not hold the mutex) is not one
// to report.
void i_informa_fallo(uint32_t codigo, const char16_t *operacion, const char16_t *nombre, int linea) {
  if (codigo == ERROR_NOT_OWNER) return;
  char16_t *m = copiaforu_nousar_formatea(u"Error (%s): %s %lu", nombre ? nombre : u"", operacion,
                                          static_cast<unsigned long>(codigo));
  error_interno_liberando_mensaje_u(&m, ZUZIVE_MODULO, linea, 0);
}

// The record check; the callers go on, never through a null record.
void i_comprueba(const vxmutex_t *vxmutex) {
  if (ZZ_NO_NULO(vxmutex)) ZZ_NO_NULO(vxmutex->mutex);
}

void *i_crea_objeto(const char16_t *id_mutex, bool entre_aplicaciones) {
  ZZ_NO_NULO(id_mutex);
  uint32_t error = 0;
  void *mutex = winmutex_crea(id_mutex, entre_aplicaciones ? CIERTO : FALSO, &error);
  if (!mutex) {
    // A mutex between applications lives in the private directory, which
    // may be why it could not be had: that is said first.
    if (entre_aplicaciones) zuzive::detail::informa_directorio_privado();
    i_informa_fallo(error, u"crea", id_mutex, __LINE__);
    return nullptr;
  }
  if (!entre_aplicaciones && !vxstdc_getenv("SAFE_MUTEX") && error == ERROR_ALREADY_EXISTS) {
    // A report that throws leaves no handle behind: nobody would have it.
    try {
      auto m = ZZ_ANCHO_PROPIO(
          copiaforu_nousar_formatea(u"id: %s, error: %lu", id_mutex, static_cast<unsigned long>(error)));
      error_interno_msg_u(u"last_error != ERROR_ALREADY_EXISTS", ZUZIVE_MODULO, __LINE__, m, FALSO);
    } catch (...) {
      winmutex_destruye(mutex, &error);
      throw;
    }
  }
  return mutex;
}

// Takes the handle over: the caller's variable is left null.
vxmutex_t *i_crea_registro(void **mutex, const char16_t *nombre, int32_t contador) {
  if (ZZ_NO_NULO(mutex)) ZZ_NO_NULO(*mutex);
  auto *vxmutex = static_cast<vxmutex_t *>(dudaved_malloc(sizeof(vxmutex_t)));
  vxmutex->mutex = mutex ? *mutex : nullptr;
  if (mutex) *mutex = nullptr;
  vxmutex->nombre = widestr_copia(nombre);
  vxmutex->contador_entradas_a_mutex_sin_salida = contador;
  i_comprueba(vxmutex);
  return vxmutex;
}

// Records left alive at exit for the threads still running; never
// destroyed, so that they stay reachable to the end.
void i_conserva(vxmutex_t *vxmutex) {
  static auto *m = new std::mutex;
  static auto *v = new std::vector<vxmutex_t *>;
  std::lock_guard<std::mutex> g(*m);
  v->push_back(vxmutex);
}

void i_destruye(vxmutex_t **vxmutex, bool comprobar_cuenta) {
  if (!ZZ_NO_NULO(vxmutex)) return;
  i_comprueba(*vxmutex);
  if (!*vxmutex) return;
  if (atexit_saliendo() && winmutex_hay_otros_hilos()) {
    // The process is ending under threads that may still be entering or
    // leaving through this record (a static address, the library mutex):
    // it stays as it is, pointer included, and ends with the process. Its
    // count is theirs to change meanwhile, so it is not judged either.
    i_conserva(*vxmutex);
    return;
  }
  if (comprobar_cuenta) ZZ_COMPRUEBA((*vxmutex)->contador_entradas_a_mutex_sin_salida == 0);
  uint32_t error = 0;
  if (!winmutex_destruye((*vxmutex)->mutex, &error)) i_informa_fallo(error, u"destruye", u"", __LINE__);
  widestr_destruye(&(*vxmutex)->nombre);
  dudaved_free_pp(vxmutex, sizeof(vxmutex_t));
}

void i_destruye_al_salir(void *parametro) {
  auto **vxmutex = reinterpret_cast<vxmutex_t **>(static_cast<uint64_t *>(parametro)[0]);
  vxmutex_destruye(vxmutex);
}

// Guards the first creation of vxmutex_entra_creando_...; never destroyed,
// since exit callbacks may still run after static destructors.
std::mutex &i_mutex_creacion() {
  static auto *m = new std::mutex;
  return *m;
}

// vxmutex_entra past its common case: a null record, or a wait that did
// not end in the mutex held at once (r, the kernel mutex's answer: a holder
// that ended, a null or dropped handle, a failure).
[[gnu::noinline, gnu::cold]] void i_entra_no_comun(vxmutex_t *vxmutex, int r) {
  ZZ_FRONTERA_VOID({
    i_comprueba(vxmutex);
    if (!vxmutex) return;
    uint32_t error = 0;
    if (!winmutex_entra_termina(vxmutex->mutex, r, &error)) {
      // (A fork child's first wait opens a mutex between applications again.)
      zuzive::detail::informa_directorio_privado();
      switch (i_politica_safe_mutex()) {
        case 1:
          vxassert_nousar_guarda_error_u(u"SAFE_MUTEX", ZUZIVE_MODULO, __LINE__, vxmutex->nombre);
          vxstdc_exit(-13);
        case 2:
          vxassert_nousar_guarda_error_u(u"SAFE_MUTEX", ZUZIVE_MODULO, __LINE__, vxmutex->nombre);
          break;
        default:
          i_informa_fallo(error, u"entra", vxmutex->nombre, __LINE__);
          break;
      }
    }
    // Counted also after a failed wait that let the caller go on.
    ++vxmutex->contador_entradas_a_mutex_sin_salida;
  });
}

[[gnu::noinline, gnu::cold]] void i_sal_no_comun(vxmutex_t *vxmutex) {
  ZZ_FRONTERA_VOID({
    i_comprueba(vxmutex);
    if (!vxmutex) return;
    --vxmutex->contador_entradas_a_mutex_sin_salida;
    uint32_t error = 0;
    if (!winmutex_sal(vxmutex->mutex, &error)) i_informa_fallo(error, u"sale", vxmutex->nombre, __LINE__);
  });
}

}  // namespace

void i_vxmutex_olvida_politica() {
  s_politica_leida.store(false, std::memory_order_release);
  s_politica.store(0, std::memory_order_relaxed);
}

extern "C" {

ZUZIVE_API vxmutex_t *vxmutex_crea_u(const char16_t *nombre) {
  return ZZ_FRONTERA(static_cast<vxmutex_t *>(nullptr), {
    // Without a name there is no object to create or share.
    if (!ZZ_NO_NULO(nombre)) return static_cast<vxmutex_t *>(nullptr);
    char16_t buffer[WINMUTEX_LONGITUD_ID];
    winmutex_id_mutex_con_nombre_ejecutable(nombre, buffer);
    auto id_mutex = ZZ_ANCHO_PROPIO(widestr_copia(buffer));
    void *mutex = i_crea_objeto(id_mutex, false);
    return i_crea_registro(&mutex, id_mutex, 0);
  });
}

ZUZIVE_API vxmutex_t *vxmutex_crea(const char *nombre) {
  return ZZ_FRONTERA(static_cast<vxmutex_t *>(nullptr), { return vxmutex_crea_u(ZZ_ANCHO(nombre)); });
}

ZUZIVE_API vxmutex_t *vxmutex_crea_entre_aplicaciones_u(const char16_t *nombre) {
  return ZZ_FRONTERA(static_cast<vxmutex_t *>(nullptr), {
    if (!ZZ_NO_NULO(nombre)) return static_cast<vxmutex_t *>(nullptr);
    void *mutex = i_crea_objeto(nombre, true);
    return i_crea_registro(&mutex, nombre, 0);
  });
}

ZUZIVE_API vxmutex_t *vxmutex_crea_entre_aplicaciones(const char *nombre) {
  return ZZ_FRONTERA(static_cast<vxmutex_t *>(nullptr),
                     { return vxmutex_crea_entre_aplicaciones_u(ZZ_ANCHO(nombre)); });
}

ZUZIVE_API void vxmutex_entra(vxmutex_t *vxmutex) {
  // The common case first, with nothing stored ahead of the kernel mutex's
  // atomic instruction; a failed wait leaves its code as the last error.
  int r = -1;  // (a null record: the slow half reports it)
  if (__builtin_expect(vxmutex != nullptr, 1) &&
      __builtin_expect((r = winmutex_entra_rapido(vxmutex->mutex)) == 0, 1)) {
    ++vxmutex->contador_entradas_a_mutex_sin_salida;
    return;
  }
  i_entra_no_comun(vxmutex, r);
}

ZUZIVE_API int16_t vxmutex_se_entra(vxmutex_t *vxmutex) {
  return ZZ_FRONTERA(FALSO, {
    i_comprueba(vxmutex);
    if (!vxmutex) return FALSO;
    uint32_t error = 0;
    if (!winmutex_entra(vxmutex->mutex, &error)) {
      zuzive::detail::informa_directorio_privado();
      return FALSO;
    }
    ++vxmutex->contador_entradas_a_mutex_sin_salida;
    return CIERTO;
  });
}

ZUZIVE_API void vxmutex_sal(vxmutex_t *vxmutex) {
  // Held by this thread, the release cannot fail and its answer is not
  // needed: the kernel mutex's release ends the call. The count is lowered
  // first: once released, another thread may enter through this record.
  if (__builtin_expect(vxmutex != nullptr, 1)) {
    if (winmutex_propio_t m = winmutex_propio(vxmutex->mutex); __builtin_expect(m != nullptr, 1)) {
      --vxmutex->contador_entradas_a_mutex_sin_salida;
      winmutex_suelta(m);
      return;
    }
  }
  i_sal_no_comun(vxmutex);
}

ZUZIVE_API void vxmutex_destruye(vxmutex_t **vxmutex) {
  ZZ_FRONTERA_VOID({ i_destruye(vxmutex, true); });
}

ZUZIVE_API void vxmutex_destruye_saliendo(vxmutex_t **vxmutex) {
  ZZ_FRONTERA_VOID({ i_destruye(vxmutex, false); });
}

ZUZIVE_API void vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(vxmutex_t **vxmutex,
                                                                        const char16_t *nombre) {
  ZZ_FRONTERA_VOID({
    if (!ZZ_NO_NULO(vxmutex)) return;
    std::atomic_ref<vxmutex_t *> registro(*vxmutex);
    if (!registro.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> g(i_mutex_creacion());
      if (!registro.load(std::memory_order_relaxed)) {
        vxmutex_t *nuevo = vxmutex_crea_entre_aplicaciones_u(nombre);
        void *parametro = dudaved_parametro(1, static_cast<int>(sizeof(vxmutex_t **)), vxmutex);
        nousar_atexit_anade(i_destruye_al_salir, parametro, ZUZIVE_MODULO, __LINE__);
        registro.store(nuevo, std::memory_order_release);
      }
    }
    vxmutex_entra(registro.load(std::memory_order_acquire));
  });
}

}  // extern "C"
