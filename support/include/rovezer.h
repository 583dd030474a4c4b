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

/* Directories. Names are wide (UTF-16) or 8-bit (UTF-8) texts passed to the
   system unchanged; the directory part of a path ends at its last '/'
   ('\' is an ordinary character on Linux; on Windows it separates too, and
   a drive's root "C:\" is kept whole). A null name is reported as an internal
   error ("(nombre) != NULL", module "rovezer") and answered FALSO or empty.
   Nothing else is reported; the queries keep errno. Any thread. */

/* The directory part of a file name, without trailing '/' ("a/b/c.txt"
   gives "a/b", "/c.txt" gives "/"), empty when the name has no '/'. A new
   wide string, released with widestr_nousar_destruye. */
char16_t *cdir_ruta_acceso_directorio_fichero_UNICODE(const char16_t *nombre);
/* The length of that directory part (a prefix of the name); with
   estilo_windows the Windows rules, else the Linux ones, whatever the
   system. */
size_t rovezer_longitud_directorio_u(const char16_t *nombre, int estilo_windows);
/* CIERTO when the name is an existing directory (links followed). */
int16_t cdir_existe_directorio_UNICODE(const char16_t *directorio);
/* Makes every missing directory on the way to the name (mode 0777 less the
   umask). With directorio_incluido 0 the name is a file's: its last
   component is not made. Otherwise the name is itself a directory and is
   made too. CIERTO when the directories exist afterwards (someone else
   having made them meanwhile counts), FALSO with the last error set. */
int16_t cdir_crea_directorios_UNICODE(const char16_t *nombre, int directorio_incluido);
/* cdir_crea_directorios_UNICODE(nombre, 0). */
int16_t cdir_crea_directorios_fichero_UNICODE(const char16_t *nombre);
/* CIERTO when the name exists and is not a directory. */
int16_t cdir_existe_fichero(const char *nombre);

ZUZIVE_EXTERN_C_END

#endif
