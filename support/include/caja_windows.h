/* The message box of vxassert_caja_mensaje_u on Windows (caja_windows.cpp,
   built for Windows only). */
#ifndef ZZ_CAJA_WINDOWS_H
#define ZZ_CAJA_WINDOWS_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Shows texto in a message box of the system with one OK button, titled
   titulo (null: the system's default title), and returns when the user has
   closed it: CIERTO then. A test run (ENPRUEBA set and not empty) never
   waits on a box: FALSO at once, as when the box could not be shown. Called
   after the sink has had the report. */
int16_t caja_windows_muestra_u(const char16_t *titulo, const char16_t *texto);

ZUZIVE_EXTERN_C_END

#endif
