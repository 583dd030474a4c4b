// The spin mutex between processes: a handle on the global segment that
// holds the shared record, and entering, leaving and destroying on it.
#define ZUZIVE_MODULO ZZ_MODULO_SAFEMUTEX
#include "safemutex.h"

#include "comun/marco.h"
#include "safemutex/registro.h"
#include "vezurev.h"
#include "vxcompartida.h"
#include "base_windows.h"

// Pairs a shared memory segment with a pointer to the lock record inside it, so that processes
// using the same name can exclude one another. A handle comes from creating the segment or
// connecting to it; both paths end in i_nuevo. Entering polls the record's marks until it holds
// them, then notes the holder's number; leaving checks that number and gives the marks back. Each
// entry needs a matching exit with the same number, and destroying comes last.
struct safemutex_t {
  vxcompartida_t *segmento;
  void *shared_safemutex;
};

namespace zuzive::detail {
namespace {

constexpr const char16_t *k_tipo = u"i_shared_safemutex_t";
constexpr uint32_t k_pausa_ms = 50;

// The handle takes over the segment; registro points into it, so it is never released separately
// and is valid only while the segment lives.
safemutex_t *i_nuevo(vxcompartida_t *segmento, void *registro) {
  auto *s = static_cast<safemutex_t *>(dudaved_malloc(sizeof(safemutex_t)));
  s->segmento = segmento;
  s->shared_safemutex = registro;
  return s;
}

safemutex_t *i_crea_global(const char16_t *nombre) {
  if (!ZZ_NO_NULO(nombre)) return nullptr;
  vxcompartida_t *segmento =
      vxcompartida_nousar_crea_memoria_global(k_tipo, nombre, static_cast<uint32_t>(k_tam_registro_safemutex));
  // The segment's creation has said why; a lock without its record would
  // be no lock at all.
  if (!segmento) return nullptr;
  void *registro = vxcompartida_nousar_puntero_a_memoria_compartida(segmento);
  if (!registro) {
    vxcompartida_nousar_destruye(&segmento);
    return nullptr;
  }
  return i_nuevo(segmento, registro);
}

// The output is nulled before the name is checked, so every later failure leaves the caller with a
// null handle beside FALSO.
zuzive_bool i_conecta_a_global(const char16_t *nombre, safemutex_t **safemutex) {
  if (!ZZ_NO_NULO(safemutex)) return FALSO;
  *safemutex = nullptr;
  if (!ZZ_NO_NULO(nombre)) return FALSO;
  vxcompartida_t *segmento =
      vxcompartida_nousar_conecta_a_memoria(k_tipo, nombre, static_cast<uint32_t>(k_tam_registro_safemutex));
  if (!segmento) return FALSO;
  void *registro = vxcompartida_nousar_puntero_a_memoria_compartida(segmento);
  if (!registro) {
    vxcompartida_nousar_destruye(&segmento);
    return FALSO;
  }
  *safemutex = i_nuevo(segmento, registro);
  return CIERTO;
}

// Waits without a time limit and is not re-entrant: a holder that enters again finds mark 0
// already set and keeps sleeping 50 ms between attempts.
void i_entra(safemutex_t *safemutex, uint32_t id_proceso) {
  if (!ZZ_NO_NULO(safemutex)) return;
  RegistroSafemutex r(safemutex->shared_safemutex);
  while (!r.intenta_marcas()) zz_duerme_ms(k_pausa_ms);
  // Only the entrant that set all twenty marks gets here, so bloqueo can
  // only be set by someone who wrote the record without them.
  if (r.bloqueo() != FALSO) error_interno("safemutex->shared_safemutex->bloqueo == FALSO", ZUZIVE_MODULO, __LINE__, 0);
  r.pon_bloqueo(CIERTO);
  r.pon_id_proceso_activo(id_proceso);
}

void i_sal(safemutex_t *safemutex, uint32_t id_proceso) {
  if (!ZZ_NO_NULO(safemutex)) return;
  RegistroSafemutex r(safemutex->shared_safemutex);
  if (r.bloqueo() != CIERTO) error_interno("safemutex->shared_safemutex->bloqueo == CIERTO", ZUZIVE_MODULO, __LINE__, 0);
  if (r.id_proceso_activo() != id_proceso)
    error_interno("safemutex->shared_safemutex->id_proceso_activo == id_proceso", ZUZIVE_MODULO, __LINE__, 0);
  // Both fields are reset while the marks are still held; after suelta_marcas another entrant may
  // already be writing its own values, which a late reset would overwrite.
  r.pon_bloqueo(FALSO);
  r.pon_id_proceso_activo(0);
  r.suelta_marcas();
}

void i_destruye(safemutex_t **safemutex) {
  if (!ZZ_NO_NULO(safemutex)) return;
  if (!ZZ_NO_NULO(*safemutex)) return;
  // The segment goes first because its pointer is stored in the handle freed next. No marks are
  // cleared here, so a holder must leave beforehand.
  vxcompartida_nousar_destruye(&(*safemutex)->segmento);
  dudaved_free_pp(safemutex, sizeof(safemutex_t));
}

}  // namespace
}  // namespace zuzive::detail

using namespace zuzive::detail;

ZUZIVE_API safemutex_t *safemutex_crea_global(const char16_t *nombre) {
  return ZZ_FRONTERA(static_cast<safemutex_t *>(nullptr), { return i_crea_global(nombre); });
}

ZUZIVE_API zuzive_bool safemutex_conecta_a_global(const char16_t *nombre, safemutex_t **safemutex) {
  return ZZ_FRONTERA(FALSO, { return i_conecta_a_global(nombre, safemutex); });
}

ZUZIVE_API void safemutex_entra(safemutex_t *safemutex, uint32_t id_proceso) {
  ZZ_FRONTERA_VOID({ i_entra(safemutex, id_proceso); });
}

ZUZIVE_API void safemutex_sal(safemutex_t *safemutex, uint32_t id_proceso) {
  ZZ_FRONTERA_VOID({ i_sal(safemutex, id_proceso); });
}

ZUZIVE_API void safemutex_destruye(safemutex_t **safemutex) {
  ZZ_FRONTERA_VOID({ i_destruye(safemutex); });
}
