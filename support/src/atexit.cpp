// atexit: the library's exit-time callbacks. One std::atexit handler, set
// up with the first registration, runs each pending callback once, newest
// first, with its parameter block, then releases the block.
#include "atexit.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "plataforma.h"
#include "vezurev.h"

namespace {

struct Pendiente {
  atexit_funcion_t f;
  void *parametro;
  // Registered by another thread while the callbacks were running.
  bool ajeno;
};

// The thread that runs the callbacks, while it runs them. Other threads may
// still be using the library then; what they register meanwhile is theirs
// and is not run: a callback that undoes what a running thread just made
// again would otherwise keep the exit going for as long as that thread runs.
std::atomic<bool> s_en_curso{false};
std::thread::id s_hilo_salida;  // guarded by i_mutex()
thread_local bool t_saliendo = false;

std::mutex &i_mutex() {
  static std::mutex *m = new std::mutex;  // outlives every static destructor
  return *m;
}
std::vector<Pendiente> &i_pendientes() {
  static auto *v = new std::vector<Pendiente>;
  return *v;
}

void i_manejador() { atexit_ejecuta_pendientes(); }

// The platform's own exit steps run among these callbacks.
void i_registra_paso_de_plataforma(zuzive::plataforma::funcion_paso_salida paso) {
  nousar_atexit_anade(paso, nullptr, "plataforma", __LINE__);
}
[[maybe_unused]] const bool s_registro_de_plataforma =
    (zuzive::plataforma::pon_registro_salida(i_registra_paso_de_plataforma), true);

}  // namespace

extern "C" {

void nousar_atexit_anade(atexit_funcion_t funcion, void *parametro, const char *modulo, int linea) {
  (void)modulo;
  (void)linea;
  if (!funcion) return;
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { std::atexit(i_manejador); });
  std::lock_guard<std::mutex> g(i_mutex());
  bool ajeno = s_en_curso.load(std::memory_order_relaxed) && s_hilo_salida != std::this_thread::get_id();
  i_pendientes().push_back({funcion, parametro, ajeno});
}

void atexit_ejecuta_pendientes(void) {
  {
    std::lock_guard<std::mutex> g(i_mutex());
    s_hilo_salida = std::this_thread::get_id();
    s_en_curso.store(true, std::memory_order_relaxed);
  }
  t_saliendo = true;
  zuzive::plataforma::marca_salida(true);
  for (;;) {
    Pendiente p;
    {
      std::lock_guard<std::mutex> g(i_mutex());
      auto &v = i_pendientes();
      size_t i = v.size();
      while (i > 0 && v[i - 1].ajeno) --i;
      if (i == 0) {
        // What other threads registered meanwhile waits for a later run.
        for (Pendiente &q : v) q.ajeno = false;
        s_en_curso.store(false, std::memory_order_relaxed);
        break;
      }
      p = v[i - 1];
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
    // Taken off the list first: a callback runs once even if it registers
    // more or exits.
    p.f(p.parametro);
    if (p.parametro) dudaved_nousar_free_pp(&p.parametro, 8, "atexit", __LINE__);
  }
  t_saliendo = false;
  zuzive::plataforma::marca_salida(false);
}

int atexit_saliendo(void) { return t_saliendo ? 1 : 0; }

}  // extern "C"
