// The process's end as the backend's own steps meet it (plataforma.h:
// pon_registro_salida, marca_salida). Only the backend includes it.
#ifndef ZZ_POSIX_SALIDA_H
#define ZZ_POSIX_SALIDA_H

#include "plataforma.h"

namespace zuzive::plataforma {

// Registers a step to run among the library's exit callbacks, through the
// registration the layer above handed over, else as an atexit handler.
void registra_paso_salida(funcion_paso_salida paso);
// True on the thread that runs the library's exit callbacks, while it runs them.
bool saliendo_en_este_hilo();

}  // namespace zuzive::plataforma

#endif
