/* vazavere: localized messages. A message is a record of 41 language texts
   that its filling function writes; the lookups pick the text of the current
   language slot (idioma.h) and hand it out without its "<NNNNN>" tag. */
#ifndef VAZAVERE_H
#define VAZAVERE_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Number of language slots of a message (0..40). */
#define MSGLOCAL_NUM_RANURAS 41

/* A message as its filling function writes it. The record only points to
   constant texts of the library; it owns nothing and needs no release. */
typedef struct msglocal_t {
  const char *fichero_msg; /* message file that defines the message */
  int32_t linea_msg;       /* line at which its entry begins in that file */
  int32_t longitud_id;     /* length of the opening tag, "<NNNNN>": 7 */
  /* Texts for slots 0..40, each opening with the tag, then a null pointer. */
  const char16_t *textos[MSGLOCAL_NUM_RANURAS + 1];
} msglocal_t;

/* Writes every field of *m; allocates nothing. */
typedef void (*msglocal_rellena_t)(msglocal_t *m);

/* The text of the message that rellena fills, in the current language,
   starting right after the tag. Never null: a null function is reported as
   an internal error and gives an empty text; a slot without text falls back
   to English, then Spanish. The text is constant data: valid for the life of
   the process, never released by the caller. Safe on any thread (nothing is
   kept between calls). Used for the messages of "zuzive.msg". */
const char16_t *nousar_msglocal_original_u(msglocal_rellena_t rellena);
/* The same, for the messages of "ficheros.msg". */
const char16_t *nousar_original_u(msglocal_rellena_t rellena);

ZUZIVE_EXTERN_C_END

#endif
