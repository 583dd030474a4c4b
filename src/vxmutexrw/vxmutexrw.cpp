// The reader-writer lock: two intra-process named mutexes, the reader count
// and the flag that lets readers in, polled every millisecond.
#define ZUZIVE_MODULO ZZ_MODULO_VXMUTEXRW
#include "vxmutexrw.h"

#include <atomic>

#include "comun/marco.h"
#include "vezurev.h"
#include "vxmutex.h"
#include "base_windows.h"

struct vxmutexrw_t {
  vxmutex_t *mutex_lectura;
  vxmutex_t *mutex_escritura;
  // Changed only under mutex_lectura, read without it for the pre-checks.
  std::atomic<uint32_t> num_lectores;
  // Changed only by the writer under mutex_escritura; a reader that reads it
  // under mutex_lectura after the writer announced itself must see FALSO, so
  // both sides use sequentially consistent accesses.
  std::atomic<int16_t> lectura_permitida;
};

namespace zuzive::detail {
namespace {

constexpr uint32_t k_pausa_ms = 1;

// False only for a null record, which is never gone through.
bool i_comprueba(vxmutexrw_t *vxmutexrw) {
  if (!ZZ_NO_NULO(vxmutexrw)) return false;
  ZZ_NO_NULO(vxmutexrw->mutex_lectura);
  ZZ_NO_NULO(vxmutexrw->mutex_escritura);
  return true;
}

vxmutexrw_t *i_crea(const char *id_mutexrw) {
  if (!ZZ_NO_NULO(id_mutexrw)) return nullptr;
  auto id = ZZ_ANCHO_PROPIO(unicode_convierte_ANSI_a_UNICODE(id_mutexrw));
  auto id_escritor = ZZ_ANCHO_PROPIO(widestr_concatena(id, u"_WRITER"));
  vxmutex_t *lectura = vxmutex_crea_u(id);
  vxmutex_t *escritura = vxmutex_crea_u(id_escritor);
  auto *rw = static_cast<vxmutexrw_t *>(dudaved_malloc(sizeof(vxmutexrw_t)));
  rw->mutex_lectura = lectura;
  rw->mutex_escritura = escritura;
  new (&rw->num_lectores) std::atomic<uint32_t>(0);
  new (&rw->lectura_permitida) std::atomic<int16_t>(CIERTO);
  i_comprueba(rw);
  return rw;
}

void i_destruye(vxmutexrw_t **vxmutexrw) {
  if (!ZZ_NO_NULO(vxmutexrw) || !i_comprueba(*vxmutexrw)) return;
  vxmutex_destruye(&(*vxmutexrw)->mutex_lectura);
  vxmutex_destruye(&(*vxmutexrw)->mutex_escritura);
  dudaved_free_pp(vxmutexrw, sizeof(vxmutexrw_t));
}

void i_escritura_entra(vxmutexrw_t *rw) {
  vxmutex_entra(rw->mutex_escritura);
  rw->lectura_permitida.store(FALSO);
  for (;;) {
    if (rw->num_lectores.load(std::memory_order_relaxed) == 0) {
      vxmutex_entra(rw->mutex_lectura);
      // A reader that passed the flag before it fell is counted by now.
      if (rw->num_lectores.load(std::memory_order_relaxed) == 0) return;
      vxmutex_sal(rw->mutex_lectura);
    }
    zz_duerme_ms(k_pausa_ms);
  }
}

void i_escritura_sal(vxmutexrw_t *rw) {
  rw->lectura_permitida.store(CIERTO);
  vxmutex_sal(rw->mutex_lectura);
  vxmutex_sal(rw->mutex_escritura);
}

void i_lectura_entra(vxmutexrw_t *rw) {
  for (;;) {
    if (rw->lectura_permitida.load() == CIERTO) {
      vxmutex_entra(rw->mutex_lectura);
      const bool dentro = rw->lectura_permitida.load() == CIERTO;
      if (dentro) rw->num_lectores.store(rw->num_lectores.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      vxmutex_sal(rw->mutex_lectura);
      if (dentro) return;
    }
    zz_duerme_ms(k_pausa_ms);
  }
}

void i_lectura_sal(vxmutexrw_t *rw, uint32_t *contador) {
  vxmutex_entra(rw->mutex_lectura);
  const uint32_t n = rw->num_lectores.load(std::memory_order_relaxed);
  const bool lanza_assert = n == 0;
  if (!lanza_assert) rw->num_lectores.store(n - 1, std::memory_order_relaxed);
  if (contador) ++*contador;
  vxmutex_sal(rw->mutex_lectura);
  // Reported after leaving, so the report never runs under the lock.
  ZZ_COMPRUEBA(lanza_assert == FALSO);
}

}  // namespace
}  // namespace zuzive::detail

using namespace zuzive::detail;

ZUZIVE_API vxmutexrw_t *vxmutexrw_crea(const char *id_mutexrw) {
  return ZZ_FRONTERA(static_cast<vxmutexrw_t *>(nullptr), { return i_crea(id_mutexrw); });
}

ZUZIVE_API void vxmutexrw_destruye(vxmutexrw_t **vxmutexrw) {
  ZZ_FRONTERA_VOID({ i_destruye(vxmutexrw); });
}

ZUZIVE_API void vxmutexrw_escritura_entra(vxmutexrw_t *vxmutexrw) {
  ZZ_FRONTERA_VOID({
    if (i_comprueba(vxmutexrw)) i_escritura_entra(vxmutexrw);
  });
}

ZUZIVE_API void vxmutexrw_escritura_sal(vxmutexrw_t *vxmutexrw) {
  ZZ_FRONTERA_VOID({
    if (i_comprueba(vxmutexrw)) i_escritura_sal(vxmutexrw);
  });
}

ZUZIVE_API void vxmutexrw_lectura_entra(vxmutexrw_t *vxmutexrw) {
  ZZ_FRONTERA_VOID({
    if (i_comprueba(vxmutexrw)) i_lectura_entra(vxmutexrw);
  });
}

ZUZIVE_API void vxmutexrw_lectura_sal(vxmutexrw_t *vxmutexrw) {
  ZZ_FRONTERA_VOID({
    if (i_comprueba(vxmutexrw)) i_lectura_sal(vxmutexrw, nullptr);
  });
}

ZUZIVE_API void vxmutexrw_lectura_sal_con_contador_incrementar(vxmutexrw_t *vxmutexrw, uint32_t *contador) {
  ZZ_FRONTERA_VOID({
    if (i_comprueba(vxmutexrw)) i_lectura_sal(vxmutexrw, contador);
  });
}

ZUZIVE_API uint32_t vxmutexrw_dame_num_lectores(vxmutexrw_t *vxmutexrw) {
  return ZZ_FRONTERA(static_cast<uint32_t>(0), {
    if (!i_comprueba(vxmutexrw)) return static_cast<uint32_t>(0);
    return vxmutexrw->num_lectores.load(std::memory_order_relaxed);
  });
}
