// The library's version and the public view of its message catalogue.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include "zuzive_version.h"

#include <cstring>

#include "comun/marco.h"
#include "idioma.h"
#include "messages/mensajes.h"
#include "zuzive_mensajes.h"

#ifndef ZUZIVE_VERSION_TEXTO
#error "the build gives ZUZIVE_VERSION_TEXTO"
#endif

extern "C" {

ZUZIVE_API const char *zuzive_version(void) { return ZUZIVE_VERSION_TEXTO; }

ZUZIVE_API const char16_t *zuzive_mensaje_u(int32_t id) {
  for (const auto &m : zuzive::detail::k_catalogo) {
    if (m.id != id) continue;
    // 53995 lives in the other message file, and has a lookup of its own.
    return id == 53995 ? nousar_original_u(m.rellena) : nousar_msglocal_original_u(m.rellena);
  }
  return nullptr;
}

ZUZIVE_API int zuzive_ranura_idioma(const char *nombre) {
  if (!nombre) return idioma_ranura_actual();
  const int ranura = idioma_ranura_de_locale(nombre);
  // English is also the answer for a name the catalogue does not know.
  if (ranura != 8) return ranura;
  const bool ingles = std::strncmp(nombre, "en", 2) == 0 && (nombre[2] == 0 || std::strchr("_.@", nombre[2]));
  return ingles || !std::strcmp(nombre, "C") || !std::strcmp(nombre, "POSIX") ? 8 : -1;
}

}  // extern "C"
