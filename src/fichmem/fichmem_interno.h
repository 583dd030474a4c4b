// Internal helpers of the memory files, shared by the core, the disk
// functions, the assembly and the chunked transfer. They report with the
// module tag "fichmem (ZUZIVE.DLL)".
#ifndef ZZ_FICHMEM_INTERNO_H
#define ZZ_FICHMEM_INTERNO_H

#include "fichmem.h"

namespace zuzive::detail {

// The record check: "(fichmem) != NULL", "fichmem->longitud > 0",
// "(fichmem->bitsArchivo) != NULL", in that order. True when the record can
// be used: not null, bytes not null and a length above 0.
bool i_fichmem_comprueba(const fichmem_t *fichmem);

// A zero-filled tracked buffer of num_bytes bytes, its last byte 0; null
// after the report "num_bytes > 0".
uint8_t *i_fichmem_reserva(uint64_t num_bytes);

// A tracked buffer of exactly n bytes copied from origen; null after a
// report ("num_bytes > 0", "(origen) != NULL").
uint8_t *i_fichmem_copia_bytes(const void *origen, uint64_t num_bytes);

// Makes a record that takes the buffer in *bitsArchivo over (the variable
// is left null) with the given length and mapping. Checks "(bitsArchivo)
// != NULL" and "longitud > 0"; after a failed check nothing is taken over
// and null is returned.
fichmem_t *i_fichmem_crea_registro(uint8_t **bitsArchivo, uint64_t longitud, void *mapeo);

// The unique search: CIERTO exactly when the mask occurs once in the
// contents (overlapping occurrences count); *posicion (when given) is then
// that occurrence, the first one when it occurs more often, 0xFFFFFFFF when
// it does not occur. A memory file of 4 GiB or more answers FALSO with
// 0xFFFFFFFF. A mask of size 0 is reported ("tam_masc > 0", with the mask).
int16_t i_fichmem_busca_unica(const fichmem_t *fichmem, const void *mascara, uint64_t tam_masc, bool ancha,
                              uint64_t *posicion);

// The scan behind the unique search, on plain bytes: the offset of the
// first occurrence of the mask at or after desde, or -1.
int64_t i_fichmem_busca_desde(const uint8_t *p, uint64_t n, const uint8_t *mascara, uint64_t tam, uint64_t desde);

// memmem's answer without the C library's memmem (Windows has none): the
// first occurrence of the tam bytes of m in the n bytes of p, p itself for
// tam 0, or null.
const uint8_t *i_fichmem_busca_bytes(const uint8_t *p, uint64_t n, const uint8_t *m, uint64_t tam);

// Both unique searches of a field's two markers in one pass over the
// contents: for each mask, what i_fichmem_busca_unica answers
// (encontrado[k], posicion[k]), with the same reports in the same order.
void i_fichmem_busca_dos_unicas(const fichmem_t *fichmem, const void *m1, uint64_t t1, const void *m2, uint64_t t2,
                                bool ancha, uint64_t posicion[2], int16_t encontrado[2]);

// The one-pass scan behind it, on plain bytes: the offsets of the first two
// occurrences of each mask (-1 where there are fewer). Masks of size 0
// give -1.
void i_fichmem_busca_par(const uint8_t *p, uint64_t n, const uint8_t *m1, uint64_t t1, const uint8_t *m2,
                         uint64_t t2, int64_t primero[2], int64_t segundo[2]);

// Chooses the scan for tests and benchmarks: 2 AVX-512 (BW), 1 AVX2, 0 the
// plain one; a level the CPU lacks falls to the next below. Gives the level
// now in force. Not for use while another thread searches.
int i_fichmem_fuerza_camino(int nivel);

}  // namespace zuzive::detail

#endif
