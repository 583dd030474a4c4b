// vxlongpath: wide-character file access. The wide names and modes become
// UTF-8 here; the system side (sharing locks, stat) is in platform/ficheros,
// whose notice of an open left unchecked is reported here.
#include "vxlongpath.h"

#include "informes_plataforma.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "ficheros.h"
#include "unicode.h"
#include "vxassert.h"
#include "base_windows.h"

namespace pl = zuzive::plataforma;
using zuzive::detail::a_utf8;

namespace {

uint64_t i_filetime(int64_t s, int64_t ns) {
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr int64_t k_desfase = 11644473600LL;
  int64_t t = (s + k_desfase) * 10000000LL + ns / 100;
  return t < 0 ? 0 : static_cast<uint64_t>(t);
}

void i_invalido() {
  errno = EINVAL;
  SetLastError(ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace zuzive::detail {

void informa_aviso_comparticion(const pl::aviso_comparticion &a) {
  // Why the private directory could not be had, when that is why the check
  // was left undone (the notice below says what it means for the open).
  informa_directorio_privado();
  if (!a.hay) return;
  const std::string m = a.objeto + ": " + (a.error_c ? std::strerror(a.error_c) : "error " + std::to_string(a.codigo)) +
                        (a.rechaza ? "; opens that write or deny are refused" : "; read-only opens are granted without it");
  error_interno_msg("comprobacion entre procesos", "plataforma", __LINE__, m.c_str(), FALSO);
}

}  // namespace zuzive::detail

extern "C" {

FILE *vxlongpath_wfopen(const char16_t *nombre, const char16_t *modo) {
  return vxlongpath_wfsopen(nombre, modo, 0);
}

FILE *vxlongpath_wfsopen(const char16_t *nombre, const char16_t *modo, int modo_comparticion) {
  if (!nombre || !modo) {
    i_invalido();
    return nullptr;
  }
  std::string n = a_utf8(nombre);
  std::string m = a_utf8(modo);
  pl::aviso_comparticion aviso;
  FILE *f = pl::abre_flujo(n.c_str(), m.c_str(), modo_comparticion, &aviso);
  zuzive::detail::informa_aviso_comparticion(aviso);
  return f;
}

int vxlongpath_GetFileAttributesExW(const char16_t *nombre, int nivel, vxlongpath_atributos_t *datos) {
  if (!nombre || !datos || nivel != VXLONGPATH_GetFileExInfoStandard) {
    i_invalido();
    return 0;
  }
  pl::atributos_fichero a;
  if (!pl::lee_atributos(a_utf8(nombre).c_str(), &a)) return 0;
  vxlongpath_atributos_t r{};
  r.dwFileAttributes = a.directorio ? VXLONGPATH_ATRIBUTO_DIRECTORIO : 0;
  if (a.solo_lectura) r.dwFileAttributes |= VXLONGPATH_ATRIBUTO_SOLO_LECTURA;
  if (r.dwFileAttributes == 0) r.dwFileAttributes = VXLONGPATH_ATRIBUTO_NORMAL;
  r.ftCreationTime = i_filetime(a.cambiado_s, 0);
  r.ftLastAccessTime = i_filetime(a.accedido_s, 0);
  r.ftLastWriteTime = i_filetime(a.escrito_s, a.escrito_ns);
  r.nFileSizeHigh = static_cast<uint32_t>(a.tam >> 32);
  r.nFileSizeLow = static_cast<uint32_t>(a.tam & 0xFFFFFFFFu);
  *datos = r;
  return 1;
}

uint32_t vxlongpath_GetShortPathNameW(const char16_t *ruta, char16_t *buffer, uint32_t tam) {
  if (!ruta) {
    i_invalido();
    return 0;
  }
  pl::atributos_fichero a;
  if (!pl::lee_atributos(a_utf8(ruta).c_str(), &a)) return 0;
  size_t n = std::char_traits<char16_t>::length(ruta);
  if (n >= 0xFFFFFFFFu) {
    i_invalido();
    return 0;
  }
  if (!buffer || tam <= n) return static_cast<uint32_t>(n + 1);
  std::memmove(buffer, ruta, (n + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(n);
}

}  // extern "C"
