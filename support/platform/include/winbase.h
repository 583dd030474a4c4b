/* The few Windows base services the library calls: the per-thread
   last-error code, Sleep (through the replaceable sleep of plataforma.h),
   and the ids of the calling thread and of the process. */
#ifndef ZZ_WINBASE_H
#define ZZ_WINBASE_H

#include "zuzive_tipos.h"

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

/* Codes with no Windows counterpart are 0x20000000 | errno. */
#define ZZ_ERROR_DE_ERRNO_BASE 0x20000000u

uint32_t GetLastError(void);
void SetLastError(uint32_t codigo);
void Sleep(uint32_t milisegundos);
uint32_t GetCurrentThreadId(void);
uint32_t GetCurrentProcessId(void);

ZUZIVE_EXTERN_C_END

#endif
