/* unicode / utunicode: conversion between the ANSI code page (UTF-8 here)
   and UTF-16. Lossless for any byte string: a byte that is not part of valid
   UTF-8 becomes the lone surrogate U+DC80..U+DCFF and converts back to the
   same byte; other lone surrogates are written in their three-byte form. */
#ifndef ZZ_UNICODE_H
#define ZZ_UNICODE_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* A new wide text (release with widestr_nousar_destruye); null gives null. */
char16_t *unicode_convierte_ANSI_a_UNICODE(const char *texto);
/* A new 8-bit text (release with dorudar_destruye); null gives null. */
char *unicode_UNICODE_a_ANSI(const char16_t *texto);
/* The second Unicode library: null stays null; release only with
   utunicode_destruye_UNICODE. */
char16_t *utunicode_ANSI_a_UNICODE(const char *texto);
void utunicode_destruye_UNICODE(char16_t **texto);

ZUZIVE_EXTERN_C_END

#ifdef __cplusplus
/* The same conversions as std strings, for internal use. */
#include "utf.h"
#endif

#endif
