// What every backend shares and needs nothing of the system for: the table
// between errno values and last-error codes, the replaceable sleep, and the
// steps the backend runs among the library's exit callbacks. Only the
// backends (and the tests) include it.
#ifndef ZZ_BACKEND_COMUN_H
#define ZZ_BACKEND_COMUN_H

#include <string>
#include <string_view>

#include "plataforma.h"

namespace zuzive::plataforma {

// Registers a step to run among the library's exit callbacks, through the
// registration the layer above handed over, else as an atexit handler.
void registra_paso_salida(funcion_paso_salida paso);
// True on the thread that runs the library's exit callbacks, while it runs them.
bool saliendo_en_este_hilo();
// Adds a slot of values of each thread (crea_ranura_hilo) to those whose
// value the thread that ends the process releases among the exit steps.
void libera_al_salir(ranura_hilo *r, funcion_libera_hilo libera);

// A 128-bit digest (FNV-1a over the UTF-16 units of a, a zero unit and b) in
// 32 hex digits: what a kernel name that had to be shortened keeps of the
// whole it was made from.
std::u16string resumen_128(std::u16string_view a, std::u16string_view b);

}  // namespace zuzive::plataforma

#endif
