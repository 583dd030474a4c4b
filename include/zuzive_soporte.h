/* zuzive: the application hooks. An application routes every report of the
   library to a sink of its own and chooses the language of the messages. */
#ifndef ZUZIVE_SOPORTE_H
#define ZUZIVE_SOPORTE_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

typedef enum zuzive_tipo_informe {
  ZUZIVE_INFORME_ERROR_INTERNO = 1, /* error_interno, _msg, _msg_u, _liberando_mensaje_u, _default_error */
  ZUZIVE_INFORME_ERROR_GUARDADO,    /* vxassert_nousar_guarda_error_u */
  ZUZIVE_INFORME_AVISO,             /* assert_aviso */
  ZUZIVE_INFORME_AVISO_COMO_ERROR,  /* vxaviso_aviso_interno_como_error_u */
  ZUZIVE_INFORME_REINTENTO,         /* assert_reintentar_automaticamente_u */
  ZUZIVE_INFORME_CAJA_MENSAJE,      /* the unclosed-files box */
  ZUZIVE_INFORME_SALIDA             /* exit_error, just before the process ends */
} zuzive_tipo_informe;

typedef struct zuzive_informe {
  zuzive_tipo_informe tipo;
  const char *condicion; /* UTF-8; the condition text or identifier, "" when none */
  const char *modulo;    /* module tag, NULL when the report has none */
  int linea;
  const char *mensaje;   /* UTF-8 message text, NULL when none */
  unsigned segundos;     /* REINTENTO: seconds before the automatic retry */
  int codigo_salida;     /* SALIDA: the exit code */
} zuzive_informe;

typedef void (*zuzive_sumidero)(const zuzive_informe *informe, void *contexto);

/* Route every report to sumidero (NULL restores the standard-error default).
   The texts are valid during the call only. May be called from any thread. */
ZUZIVE_API void zuzive_pon_sumidero(zuzive_sumidero sumidero, void *contexto);

/* Language slot 0..40 for every message from now on; -1 follows the
   environment again (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); any other value
   fixes English (slot 8). */
ZUZIVE_API void zuzive_pon_idioma(int ranura);

ZUZIVE_EXTERN_C_END

#endif
