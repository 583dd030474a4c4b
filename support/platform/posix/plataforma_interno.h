// What the backend's own code needs of the layer above's part in the
// process's end (plataforma.h: pon_registro_salida, marca_salida) and of the
// reports of the private directory. Only the backend includes it.
#ifndef ZZ_POSIX_PLATAFORMA_INTERNO_H
#define ZZ_POSIX_PLATAFORMA_INTERNO_H

#include "plataforma.h"

namespace zuzive::plataforma {

// Registers a step to run among the library's exit callbacks, through the
// registration the layer above handed over, else as an atexit handler.
void registra_paso_salida(funcion_paso_salida paso);
// True on the thread that runs the library's exit callbacks, while it runs them.
bool saliendo_en_este_hilo();

// Drops what a refusal of the private directory left the calling thread
// (toma_fallo_directorio), at the start of an operation that may or may not
// ask for the directory: a failure of its own is then never taken for one
// of the directory's left by an earlier call.
void olvida_fallo_directorio();

}  // namespace zuzive::plataforma

#endif
