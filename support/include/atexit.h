/* atexit: callbacks run once each at process exit, newest first, each with
   the parameter block it was registered with (made by dudaved_parametro,
   released after the callback). */
#ifndef ZZ_ATEXIT_H
#define ZZ_ATEXIT_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

typedef void (*atexit_funcion_t)(void *parametro);
void nousar_atexit_anade(atexit_funcion_t funcion, void *parametro, const char *modulo, int linea);
/* Runs the pending callbacks now (newest first) as process exit would.
   Callbacks that other threads register while these run are left pending
   (at process exit they are never run): the calling thread is the one that
   ends the process, the others are only racing with its end. */
void atexit_ejecuta_pendientes(void);
/* Nonzero on the thread that is running the exit callbacks, while it runs
   them: what it closes then, it will not use again. */
int atexit_saliendo(void);

ZUZIVE_EXTERN_C_END

#endif
