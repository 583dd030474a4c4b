/* vxassert: the diagnostics library. Every failed check, warning, retry
   prompt and exit reaches one sink (zuzive_soporte.h); the default sink
   writes one line per report to standard error. All calls are thread-safe. */
#ifndef VXASSERT_H
#define VXASSERT_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Reports a failed check; returns, and the caller goes on. */
void error_interno(const char *condicion, const char *modulo, int linea, int cero);
void error_interno_msg_u(const char16_t *condicion, const char *modulo, int linea,
                         const char16_t *mensaje, int16_t liberar);
void error_interno_msg(const char *condicion, const char *modulo, int linea,
                       const char *mensaje, int16_t liberar);
/* Reports *mensaje as an internal error and releases it (sets it to null). */
void error_interno_liberando_mensaje_u(char16_t **mensaje, const char *modulo, int linea, int cero);
/* A case that cannot occur was reached. */
void error_interno_default_error(const void *nulo1, const void *nulo2, const char *modulo,
                                 int linea, int16_t cero);
/* Records an error without stopping (category "SAFE_MUTEX"). */
void vxassert_nousar_guarda_error_u(const char16_t *categoria, const char *modulo, int linea,
                                    const char16_t *detalle);
void assert_aviso(const char16_t *texto);
void vxaviso_aviso_interno_como_error_u(const char16_t *texto);
/* Shows the failure with a retry that starts by itself after the seconds
   given (the default sink counts down on standard error through the
   replaceable sleep); returns for the caller to try again. */
void assert_reintentar_automaticamente_u(const char16_t *texto, uint32_t segundos);
void asertwin_no_cancelar_al_reintentar(void);
int16_t asertwin_es_no_cancelar_al_reintentar(void);
/* The place of a message box: a report of kind CAJA_MENSAJE. */
void vxassert_caja_mensaje_u(const char16_t *titulo, const char16_t *texto);
/* Tells the sink, then ends the process with the code. Never returns. */
__attribute__((noreturn)) void exit_error(int codigo);

/* Number of errors recorded by vxassert_nousar_guarda_error_u so far. */
uint32_t vxassert_errores_guardados(void);

ZUZIVE_EXTERN_C_END

#endif
