// atexit: the library's exit-time callbacks. One std::atexit handler, set
// up with the first registration, runs each pending callback once, newest
// first, with its parameter block, then releases the block.
#include "atexit.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "vezurev.h"

namespace {

struct Pendiente {
  atexit_funcion_t f;
  void *parametro;
};

std::mutex &i_mutex() {
  static std::mutex *m = new std::mutex;  // outlives every static destructor
  return *m;
}
std::vector<Pendiente> &i_pendientes() {
  static auto *v = new std::vector<Pendiente>;
  return *v;
}

void i_manejador() { atexit_ejecuta_pendientes(); }

}  // namespace

extern "C" {

void nousar_atexit_anade(atexit_funcion_t funcion, void *parametro, const char *modulo, int linea) {
  (void)modulo;
  (void)linea;
  if (!funcion) return;
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { std::atexit(i_manejador); });
  std::lock_guard<std::mutex> g(i_mutex());
  i_pendientes().push_back({funcion, parametro});
}

void atexit_ejecuta_pendientes(void) {
  for (;;) {
    Pendiente p;
    {
      std::lock_guard<std::mutex> g(i_mutex());
      if (i_pendientes().empty()) return;
      p = i_pendientes().back();
      i_pendientes().pop_back();
    }
    // Taken off the list first: a callback runs once even if it registers
    // more or exits.
    p.f(p.parametro);
    if (p.parametro) dudaved_nousar_free_pp(&p.parametro, 8, "atexit", __LINE__);
  }
}

}  // extern "C"
