// Named shared memory segments: the names of the three scopes, creation
// that opens an existing segment and keeps its contents, connection by
// scope in turn, and the handle with this process's view.
#define ZUZIVE_MODULO ZZ_MODULO_VXCOMPARTIDA
#include "vxcompartida.h"

#include "comun/marco.h"
#include "informes_plataforma.h"
#include "plataforma.h"
#include "segmento.h"
#include "vezurev.h"
#include "base_windows.h"

namespace plat = zuzive::plataforma;

struct vxcompartida_t {
  plat::segmento *hMap;
  void *vista;
};

namespace zuzive::detail {
namespace {

enum class Ambito { simple, global, local };

// Instance name first, type name second.
char16_t *i_nombre(Ambito a, const char16_t *nombre_tipo, const char16_t *nombre_instancia) {
  switch (a) {
    case Ambito::global: return copiaforu_nousar_formatea(u"Global\\%s_%s_ZAZOSharedMem", nombre_instancia, nombre_tipo);
    case Ambito::local: return copiaforu_nousar_formatea(u"Local\\%s_%s_ZAZOSharedMem", nombre_instancia, nombre_tipo);
    case Ambito::simple: break;
  }
  return copiaforu_nousar_formatea(u"%s_%s_ZAZOSharedMem", nombre_instancia, nombre_tipo);
}

void i_informa_codigo(const char16_t *formato, uint32_t codigo, int linea) {
  char16_t *texto = copiaforu_nousar_formatea(formato, static_cast<unsigned long>(codigo));
  error_interno_liberando_mensaje_u(&texto, ZUZIVE_MODULO, linea, 0);
}

vxcompartida_t *i_nuevo(plat::segmento *hMap, void *vista) {
  auto *v = static_cast<vxcompartida_t *>(dudaved_malloc(sizeof(vxcompartida_t)));
  v->hMap = hMap;
  v->vista = vista;
  return v;
}

vxcompartida_t *i_crea(Ambito a, const char16_t *nombre_tipo, const char16_t *nombre_instancia, uint32_t tamanyo) {
  const bool con_tipo = ZZ_NO_NULO(nombre_tipo);
  const bool con_instancia = ZZ_NO_NULO(nombre_instancia);
  if (!con_tipo || !con_instancia) return nullptr;
  // What keeps a segment to its user is the private directory (mode 0700)
  // that holds it; without it nothing can be created, and the creation below
  // says so as well.
  if (plat::directorio_privado(false) < 0) error_interno("no_hay_error", ZUZIVE_MODULO, __LINE__, 0);
  auto nombre = ZZ_ANCHO_PROPIO(i_nombre(a, nombre_tipo, nombre_instancia));
  plat::segmento *hMap = nullptr;
  const plat::creacion_segmento r = plat::crea_segmento(a_utf8(nombre), tamanyo, &hMap);
  if (!hMap) informa_directorio_privado();
  const uint32_t codigo = GetLastError();
  if (r == plat::creacion_segmento::fallo_existia)
    i_informa_codigo(u"2_ (%lu)", codigo, __LINE__);
  else if (r == plat::creacion_segmento::fallo)
    i_informa_codigo(u"1_ (%lu)", codigo, __LINE__);
  if (hMap == nullptr) {
    error_interno("hMap != NULL", ZUZIVE_MODULO, __LINE__, 0);
    return nullptr;
  }
  void *vista = plat::vista_segmento(hMap, tamanyo);
  if (vista == nullptr) {
    // A handle without its view would send the caller through null.
    plat::cierra_segmento(hMap);
    return nullptr;
  }
  return i_nuevo(hMap, vista);
}

vxcompartida_t *i_conecta(const char16_t *nombre_tipo, const char16_t *nombre_instancia, uint32_t tamanyo) {
  const bool con_tipo = ZZ_NO_NULO(nombre_tipo);
  const bool con_instancia = ZZ_NO_NULO(nombre_instancia);
  if (!con_tipo || !con_instancia) return nullptr;
  // A directory that cannot be used is a failure, said once, not a segment
  // missing from each scope in turn.
  if (directorio_privado_informado() < 0) return nullptr;
  plat::segmento *hMap = nullptr;
  for (Ambito a : {Ambito::local, Ambito::global, Ambito::simple}) {
    hMap = plat::abre_segmento(a_utf8(ZZ_ANCHO_PROPIO(i_nombre(a, nombre_tipo, nombre_instancia))));
    if (!hMap) informa_directorio_privado();
    if (hMap) break;
  }
  if (!hMap) return nullptr;
  // A segment shorter than asked for is connected without a view.
  return i_nuevo(hMap, plat::vista_segmento(hMap, tamanyo));
}

}  // namespace
}  // namespace zuzive::detail

using namespace zuzive::detail;

ZUZIVE_API vxcompartida_t *vxcompartida_nousar_crea_memoria_compartida(const char16_t *nombre_tipo,
                                                                       const char16_t *nombre_instancia,
                                                                       uint32_t tamanyo) {
  return ZZ_FRONTERA(static_cast<vxcompartida_t *>(nullptr),
                     { return i_crea(Ambito::simple, nombre_tipo, nombre_instancia, tamanyo); });
}

ZUZIVE_API vxcompartida_t *vxcompartida_nousar_crea_memoria_global(const char16_t *nombre_tipo,
                                                                   const char16_t *nombre_instancia,
                                                                   uint32_t tamanyo) {
  return ZZ_FRONTERA(static_cast<vxcompartida_t *>(nullptr),
                     { return i_crea(Ambito::global, nombre_tipo, nombre_instancia, tamanyo); });
}

ZUZIVE_API vxcompartida_t *vxcompartida_nousar_crea_memoria_local(const char16_t *nombre_tipo,
                                                                  const char16_t *nombre_instancia,
                                                                  uint32_t tamanyo) {
  return ZZ_FRONTERA(static_cast<vxcompartida_t *>(nullptr),
                     { return i_crea(Ambito::local, nombre_tipo, nombre_instancia, tamanyo); });
}

ZUZIVE_API vxcompartida_t *vxcompartida_nousar_conecta_a_memoria(const char16_t *nombre_tipo,
                                                                 const char16_t *nombre_instancia,
                                                                 uint32_t tamanyo) {
  return ZZ_FRONTERA(static_cast<vxcompartida_t *>(nullptr),
                     { return i_conecta(nombre_tipo, nombre_instancia, tamanyo); });
}

ZUZIVE_API void *vxcompartida_nousar_puntero_a_memoria_compartida(vxcompartida_t *vxcompartida) {
  return ZZ_FRONTERA(static_cast<void *>(nullptr), {
    if (!ZZ_NO_NULO(vxcompartida)) return static_cast<void *>(nullptr);
    return vxcompartida->vista;
  });
}

ZUZIVE_API void vxcompartida_nousar_destruye(vxcompartida_t **vxcompartida) {
  ZZ_FRONTERA_VOID({
    if (!ZZ_NO_NULO(vxcompartida)) return;
    if (!ZZ_NO_NULO(*vxcompartida)) return;
    // The view goes with the last reference of the process: unmapping and
    // closing are one step, and one report.
    const bool res = plat::cierra_segmento((*vxcompartida)->hMap);
    ZZ_COMPRUEBA(res != 0);
    dudaved_free_pp(vxcompartida, sizeof(vxcompartida_t));
  });
}
