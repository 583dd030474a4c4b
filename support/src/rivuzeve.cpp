// rivuzeve: checked narrowing. A value that does not fit is reported and
// saturated to the nearest value that does.
#include "rivuzeve.h"

#include <cstdio>

#include "vxassert.h"

namespace {
void i_no_cabe(const char *que, unsigned long long v) {
  char texto[96];
  std::snprintf(texto, sizeof texto, "el valor %llu no cabe en %s", v, que);
  error_interno_msg("valor <= maximo", "rivuzeve", __LINE__, texto, FALSO);
}
}  // namespace

extern "C" {

uint32_t cambtipo_size_t_a_unsigned_long(size_t valor) {
  if (valor > 0xFFFFFFFFull) {
    i_no_cabe("32 bits", valor);
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(valor);
}

uint32_t cambtipo_int64_a_unsigned_long(int64_t valor) {
  if (valor < 0) {
    i_no_cabe("32 bits sin signo", static_cast<unsigned long long>(valor));
    return 0;
  }
  if (valor > 0xFFFFFFFFll) {
    i_no_cabe("32 bits", static_cast<unsigned long long>(valor));
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(valor);
}

int64_t cambtipo_unsigned_int64_a_int64(uint64_t valor) {
  if (valor > static_cast<uint64_t>(INT64_MAX)) {
    i_no_cabe("64 bits con signo", valor);
    return INT64_MAX;
  }
  return static_cast<int64_t>(valor);
}

}  // extern "C"
