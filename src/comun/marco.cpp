// The C-boundary guard's report.
#include "comun/marco.h"

#include <string>

namespace zuzive::detail {

void informa_excepcion(const char *modulo, int linea, const char *que) noexcept {
  // Reporting must not throw in turn: a failed allocation here is dropped.
  try {
    std::string m = std::string("excepción en la frontera de la biblioteca: ") + (que ? que : "");
    error_interno_msg("sin excepciones", modulo, linea, m.c_str(), FALSO);
  } catch (...) {
  }
}

}  // namespace zuzive::detail
