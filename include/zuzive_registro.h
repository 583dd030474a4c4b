/* zuzive: the open-file registry and the start-up call. Every stream that
   the opening functions open is entered with its name until it is closed;
   the registry and the trappable-read counter are guarded by the library
   mutex, the intra-process named mutex "zuzive_mutex". Every call may be
   made on any thread; none of them may be made while the calling thread is
   inside another call of the library (the library mutex is not entered
   twice). */
#ifndef ZUZIVE_REGISTRO_H
#define ZUZIVE_REGISTRO_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Makes the library mutex (once) and gives the directory library the
   question zuzive_comprobar_fichero_no_esta_abierto. Call it once before
   using the library from several threads; without it the registry still
   works, the directory library just cannot ask. */
ZUZIVE_API void zuzive_inicializa(void);

/* Reports "fichero_abierto", with the description of the first stream open
   under that name, when one is: names compare ignoring letter case and with
   "/" and "\" as one; nothing else of the path is resolved ("a/../a/x" is
   not "a/x"). Returns in any case. */
ZUZIVE_API void zuzive_comprobar_fichero_no_esta_abierto(const char16_t *nombre);

/* Reports every stream that the calling thread opened and has not closed
   ("s_array_files[i].ThreadId != ThreadId", once with its name and once
   with its description). Streams of other threads are not looked at. */
ZUZIVE_API void zuzive_chk_no_hay_ficheros_abiertos(void);

/* Opens / closes a trappable-read context (in pairs). The count is
   process-wide: streams opened on any thread while a context is open are
   marked, and zuzive_cierra_ficheros_abierto_en_contexto_trapable closes the
   calling thread's marked streams. A reset without a set is reported
   ("s_en_contexto_trapable > 0", then "s_en_contexto_trapable != ULONG_MAX")
   and leaves the count at its largest value. */
ZUZIVE_API void zuzive_set_lecturas_trapables(void);
ZUZIVE_API void zuzive_reset_lecturas_trapables(void);

ZUZIVE_EXTERN_C_END

#endif
