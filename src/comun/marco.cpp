// The C-boundary guard's report.
#include "comun/marco.h"

#include <cstdio>
#include <string>

#include "idioma_textos.h"

namespace zuzive::detail {

void informa_excepcion(const char *modulo, int linea, const char *que) noexcept {
  // Reporting must not throw in turn: a failed allocation here is dropped.
  try {
    const char *formato = texto(texto_propio::excepcion_frontera);
    if (!que) que = texto(texto_propio::excepcion_desconocida);
    std::string m(std::char_traits<char>::length(formato) + std::char_traits<char>::length(que), '\0');
    const int n = std::snprintf(m.data(), m.size() + 1, formato, que);
    m.resize(n > 0 ? static_cast<size_t>(n) : 0);
    error_interno_msg("sin excepciones", modulo, linea, m.c_str(), FALSO);
  } catch (...) {
  }
}

}  // namespace zuzive::detail
