// Claims of running instances on named resources: the object name is the
// identifier upper-cased with backslashes as underscores; one retry after
// the caller's pause; the probe gives the claim up at once.
#define ZUZIVE_MODULO ZZ_MODULO_MULTIINST
#include "multiinst.h"

#include "comun/marco.h"
#include "dorudar.h"
#include "informes_plataforma.h"
#include "instancia.h"
#include "multiinst/multiinst_interno.h"
#include "base_windows.h"

namespace plat = zuzive::plataforma;

namespace zuzive::detail {

char16_t *i_nombre_de_recurso(const char16_t *id_recurso) {
  char16_t *nombre = widestr_copia(id_recurso);
  widestr_nousar_convertir_a_mayusculas(nombre, ZUZIVE_MODULO, __LINE__);
  const uint32_t n = widestr_longitud(nombre);
  for (uint32_t i = 0; i < n; ++i)
    if (nombre[i] == u'\\') nombre[i] = u'_';
  return nombre;
}

namespace {

plat::reclamacion *i_intenta(const std::string &nombre) {
  SetLastError(ERROR_SUCCESS);
  plat::reclamacion *r = plat::reclama_instancia(nombre);
  // The private directory that holds the claims may be why there is none.
  if (!r) informa_directorio_privado();
  return r;
}

// A claim that could not be made is no answer about the resource: saying
// only FALSO would pass it off as held by another instance (a private
// directory squatted by another user would keep every instance out without
// a word). The last error stays the failure's.
void i_informa_fallo(const char16_t *nombre, int linea) {
  const uint32_t codigo = GetLastError();
  char16_t *m = copiaforu_nousar_formatea(u"Error (%s): reclama %lu", nombre, static_cast<unsigned long>(codigo));
  error_interno_liberando_mensaje_u(&m, ZUZIVE_MODULO, linea, 0);
  SetLastError(codigo);
}

// Only a resource held by someone else is worth the second attempt; any
// other failure would fail again, and is reported.
plat::reclamacion *i_toma(const char16_t *id_recurso, uint16_t espera_ms) {
  auto nombre = ZZ_ANCHO_PROPIO(i_nombre_de_recurso(id_recurso));
  const std::string nombre_utf8 = a_utf8(nombre);
  plat::reclamacion *r = i_intenta(nombre_utf8);
  if (!r && GetLastError() == ERROR_ALREADY_EXISTS) {
    zz_duerme_ms(espera_ms);
    r = i_intenta(nombre_utf8);
  }
  if (!r && GetLastError() != ERROR_ALREADY_EXISTS) i_informa_fallo(nombre, __LINE__);
  return r;
}

// The probe: the same answer and the same second look as a claim, without
// making the claim's file when there is none.
bool i_sondea(const char16_t *id_recurso, uint16_t espera_ms) {
  auto nombre = ZZ_ANCHO_PROPIO(i_nombre_de_recurso(id_recurso));
  const std::string nombre_utf8 = a_utf8(nombre);
  SetLastError(ERROR_SUCCESS);
  int r = plat::sondea_instancia(nombre_utf8);
  if (r < 0) informa_directorio_privado();
  if (r == 0) {
    zz_duerme_ms(espera_ms);
    SetLastError(ERROR_SUCCESS);
    r = plat::sondea_instancia(nombre_utf8);
    if (r < 0) informa_directorio_privado();
  }
  if (r < 0) i_informa_fallo(nombre, __LINE__);
  return r == 1;
}

}  // namespace
}  // namespace zuzive::detail

using namespace zuzive::detail;

ZUZIVE_API void multiinst_iniciar_acceso_recurso_si_es_posible(const char16_t *id_recurso, uint16_t espera_ms,
                                                               zuzive_bool *es_posible_acceso_recurso,
                                                               multiinst_recurso **mutex_recurso) {
  ZZ_FRONTERA_VOID({
    const bool con_respuesta = ZZ_NO_NULO(es_posible_acceso_recurso);
    const bool con_recurso = ZZ_NO_NULO(mutex_recurso);
    if (!con_respuesta || !con_recurso) return;
    *es_posible_acceso_recurso = FALSO;
    *mutex_recurso = nullptr;
    if (!ZZ_NO_NULO(id_recurso)) return;
    plat::reclamacion *r = i_toma(id_recurso, espera_ms);
    *mutex_recurso = reinterpret_cast<multiinst_recurso *>(r);
    *es_posible_acceso_recurso = r ? CIERTO : FALSO;
  });
}

ZUZIVE_API zuzive_bool multiinst_es_posible_acceso_recurso(const char16_t *id_recurso, uint16_t espera_ms) {
  return ZZ_FRONTERA(FALSO, {
    if (!ZZ_NO_NULO(id_recurso)) return FALSO;
    return i_sondea(id_recurso, espera_ms) ? CIERTO : FALSO;
  });
}

ZUZIVE_API void multiinst_finalizar_acceso_recurso(multiinst_recurso **mutex_recurso) {
  ZZ_FRONTERA_VOID({
    if (!ZZ_NO_NULO(mutex_recurso)) return;
    if (!ZZ_NO_NULO(*mutex_recurso)) return;
    plat::suelta_instancia(reinterpret_cast<plat::reclamacion *>(*mutex_recurso));
    *mutex_recurso = nullptr;
  });
}

ZUZIVE_API const char16_t *multiinst_id_recurso_planos_composic(void) { return u"multiinst_planos_composic"; }
