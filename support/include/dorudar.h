/* dorudar: wide (UTF-16) and 8-bit strings, formatting, Base64 and
   hexadecimal. Every string returned is new, a tracked block owned by the
   caller: wide ones are released with widestr_nousar_destruye, 8-bit ones
   and byte blocks with dorudar_destruye / dudaved_nousar_free_pp. */
#ifndef DORUDAR_H
#define DORUDAR_H

#include "zuzive_tipos.h"
#include <stdarg.h>

ZUZIVE_EXTERN_C_BEGIN

/* Wide strings. A null text is treated as empty where a length or a
   comparison is asked. */
char16_t *widestr_nousar_copia(const char16_t *texto, const char *modulo, int linea);
void widestr_nousar_destruye(char16_t **texto, const char *modulo, int linea);
uint32_t widestr_nousar_longitud(const char16_t *texto, const char *modulo, int linea);
char16_t *widestr_nousar_concatena(const char16_t *a, const char16_t *b, const char *modulo, int linea);
void widestr_nousar_cad_concatena(char16_t **cadena, const char16_t *texto, const char *modulo, int linea);
void widestr_nousar_convertir_a_minusculas(char16_t *texto, const char *modulo, int linea);
void widestr_nousar_convertir_a_mayusculas(char16_t *texto, const char *modulo, int linea);
int16_t widestr_nousar_cadenas_iguales(const char16_t *a, const char16_t *b, const char *modulo, int linea);
int16_t widestr_nousar_cadenas_iguales_may_o_min(const char16_t *a, const char16_t *b, const char *modulo, int linea);
int16_t widestr_nousar_es_cadena_vacia(const char16_t *texto, const char *modulo, int linea);
int16_t widestr_nousar_hay_texto(const char16_t *texto, const char *modulo, int linea);
int16_t widestr_nousar_es_subcadena(const char16_t *texto, const char16_t *parte, const char *modulo, int linea);

/* printf for UTF-16: %s takes a wide text, %c a 16-bit character (passed as
   int); the integer, floating and %p conversions, flags, widths (also *),
   precisions and the length modifiers hh h l ll z j t behave as printf's. */
char16_t *copiaforu_nousar_formatea(const char16_t *formato, ...);
char16_t *copiaforu_nousar_formatea_va(const char16_t *formato, va_list args);
/* The system's text for a last-error code (see plataforma.h). */
char16_t *strgetlasterror_texto_cod_error(uint32_t codigo);

/* 8-bit strings. */
char *nousar_formatea(const char *formato, ...) __attribute__((format(printf, 1, 2)));
char *cad_copia_cadena(const char *texto);
uint32_t cad_longitud_cadena(const char *texto);
/* Appends *segunda to *primera (which may move) and releases *segunda. */
void cad_concatena_original(char **primera, char **segunda);
void cad_convertir_a_minusculas(char *texto);
/* In place, byte for byte, from CP850 to Windows-1252. */
void cad_convertir_cadena_ascii_ansi(char *texto);
int16_t dorudar_hay_texto(const char *texto);
void dorudar_destruye(char **texto);

/* Base64 (RFC 4648, padded, no line breaks) and lower-case hexadecimal. The
   encoders return a new 8-bit text. The decoders return a new byte block
   (one extra 0 byte after the data, not counted) and its size in *n; text
   that is not valid is reported and gives null with *n = 0. */
char *vizirovodi_nousar_buffer_a_cadena_Base64(const void *bytes, uint32_t n, const char *modulo, int linea);
char *vizirovodi_nousar_buffer_a_cadena_hexadecimal(const void *bytes, uint32_t n, const char *modulo, int linea);
uint8_t *vizirovodi_nousar_cadena_Base64_a_buffer(const char *texto, uint32_t *n, const char *modulo, int linea);
uint8_t *vizirovodi_nousar_cadena_hexadecimal_a_buffer(const char *texto, uint32_t *n, const char *modulo, int linea);

ZUZIVE_EXTERN_C_END

#define widestr_copia(t) widestr_nousar_copia((t), ZUZIVE_MODULO, __LINE__)
#define widestr_destruye(pp) widestr_nousar_destruye((pp), ZUZIVE_MODULO, __LINE__)
#define widestr_longitud(t) widestr_nousar_longitud((t), ZUZIVE_MODULO, __LINE__)
#define widestr_concatena(a, b) widestr_nousar_concatena((a), (b), ZUZIVE_MODULO, __LINE__)
#define widestr_cad_concatena(pp, t) widestr_nousar_cad_concatena((pp), (t), ZUZIVE_MODULO, __LINE__)
#define widestr_cadenas_iguales(a, b) widestr_nousar_cadenas_iguales((a), (b), ZUZIVE_MODULO, __LINE__)
#define widestr_cadenas_iguales_may_o_min(a, b) \
  widestr_nousar_cadenas_iguales_may_o_min((a), (b), ZUZIVE_MODULO, __LINE__)
#define widestr_hay_texto(t) widestr_nousar_hay_texto((t), ZUZIVE_MODULO, __LINE__)
#define widestr_es_cadena_vacia(t) widestr_nousar_es_cadena_vacia((t), ZUZIVE_MODULO, __LINE__)

#endif
