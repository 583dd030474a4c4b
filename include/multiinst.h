/* multiinst: lets running instances of the applications agree that only one
   of them at a time works with a named resource. A claim is held from the
   moment it is granted until its holder releases it or ends; nobody waits on
   it. Claims are shared among the processes of the user who makes them. */
#ifndef ZUZIVE_MULTIINST_H
#define ZUZIVE_MULTIINST_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* A claim on a resource, held by the instance that took it. */
typedef struct multiinst_recurso multiinst_recurso;

/* Takes the resource named id_recurso if no one holds it. The name is
   compared without regard to case, and a backslash counts as an underscore
   ("abc\def" and "ABC_DEF" are one resource). When the resource is taken by
   someone (this process included), waits espera_ms milliseconds and tries
   once more.
   Writes CIERTO and the claim to *es_posible_acceso_recurso and
   *mutex_recurso when the resource was taken, else FALSO and null; a failed
   attempt never leaves anything held. A resource held by another is no
   failure; a claim that cannot be made for another reason (the private
   directory of named objects unusable, a file planted under the claim's
   name, a failed system call) gives FALSO, is not tried again, and is
   reported as "Error (NAME): reclama CODE" with the upper-cased name and
   the system error code. A null out-address is reported as
   "(es_posible_acceso_recurso) != NULL" or "(mutex_recurso) != NULL" and
   nothing is written or taken; a null id_recurso is reported as
   "(id_recurso) != NULL". The claim belongs to the caller, who gives it up
   with multiinst_finalizar_acceso_recurso; ending the process gives it up
   too, and a child made by fork() lets go of it as soon as it runs. Any thread may call. */
ZUZIVE_API void multiinst_iniciar_acceso_recurso_si_es_posible(const char16_t *id_recurso, uint16_t espera_ms,
                                                               zuzive_bool *es_posible_acceso_recurso,
                                                               multiinst_recurso **mutex_recurso);

/* CIERTO when the resource could be taken now (waiting as above). A
   resource that has a claim's file is taken and given up at once, so the
   probe holds it for a moment; one that has none (never claimed, or given
   up) is free without anything being made. It leaves a free resource
   free. */
ZUZIVE_API zuzive_bool multiinst_es_posible_acceso_recurso(const char16_t *id_recurso, uint16_t espera_ms);

/* Gives the claim in *mutex_recurso up and sets *mutex_recurso to null.
   A null address is reported as "(mutex_recurso) != NULL", a null claim
   (released already) as "(*mutex_recurso) != NULL"; nothing else happens. */
ZUZIVE_API void multiinst_finalizar_acceso_recurso(multiinst_recurso **mutex_recurso);

/* The library's own resource identifier, the constant text
   "multiinst_planos_composic"; not to be released. */
ZUZIVE_API const char16_t *multiinst_id_recurso_planos_composic(void);

ZUZIVE_EXTERN_C_END

#endif
