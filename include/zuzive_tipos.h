/* zuzive: the types and conventions every public header shares.
   Booleans are 16-bit integers holding CIERTO or FALSO; wide texts are
   zero-terminated UTF-16 (char16_t). */
#ifndef ZUZIVE_TIPOS_H
#define ZUZIVE_TIPOS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#ifdef __cplusplus
#include <cstdint>
#else
#include <uchar.h>
#endif

#ifndef CIERTO
#define CIERTO ((int16_t)1)
#endif
#ifndef FALSO
#define FALSO ((int16_t)0)
#endif

/* The library's boolean: CIERTO (1) or FALSO (0), never anything else. */
typedef int16_t zuzive_bool;

/* The library's exported functions. On Windows the DLL exports them (its
   export table is also written from the export lists, as a module-definition
   file) and applications import them from zuzive.dll; ZUZIVE_ESTATICA before
   the headers declares them plainly, for code linked with the library's
   objects instead. */
#if defined(_WIN32)
#if defined(ZUZIVE_BUILDING)
#define ZUZIVE_API __declspec(dllexport)
#elif defined(ZUZIVE_ESTATICA)
#define ZUZIVE_API
#else
#define ZUZIVE_API __declspec(dllimport)
#endif
#elif defined(ZUZIVE_BUILDING)
#define ZUZIVE_API __attribute__((visibility("default")))
#else
#define ZUZIVE_API
#endif

#ifdef __cplusplus
#define ZUZIVE_EXTERN_C_BEGIN extern "C" {
#define ZUZIVE_EXTERN_C_END }
#define ZUZIVE_NOEXCEPT noexcept
#else
#define ZUZIVE_EXTERN_C_BEGIN
#define ZUZIVE_EXTERN_C_END
#define ZUZIVE_NOEXCEPT
#endif

#endif
