/* The few Windows base services the library calls: the per-thread
   last-error code and the thread id, from the system on Windows and met by
   the POSIX backend on Linux, and the library's own pause. */
#ifndef ZZ_BASE_WINDOWS_H
#define ZZ_BASE_WINDOWS_H

#include "zuzive_tipos.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else

ZUZIVE_EXTERN_C_BEGIN

enum {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_DISK_FULL = 112,
  ERROR_INVALID_NAME = 123,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_NOT_OWNER = 288
};

uint32_t GetLastError(void);
void SetLastError(uint32_t codigo);
void Sleep(uint32_t milisegundos);
uint32_t GetCurrentThreadId(void);
uint32_t GetCurrentProcessId(void);

ZUZIVE_EXTERN_C_END

#endif

ZUZIVE_EXTERN_C_BEGIN

/* Codes with no Windows counterpart are 0x20000000 | errno (Windows leaves
   bit 29 to applications). */
#define ZZ_ERROR_DE_ERRNO_BASE 0x20000000u

/* The library's pauses: through the replaceable sleep of plataforma.h (which
   tests replace to assert them), never straight to the system's Sleep. Each
   backend defines it. */
void zz_duerme_ms(uint32_t milisegundos);

ZUZIVE_EXTERN_C_END

#endif
