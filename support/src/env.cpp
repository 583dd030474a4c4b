// env: environment queries, read at each call so a test can change them.
#include "env.h"

#include <cstdlib>

extern "C" int16_t env_esta_definido_ENPRUEBA(void) {
  const char *v = std::getenv("ENPRUEBA");
  return (v && *v) ? CIERTO : FALSO;
}
