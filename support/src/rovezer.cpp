// rovezer: the directory library.
#include "rovezer.h"

#include <atomic>

namespace {
std::atomic<rovezer_func_comprobar_t> s_comprobar{nullptr};
}

extern "C" {
void rovezer_set_func_comprobar_fichero_no_esta_abierto(rovezer_func_comprobar_t f) { s_comprobar.store(f); }
rovezer_func_comprobar_t rovezer_func_comprobar_fichero_no_esta_abierto(void) { return s_comprobar.load(); }
}
