// Part records: a memory file handed out as numbered Base64 blocks, or put
// together again from them on the receiving side, and the process-wide block
// size that both sides of a transfer share.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM_PART
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "comun/marco.h"
#include "dorudar.h"
#include "fichmem.h"
#include "fichmem_part.h"
#include "fichmem_part/interno.h"
#include "unicode.h"
#include "vezurev.h"

namespace zuzive::detail {
namespace {

// A plain setting in intent (callers set it before transfers start); atomic
// only so that a reader on another thread is never a data race.
std::atomic<uint32_t> s_tamanyo_bloque{FICHMEM_PART_TAMANYO_BLOQUE_INICIAL};

// In memory, positions are the 32-bit products of the original design: the
// largest a part may reach is the 32-bit ULONG_MAX of that platform.
constexpr uint64_t k_ulong_max = 0xFFFFFFFFull;

// Every operation on a record starts here. The block size is never 0 in a
// record this module made; the third check keeps a record filled in by hand
// from dividing by zero.
bool i_comprueba_registro(const fichmem_part_t *fichmem_part) {
  if (!ZZ_NO_NULO(fichmem_part)) return false;
  if (!ZZ_NO_NULO(fichmem_part->fichmem)) return false;
  if (!ZZ_COMPRUEBA(fichmem_part->tamanyo_bloque > 0)) return false;
  return true;
}

uint32_t i_cuenta_partes(uint64_t longitud, uint32_t tamanyo_bloque) {
  return static_cast<uint32_t>((longitud + tamanyo_bloque - 1) / tamanyo_bloque);
}

// Takes the memory file out of *fichmem into a new record. A memory file
// whose part positions would not fit in 32 bits (a mapped view may be that
// large) is refused before it is taken, so the caller still holds it.
fichmem_part_t *i_crea_registro(fichmem_t **fichmem) {
  if (*fichmem && (*fichmem)->longitud > k_ulong_max) {
    error_interno("(*fichmem)->longitud <= ULONG_MAX", ZUZIVE_MODULO, __LINE__, 0);
    return nullptr;
  }
  auto fichmem_part = ZZ_BLOQUE_PROPIO(static_cast<fichmem_part_t *>(dudaved_malloc(sizeof(fichmem_part_t))));
  fichmem_part->fichmem = *fichmem;
  *fichmem = nullptr;
  fichmem_part->tamanyo_bloque = s_tamanyo_bloque.load(std::memory_order_relaxed);
  fichmem_part->num_bloques = 0;
  if (!i_comprueba_registro(fichmem_part)) return nullptr;
  fichmem_part->num_bloques = i_cuenta_partes(fichmem_part->fichmem->longitud, fichmem_part->tamanyo_bloque);
  return fichmem_part.suelta();
}

// Grows the memory file's buffer to `fin` bytes. The bytes between the old
// end and the new part read as 0 rather than as whatever the heap held, and
// one 0 byte stays after the contents, as the decoder leaves after a part.
// The part number comes from the sender: a far one must cost the bytes
// received, not the distance, so the gap is never written (a large buffer
// is a mapping whose untouched pages stay uncommitted), and a size that
// cannot be had is refused with a report, the record as it was.
bool i_crece(fichmem_t *fichmem, uint64_t fin) {
  auto *bits = static_cast<uint8_t *>(dudaved_realloc_ceros_o_nulo(fichmem->bitsArchivo, static_cast<size_t>(fin) + 1));
  if (!bits) {
    char texto[96];
    std::snprintf(texto, sizeof texto, "sin memoria para %llu bytes", static_cast<unsigned long long>(fin + 1));
    error_interno_msg("memoria != NULL", ZUZIVE_MODULO, __LINE__, texto, FALSO);
    return false;
  }
  fichmem->bitsArchivo = bits;
  fichmem->longitud = fin;
  return true;
}

// The 8-bit copy of a received text. Base64 is ASCII, and an ASCII text
// narrows unit for unit to the very bytes that the Unicode library's
// conversion gives, without its per-character work (which would cost more
// than the decoding itself). Any other text takes that conversion, and then
// fails to decode.
char *i_texto_ansi(const char16_t *texto) {
  if (!texto) return nullptr;
  size_t n = std::char_traits<char16_t>::length(texto);
  auto *ansi = static_cast<char *>(dudaved_malloc(n + 1));
  char16_t unidades = 0;
  for (size_t i = 0; i < n; ++i) {
    unidades |= texto[i];
    ansi[i] = static_cast<char>(texto[i]);
  }
  ansi[n] = 0;
  if (unidades < 0x80) return ansi;
  dorudar_destruye(&ansi);
  return unicode_UNICODE_a_ANSI(texto);
}

}  // namespace

uint32_t i_tamanyo_bloque() { return s_tamanyo_bloque.load(std::memory_order_relaxed); }

uint8_t *i_decodifica_parte(const char16_t *texto, uint32_t *n, int linea) {
  return vizirovodi_nousar_cadena_Base64_a_buffer(ZZ_TEXTO_PROPIO(i_texto_ansi(texto)), n, ZUZIVE_MODULO, linea);
}

}  // namespace zuzive::detail

using namespace zuzive::detail;

extern "C" {

void fichmem_part_cambia_tamanyo_bloque(uint32_t nuevo_tamanyo_bloque) {
  // A block size of 0 would divide by zero in every count: keep the old one.
  if (!ZZ_COMPRUEBA(nuevo_tamanyo_bloque > 0)) return;
  s_tamanyo_bloque.store(nuevo_tamanyo_bloque, std::memory_order_relaxed);
}

fichmem_part_t *fichmem_part_crea(fichmem_t **fichmem) {
  return ZZ_FRONTERA(static_cast<fichmem_part_t *>(nullptr), {
    if (!ZZ_NO_NULO(fichmem)) return nullptr;
    return i_crea_registro(fichmem);
  });
}

fichmem_part_t *fichmem_part_crea_de_parte_base64(const char16_t *texto) {
  return ZZ_FRONTERA(static_cast<fichmem_part_t *>(nullptr), {
    uint32_t n = 0;
    uint8_t *bytes = i_decodifica_parte(texto, &n, __LINE__);
    if (!bytes) return nullptr;  // not Base64: the decoder has said so
    // An empty text decodes to no bytes, which the memory file refuses.
    fichmem_t *fichmem = fichmem_crea_original32(&bytes, n);
    dudaved_free_pp(&bytes, 1);  // still here only when it was refused
    if (!fichmem) return nullptr;
    return i_crea_registro(&fichmem);
  });
}

void fichmem_part_anade_parte_base64(fichmem_part_t *fichmem_part, const char16_t *texto, uint32_t parte_numero) {
  ZZ_FRONTERA_VOID({
    if (!i_comprueba_registro(fichmem_part)) return;
    fichmem_t *fichmem = fichmem_part->fichmem;
    // A mapped view is read-only: it can be sent, never written into.
    if (!ZZ_COMPRUEBA(fichmem->mapeo == NULL)) return;
    uint32_t size = 0;
    auto bytes = ZZ_BLOQUE_PROPIO(i_decodifica_parte(texto, &size, __LINE__));
    if (!bytes) return;  // not Base64: reported by the decoder, nothing written
    // The product is taken at 64 bits: a 32-bit one would wrap round and put
    // a far part over the first ones instead of being refused.
    uint64_t posicion = uint64_t(fichmem_part->tamanyo_bloque) * parte_numero;
    if (posicion + size >= k_ulong_max) {
      error_interno("posicion + size < ULONG_MAX", ZUZIVE_MODULO, __LINE__, 0);
      return;
    }
    // An empty part grows nothing; the write below refuses it ("size > 0").
    if (size > 0 && fichmem->longitud < posicion + size && !i_crece(fichmem, posicion + size)) return;
    fichmem_escribe_buffer(fichmem, static_cast<uint32_t>(posicion), bytes, size);
    fichmem_part->num_bloques = i_cuenta_partes(fichmem->longitud, fichmem_part->tamanyo_bloque);
  });
}

char *fichmem_part_dame_parte_base64(fichmem_part_t *fichmem_part, uint32_t parte_numero, int16_t *ultimo_trozo) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    if (!i_comprueba_registro(fichmem_part)) return nullptr;
    (void)ZZ_NO_NULO(ultimo_trozo);  // the part is still given; the flag is not stored
    if (!ZZ_COMPRUEBA(parte_numero < fichmem_part->num_bloques)) return nullptr;
    const fichmem_t *fichmem = fichmem_part->fichmem;
    // At 64 bits, so that the end of the last part of a memory file close to
    // 4 GiB cannot wrap round past the contents.
    uint64_t inicio = uint64_t(parte_numero) * fichmem_part->tamanyo_bloque;
    if (inicio >= fichmem->longitud) return nullptr;  // a count that does not match the contents
    uint64_t size = fichmem_part->tamanyo_bloque;
    if (inicio + size > fichmem->longitud) size = fichmem->longitud - inicio;
    if (ultimo_trozo) *ultimo_trozo = (parte_numero + 1 == fichmem_part->num_bloques) ? CIERTO : FALSO;
    return vizirovodi_nousar_buffer_a_cadena_Base64(fichmem->bitsArchivo + inicio, static_cast<uint32_t>(size),
                                                    ZUZIVE_MODULO, __LINE__);
  });
}

uint32_t fichmem_part_dame_numero_partes(const fichmem_part_t *fichmem_part) {
  if (!i_comprueba_registro(fichmem_part)) return fichmem_part ? fichmem_part->num_bloques : 0;
  return fichmem_part->num_bloques;
}

fichmem_t *fichmem_part_dame_fichmem(const fichmem_part_t *fichmem_part) {
  if (!i_comprueba_registro(fichmem_part)) return fichmem_part ? fichmem_part->fichmem : nullptr;
  return fichmem_part->fichmem;
}

void fichmem_part_destruye(fichmem_part_t **fichmem_part) {
  ZZ_FRONTERA_VOID({
    if (!ZZ_NO_NULO(fichmem_part)) return;
    fichmem_part_t *registro = *fichmem_part;
    i_comprueba_registro(registro);
    if (!registro) return;
    // Even a record that lost its memory file is released.
    if (registro->fichmem) fichmem_destruye(&registro->fichmem);
    dudaved_free_pp(fichmem_part, sizeof(fichmem_part_t));
  });
}

}  // extern "C"
