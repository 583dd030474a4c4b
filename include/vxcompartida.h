/* vxcompartida: named shared memory segments. One process creates a segment
   by name, others connect to it by the same name, and each gets its own view
   of the same bytes. A new segment reads as zero bytes; a segment that
   already existed keeps its contents. A segment vanishes when the last
   process that has it open closes it or ends.
   A segment's name is made of a scope, the instance name and the type name:
   "%s_%s_ZAZOSharedMem" (plain), "Global\%s_%s_ZAZOSharedMem" and
   "Local\%s_%s_ZAZOSharedMem", the instance name in the first place. The
   three scopes are three separate names. Segments are shared among the
   processes of the user who creates them, and no one else.
   The library puts no lock around the shared bytes: whoever uses them
   brings its own (safemutex.h). Any thread may call these functions; a
   handle is used by one thread at a time. Reports carry the module tag
   "vxcompartida (ZUZIVE.DLL)". */
#ifndef ZUZIVE_VXCOMPARTIDA_H
#define ZUZIVE_VXCOMPARTIDA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* This process's handle on a segment, with its view. */
typedef struct vxcompartida_t vxcompartida_t;

/* Creates the segment of the plain scope named after nombre_instancia and
   nombre_tipo, tamanyo bytes long, all zero; when it exists already, opens
   it and keeps its contents (a segment smaller than tamanyo cannot be
   opened this way). Returns a new handle owned by the caller, with a view
   of tamanyo bytes, released with vxcompartida_nousar_destruye.
   A creation that fails is reported ("1_ (%lu)" with the last-error code,
   or "2_ (%lu)" when the existing segment cannot be opened, then
   "hMap != NULL") and gives null: never a handle without a segment. A
   memory file system too full for the segment fails the creation rather
   than the process later. A null name is reported and gives null. */
ZUZIVE_API vxcompartida_t *vxcompartida_nousar_crea_memoria_compartida(const char16_t *nombre_tipo,
                                                                     const char16_t *nombre_instancia,
                                                                     uint32_t tamanyo);
/* The same in the global scope ("Global\..."). */
ZUZIVE_API vxcompartida_t *vxcompartida_nousar_crea_memoria_global(const char16_t *nombre_tipo,
                                                                 const char16_t *nombre_instancia, uint32_t tamanyo);
/* The same in the local scope ("Local\..."). */
ZUZIVE_API vxcompartida_t *vxcompartida_nousar_crea_memoria_local(const char16_t *nombre_tipo,
                                                                const char16_t *nombre_instancia, uint32_t tamanyo);

/* Connects to an existing segment of that name, trying the local scope,
   then the global one, then the plain one. Null, with no report, when none
   exists; null after the platform's report when the private directory of
   named objects cannot be used. The handle's view covers tamanyo bytes (the whole segment when
   tamanyo is 0); when the segment is smaller the handle has no view
   (vxcompartida_nousar_puntero_a_memoria_compartida gives null) and must
   still be released. */
ZUZIVE_API vxcompartida_t *vxcompartida_nousar_conecta_a_memoria(const char16_t *nombre_tipo,
                                                               const char16_t *nombre_instancia, uint32_t tamanyo);

/* The address of this handle's view, valid until the handle is released;
   null when there is no view. A null handle is reported as
   "(vxcompartida) != NULL" and gives null. */
ZUZIVE_API void *vxcompartida_nousar_puntero_a_memoria_compartida(vxcompartida_t *vxcompartida);

/* Unmaps the view, closes the segment and releases the handle, setting
   *vxcompartida to null. A failure to unmap or close is reported with
   "res != 0". A null address is reported as "(vxcompartida) != NULL", a
   null handle as "(*vxcompartida) != NULL"; nothing else happens then. */
ZUZIVE_API void vxcompartida_nousar_destruye(vxcompartida_t **vxcompartida);

ZUZIVE_EXTERN_C_END

#endif
