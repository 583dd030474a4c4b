// What the backend's own code needs of the layer above's part in the
// process's end (plataforma.h: pon_registro_salida, marca_salida) and of the
// reports of the private directory. Only the backend includes it.
#ifndef ZZ_POSIX_PLATAFORMA_INTERNO_H
#define ZZ_POSIX_PLATAFORMA_INTERNO_H

#include "backend_comun.h"
#include "plataforma.h"

namespace zuzive::plataforma {

// Drops what a refusal of the private directory left the calling thread
// (toma_fallo_directorio), at the start of an operation that may or may not
// ask for the directory: a failure of its own is then never taken for one
// of the directory's left by an earlier call.
void olvida_fallo_directorio();

}  // namespace zuzive::plataforma

#endif
