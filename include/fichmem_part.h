/* fichmem_part: chunked Base64 transfer. The contents of a memory file, or
   of a file on disk, are cut into numbered blocks of a fixed size, each
   given as Base64 text, and put together again on the receiving side.
   Parts are numbered from 0; with block size B and length L, part n holds
   the bytes [n*B, min((n+1)*B, L)), and there are (L + B - 1) / B parts.
   Both sides of a transfer must use the same block size. */
#ifndef ZUZIVE_FICHMEM_PART_H
#define ZUZIVE_FICHMEM_PART_H

#include "zuzive_tipos.h"
#include "fichmem.h"

ZUZIVE_EXTERN_C_BEGIN

/* The block size when the library is loaded: 256 KiB. */
#define FICHMEM_PART_TAMANYO_BLOQUE_INICIAL 262144u

/* A part record: owns its memory file. Made by fichmem_part_crea or
   fichmem_part_crea_de_parte_base64, released by fichmem_part_destruye.
   One caller at a time; distinct records may live on different threads.
   In memory, part positions are 32-bit: the memory file stays below 4 GiB. */
typedef struct fichmem_part {
  fichmem_t *fichmem;      /* the contents; never null */
  uint32_t num_bloques;    /* parts of the contents, rounded up */
  uint32_t tamanyo_bloque; /* the block size in force when it was made */
} fichmem_part_t;

/* Sets the process-wide block size (greater than 0) for every record made
   and every disk call made afterwards; existing records keep theirs. A size
   of 0 is reported and the block size stays as it was. Set it before
   transfers start: a call running meanwhile sees the old or the new size. */
ZUZIVE_API void fichmem_part_cambia_tamanyo_bloque(uint32_t nuevo_tamanyo_bloque);

/* Makes a record that takes over the memory file held in *fichmem; the
   variable is left null. A null address or memory file is reported and
   gives null. A memory file of 4 GiB or more is reported and refused (null,
   the caller keeps it in *fichmem). */
ZUZIVE_API fichmem_part_t *fichmem_part_crea(fichmem_t **fichmem);
/* The receiving side's first step: a record whose memory file holds the
   decoded bytes of part 0. Text that is not Base64, or decodes to nothing,
   is reported and gives null. */
ZUZIVE_API fichmem_part_t *fichmem_part_crea_de_parte_base64(const char16_t *texto);
/* Writes the decoded bytes of part parte_numero at parte_numero * the
   record's block size; the memory file grows when they end beyond it, the
   bytes of a gap left before them reading 0 until their own part arrives.
   Parts may come in any order. Refused with a report, the record left as
   it was: text that is not Base64 or is empty, a part whose end would
   reach 0xFFFFFFFF, a record over a mapped (read-only) memory file. */
ZUZIVE_API void fichmem_part_anade_parte_base64(fichmem_part_t *fichmem_part, const char16_t *texto,
                                                uint32_t parte_numero);
/* A new Base64 text of part parte_numero (release with zuzive_libera_texto);
   *ultimo_trozo becomes CIERTO for the last part, else FALSO. A part number
   beyond the last is reported and gives null. */
ZUZIVE_API char *fichmem_part_dame_parte_base64(fichmem_part_t *fichmem_part, uint32_t parte_numero,
                                                int16_t *ultimo_trozo);
ZUZIVE_API uint32_t fichmem_part_dame_numero_partes(const fichmem_part_t *fichmem_part);
/* The record's memory file, lent: the record still owns it. */
ZUZIVE_API fichmem_t *fichmem_part_dame_fichmem(const fichmem_part_t *fichmem_part);
/* Releases the record and its memory file; *fichmem_part is left null. */
ZUZIVE_API void fichmem_part_destruye(fichmem_part_t **fichmem_part);

/* On disk. Positions are 64-bit: files of 4 GiB and more can be sent.
   Each call reads the block size in force and opens its own stream. */

/* Parts of the named file with the block size in force; 0 for an empty
   file (and, after its report, for one whose size cannot be had). A
   directory is reported ("(atributos.dwFileAttributes &
   FILE_ATTRIBUTE_DIRECTORY) == 0", with the name) and gives 0. */
ZUZIVE_API uint32_t fichmem_part_numero_partes(const char16_t *nombre);
/* A new Base64 text of part parte_numero of the file (release with
   zuzive_libera_texto); a new empty text when the part is empty (it begins
   exactly at the end); null, with no report, when the file cannot be opened
   or the part begins beyond its end. What is not a regular file (a FIFO, a
   device) is reported ("GetFileType(fichero) == FILE_TYPE_DISK", with the
   name) and gives null. *ultimo_trozo, when given, becomes
   CIERTO when the part reaches the end of the file, else FALSO. */
ZUZIVE_API char *fichmem_part_enviar_subir_fichero_base64(const char16_t *nombre, uint32_t parte_numero,
                                                          int16_t *ultimo_trozo);
/* Stores a received part: part 0 makes the directories on the way to the
   file and writes the file anew; every later part is appended to the end,
   whatever its number, so parts must be stored in order. An empty (or
   null) text stores nothing and answers CIERTO; for part 0 it leaves an
   empty file. Text that is not Base64 is reported, touches nothing and
   answers FALSO; so does a file that cannot be written. */
ZUZIVE_API int16_t fichmem_part_recibe_subir_fichero_base64(const char16_t *nombre, const char16_t *texto,
                                                            uint32_t parte_numero);

ZUZIVE_EXTERN_C_END

#endif
