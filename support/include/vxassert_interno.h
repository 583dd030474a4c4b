// Internal side of the diagnostics library: the one function every report
// goes through, and the sink switch behind zuzive_pon_sumidero.
#ifndef ZZ_VXASSERT_INTERNO_H
#define ZZ_VXASSERT_INTERNO_H

#include "zuzive_soporte.h"

namespace zuzive::detail {
// Hands one report to the sink. Keeps the calling thread's last error and errno.
void informa(zuzive_tipo_informe tipo, const char *condicion, const char *modulo, int linea,
             const char *mensaje, unsigned segundos, int codigo);
void pon_sumidero(zuzive_sumidero f, void *ctx);
}  // namespace zuzive::detail

#endif
