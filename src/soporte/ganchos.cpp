// The application hooks: the report sink and the language slot.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include "comun/marco.h"
#include "idioma_interno.h"
#include "vxassert_interno.h"
#include "zuzive_soporte.h"

extern "C" {

ZUZIVE_API void zuzive_pon_sumidero(zuzive_sumidero sumidero, void *contexto) {
  zuzive::detail::pon_sumidero(sumidero, contexto);
}

ZUZIVE_API void zuzive_pon_idioma(int ranura) { zuzive::detail::idioma_pon_ranura(ranura); }

}  // extern "C"
