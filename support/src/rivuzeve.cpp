// rivuzeve: checked narrowing. A value that does not fit is reported and
// saturated to the nearest value that does.
#include "rivuzeve.h"

#include <cstdio>

#include "idioma_textos.h"
#include "vxassert.h"

namespace {
namespace zd = zuzive::detail;

// Reports the value that does not fit, in the library's language. The
// texts convert one value each: unsigned, or signed for a negative one.
void i_informa(const char *texto) { error_interno_msg("valor <= maximo", "rivuzeve", __LINE__, texto, FALSO); }

void i_no_cabe(zd::texto_propio formato, unsigned long long v) {
  char texto[160];
  std::snprintf(texto, sizeof texto, zd::texto(formato), v);
  i_informa(texto);
}

void i_negativo_no_cabe(long long v) {
  char texto[160];
  std::snprintf(texto, sizeof texto, zd::texto(zd::texto_propio::negativo_no_cabe_32), v);
  i_informa(texto);
}
}  // namespace

extern "C" {

uint32_t cambtipo_size_t_a_unsigned_long(size_t valor) {
  if (valor > 0xFFFFFFFFull) {
    i_no_cabe(zd::texto_propio::valor_no_cabe_32, valor);
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(valor);
}

uint32_t cambtipo_int64_a_unsigned_long(int64_t valor) {
  if (valor < 0) {
    i_negativo_no_cabe(static_cast<long long>(valor));
    return 0;
  }
  if (valor > 0xFFFFFFFFll) {
    i_no_cabe(zd::texto_propio::valor_no_cabe_32, static_cast<unsigned long long>(valor));
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(valor);
}

int64_t cambtipo_unsigned_int64_a_int64(uint64_t valor) {
  if (valor > static_cast<uint64_t>(INT64_MAX)) {
    i_no_cabe(zd::texto_propio::valor_no_cabe_64, valor);
    return INT64_MAX;
  }
  return static_cast<int64_t>(valor);
}

}  // extern "C"
