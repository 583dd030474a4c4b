/* rovezer: the directory library. */
#ifndef ROVEZER_H
#define ROVEZER_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* The question the directory library may ask before it touches a file:
   reports when the wide name is open through the file layer. */
typedef void (*rovezer_func_comprobar_t)(const char16_t *nombre);
void rovezer_set_func_comprobar_fichero_no_esta_abierto(rovezer_func_comprobar_t f);
rovezer_func_comprobar_t rovezer_func_comprobar_fichero_no_esta_abierto(void);

ZUZIVE_EXTERN_C_END

#endif
