// What the two halves of the chunked transfer share: the process-wide block
// size and the decoding of a received part.
#ifndef ZZ_FICHMEM_PART_INTERNO_H
#define ZZ_FICHMEM_PART_INTERNO_H

#include <cstdint>

namespace zuzive::detail {

// The block size in force (never 0).
uint32_t i_tamanyo_bloque();

// The bytes of a Base64 part given as wide text: a new tracked buffer
// (release with dudaved_nousar_free_pp, element size 1) and its size in *n.
// Text that is not Base64 is reported by the decoder under the caller's
// line and gives null with *n = 0; nothing is decoded from it.
uint8_t *i_decodifica_parte(const char16_t *texto, uint32_t *n, int linea);

}  // namespace zuzive::detail

#endif
