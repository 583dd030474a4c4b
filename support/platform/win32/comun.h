// What the Win32 backend's file layers share: UTF-8 names turned into the
// wide names the W calls take (long ones in their \\?\ form), the errno
// value for a system error and back, and the C runtime's failures told as
// last errors. Only the backend and its tests include it.
#ifndef ZZ_WIN32_COMUN_H
#define ZZ_WIN32_COMUN_H

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace zuzive::plataforma::w32 {

// The wide name of a UTF-8 name, as the W calls take it. A name that the
// calls would refuse for its length (from 248 units, the limit of
// CreateDirectoryW, MAX_PATH less room for a 8.3 file name) is made
// absolute (GetFullPathNameW, which resolves "." and ".." as the calls
// would) and given the \\?\ prefix (\\?\UNC\ for a server's share), under
// which no length limit applies. A name that has the prefix already is left
// as it is.
std::wstring ruta_ancha(const char *utf8);
std::wstring ruta_ancha(const std::string &utf8);

// The errno value that stands for a system error, as the C runtime maps it.
int errno_de_error(DWORD codigo);
// The system error for an errno value: the codes of the platform interface
// (plataforma.h), 0x20000000 | errno where none applies.
DWORD error_de_errno(int e);
// Sets errno for a system error and makes it the last error.
void falla_con(DWORD codigo);
// Sets errno and the last error as given.
void falla_con(int e, DWORD codigo);
// After a C runtime call failed: the last error from the system error the
// runtime saw (_doserrno, which the caller clears before the call), else
// from errno.
void error_del_runtime();

// Forgets what the region locks (flujos.h) keep of the stream's open file;
// called as the stream is closed.
void olvida_zonas(FILE *f);

// Seconds and nanoseconds since 1970 of a FILETIME (100 ns since 1601).
int64_t segundos_de(const FILETIME &t);
int64_t nanosegundos_de(const FILETIME &t);

}  // namespace zuzive::plataforma::w32

#endif
