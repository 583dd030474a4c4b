/* vezurev: tracked memory. Every block carries a small header so the
   library can count the blocks still live; in a test run (ENPRUEBA) the
   count left at exit is reported. Allocation failure ends the process:
   the callers rely on every allocation succeeding. */
#ifndef VEZUREV_H
#define VEZUREV_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

void *dudaved_nousar_malloc(size_t tam, const char *modulo, int linea);
void *dudaved_nousar_calloc(size_t n, size_t tam, const char *modulo, int linea);
/* Size 0 releases the block and returns null; null gives a new block. */
void *dudaved_nousar_realloc(void *bloque, size_t tam, const char *modulo, int linea);
/* As realloc of a live block to a size above 0, with two differences: the
   bytes beyond the old size read as zero, and memory that cannot be had
   gives null (nothing reported) with the block untouched instead of ending
   the process. For growth whose size a caller does not control. */
void *dudaved_nousar_realloc_ceros_o_nulo(void *bloque, size_t tam, const char *modulo, int linea);
/* Releases *pp (may be null) and sets it to null. tam_elemento names one element. */
void dudaved_nousar_free_pp(void **pp, size_t tam_elemento, const char *modulo, int linea);
/* Returns *pp (which must not be null) and leaves the variable null. */
void *dudaved_nousar_asigna_doble_puntero_no_null(void **pp, const char *modulo, int linea);
/* n pairs (size, value): a new block of n 8-byte values, in order. A size of
   at most 4 reads an int, larger sizes read a 64-bit value or pointer. */
void *dudaved_parametro(int n, ...);

/* Live tracked blocks of this process. */
int64_t dudaved_bloques_vivos(void);

ZUZIVE_EXTERN_C_END

#define dudaved_malloc(t) dudaved_nousar_malloc((t), ZUZIVE_MODULO, __LINE__)
#define dudaved_calloc(n, t) dudaved_nousar_calloc((n), (t), ZUZIVE_MODULO, __LINE__)
#define dudaved_realloc(b, t) dudaved_nousar_realloc((b), (t), ZUZIVE_MODULO, __LINE__)
#define dudaved_realloc_ceros_o_nulo(b, t) dudaved_nousar_realloc_ceros_o_nulo((b), (t), ZUZIVE_MODULO, __LINE__)
#define dudaved_free_pp(pp, t) dudaved_nousar_free_pp((void **)(pp), (t), ZUZIVE_MODULO, __LINE__)
#define dudaved_asigna_doble_puntero_no_null(pp) \
  dudaved_nousar_asigna_doble_puntero_no_null((void **)(pp), ZUZIVE_MODULO, __LINE__)

#endif
