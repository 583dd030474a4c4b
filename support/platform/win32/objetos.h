// The Win32 backend's named kernel objects (mutexes between applications,
// segments, claims) and the process's end as the backend's own steps meet
// it. Only the backend includes it.
#ifndef ZZ_WIN32_OBJETOS_H
#define ZZ_WIN32_OBJETOS_H

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "backend_comun.h"
#include "plataforma.h"

namespace zuzive::plataforma {

// The kernel name of one of our objects of a class ("mutex", "shm", "inst"):
// "Local\zuzive.<class>.<name>", so that objects of two classes never meet
// under one name (Windows keeps them all in one namespace). A segment's name
// keeps the "Global\" or "Local\" its caller wrote at its head (any case) as
// its namespace; any other name, and every name of the other classes, is of
// the session's ("Local\"). Backslashes and '%' in the rest are escaped as
// %5C and %25 (a kernel name has no folders). Names too long for a kernel
// name keep their head and last 16 characters around a 128-bit digest of the
// whole.
std::wstring nombre_kernel(const char *clase, std::u16string_view nombre, bool con_ambito);
std::wstring nombre_kernel_utf8(const char *clase, std::string_view nombre_utf8, bool con_ambito);


// UTF-16 and the system's wide characters (the same units on Windows).
inline std::wstring ancho(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
std::string utf8_de_ancho(std::wstring_view s);

// Sets the calling thread's last error to codigo, *error too when given, and
// gives resultado back.
inline int devuelve_error(uint32_t codigo, uint32_t *error, int resultado) {
  SetLastError(codigo);
  if (error) *error = codigo;
  return resultado;
}


}  // namespace zuzive::plataforma

#endif
