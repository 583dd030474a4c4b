// The memory file core: the record and its checks, creation by copy, by
// hand-over and from text, copies of the contents, positioned reads and
// writes, comparison, checksum and the text forms.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM
#include "comun/marco.h"
#include "fichmem.h"
#include "fichmem/fichmem_interno.h"
#include "vezurev.h"
#include "videruzorado.h"
#include "vxhash.h"
#include "winfile.h"

namespace zuzive::detail {

// The null record is tested first because the later tests read through it. A length of 0 is
// remembered rather than returned at once, so the buffer pointer is tested as well; the result is
// true only for a non-zero length together with a non-null buffer.
bool i_fichmem_comprueba(const fichmem_t *fichmem) {
  if (!ZZ_NO_NULO(fichmem)) return false;
  bool bien = ZZ_COMPRUEBA(fichmem->longitud > 0);
  if (!ZZ_NO_NULO(fichmem->bitsArchivo)) return false;
  return bien;
}

// Zero-filled block for callers that fill it themselves. They ask for longitud + 1 to have room
// for a closing 0; if that sum wrapped round to 0 it is refused here, which also keeps the index
// num_bytes - 1 in range.
uint8_t *i_fichmem_reserva(uint64_t num_bytes) {
  if (!ZZ_COMPRUEBA(num_bytes > 0)) return nullptr;
  auto *p = static_cast<uint8_t *>(dudaved_calloc(static_cast<size_t>(num_bytes), 1));
  p[num_bytes - 1] = 0;
  return p;
}

// The copy holds exactly num_bytes, with no closing 0 after them, and belongs to the caller. A
// count of 0 or a null source gives null before anything is allocated.
uint8_t *i_fichmem_copia_bytes(const void *origen, uint64_t num_bytes) {
  if (!ZZ_COMPRUEBA(num_bytes > 0)) return nullptr;
  if (!ZZ_NO_NULO(origen)) return nullptr;
  // Every byte is overwritten at once: no need for the zero fill.
  auto *p = static_cast<uint8_t *>(dudaved_malloc(static_cast<size_t>(num_bytes)));
  vxstdc_memcpy(p, origen, static_cast<size_t>(num_bytes));
  return p;
}

// Common end of the creation paths. The buffer comes as a pointer to the owner's variable so that
// ownership can move: every refusal returns before the take-over, and the owner can then still
// release or reuse the buffer.
fichmem_t *i_fichmem_crea_registro(uint8_t **bitsArchivo, uint64_t longitud, void *mapeo) {
  if (!ZZ_NO_NULO(bitsArchivo)) return nullptr;
  // A refused length leaves the buffer with its owner: no memory file of
  // length 0 is made and nothing is taken over.
  if (!ZZ_COMPRUEBA(longitud > 0)) return nullptr;
  if (!ZZ_NO_NULO(*bitsArchivo)) return nullptr;
  auto *fichmem = static_cast<fichmem_t *>(dudaved_malloc(sizeof(fichmem_t)));
  // Empties the owner's variable as it takes the pointer, so the owner's later release finds
  // nothing and the bytes have a single owner.
  fichmem->bitsArchivo = static_cast<uint8_t *>(dudaved_asigna_doble_puntero_no_null(bitsArchivo));
  fichmem->longitud = longitud;
  // Null means a heap buffer. Any other value marks a mapped view, which i_escribe refuses to
  // write and fichmem_destruye unmaps instead of freeing.
  fichmem->mapeo = mapeo;
  i_fichmem_comprueba(fichmem);
  return fichmem;
}

}  // namespace zuzive::detail

using namespace zuzive::detail;

namespace {

// The copy is held by a local owner until the record takes it, so a refused record does not leak
// it. The caller's bytes are only read and stay the caller's.
fichmem_t *i_crea_copiando(const void *bytes, uint64_t longitud) {
  auto copia = ZZ_BLOQUE_PROPIO(i_fichmem_copia_bytes(bytes, longitud));
  if (!copia) return nullptr;
  return i_fichmem_crea_registro(copia.direccion(), longitud, nullptr);
}

// Hand-over without copying. Testing the pointers here means that a null buffer is refused as such
// before its length is looked at.
fichmem_t *i_crea_original(uint8_t **bitsArchivo, uint64_t longitud) {
  if (!ZZ_NO_NULO(bitsArchivo)) return nullptr;
  if (!ZZ_NO_NULO(*bitsArchivo)) return nullptr;
  return i_fichmem_crea_registro(bitsArchivo, longitud, nullptr);
}

// A decoded buffer becomes the memory file's own; when the record is
// refused (text that decodes to nothing) it is released here.
fichmem_t *i_crea_de_decodificado(uint8_t *decodificado, uint32_t n) {
  auto bytes = ZZ_BLOQUE_PROPIO(decodificado);
  if (!bytes) return nullptr;  // not valid text: the decoder reported it
  return i_fichmem_crea_registro(bytes.direccion(), n, nullptr);
}

// The positioned-copy checks, in order. The sum posicion + size is not
// formed as such: a size near 2^64 would wrap round and pass.
bool i_comprueba_tramo(const fichmem_t *fichmem, uint32_t posicion, uint64_t size, const void *buffer) {
  if (!ZZ_NO_NULO(fichmem)) return false;
  // A failed test does not end the checks, so one call goes through size, bounds and buffer. Size
  // 0 needs its own test: at posicion equal to longitud it would pass the bounds.
  bool bien = ZZ_COMPRUEBA(size > 0);
  // The first comparison keeps the subtraction from going below zero. With longitud 10 and size 4,
  // posicion 6 passes (6 <= 6) and 7 is refused; with size 12 the subtraction is not reached.
  if (!(size <= fichmem->longitud && posicion <= fichmem->longitud - size)) {
    error_interno("posicion + size <= fichmem->longitud", ZUZIVE_MODULO, __LINE__, 0);
    bien = false;
  }
  if (!ZZ_NO_NULO(buffer)) bien = false;
  return bien;
}

// 2 × size bytes for a run of wide characters; a count whose byte size
// does not fit in 64 bits saturates, which the bounds check refuses.
uint64_t i_bytes_de_caracteres(uint64_t size) { return size > UINT64_MAX / 2 ? UINT64_MAX : size * 2; }

// The record is checked before its mapeo is read, and the range before the copy, so a refused
// write changes no byte. Writing never lengthens the contents: the whole run must fit in the
// present longitud.
void i_escribe(fichmem_t *fichmem, uint32_t posicion, const void *buffer, uint64_t size) {
  if (!i_fichmem_comprueba(fichmem)) return;
  // A mapped view is read-only memory: a write would fault.
  if (!ZZ_COMPRUEBA(fichmem->mapeo == NULL)) return;
  if (!i_comprueba_tramo(fichmem, posicion, size, buffer)) return;
  vxstdc_memcpy(fichmem->bitsArchivo + posicion, buffer, static_cast<size_t>(size));
}

// A mapped view is accepted here, since reading does not alter it. On refusal the destination is
// left untouched, which is why the fixed-size readers below start their value at 0.
bool i_lee(const fichmem_t *fichmem, uint32_t posicion, void *buffer, uint64_t size) {
  if (!i_fichmem_comprueba(fichmem)) return false;
  if (!i_comprueba_tramo(fichmem, posicion, size, buffer)) return false;
  vxstdc_memcpy(buffer, fichmem->bitsArchivo + posicion, static_cast<size_t>(size));
  return true;
}

}  // namespace

extern "C" {

ZUZIVE_API fichmem_t *fichmem_crea(const void *bytes, uint64_t longitud) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), { return i_crea_copiando(bytes, longitud); });
}

ZUZIVE_API fichmem_t *fichmem_crea32(const void *bytes, uint32_t longitud) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), { return i_crea_copiando(bytes, longitud); });
}

// The length leaves out the closing 0: "abc" gives 3 bytes. An empty text has length 0 and is
// refused.
ZUZIVE_API fichmem_t *fichmem_crea_de_cadena(const char *cadena) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    if (!ZZ_NO_NULO(cadena)) return nullptr;
    return i_crea_copiando(cadena, vxstdc_strlen(cadena));
  });
}

// Takes over the text's own block instead of copying it, so *cadena must be a block that the
// library's release accepts. An empty text is refused and stays with the caller.
ZUZIVE_API fichmem_t *fichmem_crea_desde_cadena(char **cadena) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    if (!ZZ_NO_NULO(cadena)) return nullptr;
    if (!ZZ_NO_NULO(*cadena)) return nullptr;
    return i_fichmem_crea_registro(reinterpret_cast<uint8_t **>(cadena), vxstdc_strlen(*cadena), nullptr);
  });
}

ZUZIVE_API fichmem_t *fichmem_crea_desde_cadena_base64(const char *texto) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    uint32_t n = 0;
    uint8_t *bytes = vizirovodi_nousar_cadena_Base64_a_buffer(texto, &n, ZUZIVE_MODULO, __LINE__);
    return i_crea_de_decodificado(bytes, n);
  });
}

ZUZIVE_API fichmem_t *fichmem_crea_desde_cadena_hexadecimal(const char *texto) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    uint32_t n = 0;
    uint8_t *bytes = vizirovodi_nousar_cadena_hexadecimal_a_buffer(texto, &n, ZUZIVE_MODULO, __LINE__);
    return i_crea_de_decodificado(bytes, n);
  });
}

ZUZIVE_API fichmem_t *fichmem_crea_original(uint8_t **bitsArchivo, uint64_t longitud) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), { return i_crea_original(bitsArchivo, longitud); });
}

ZUZIVE_API fichmem_t *fichmem_crea_original32(uint8_t **bitsArchivo, uint32_t longitud) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), { return i_crea_original(bitsArchivo, longitud); });
}

// The new record has its own heap buffer and a null mapeo, so the copy of a mapped view can be
// written even though the view cannot.
ZUZIVE_API fichmem_t *fichmem_copia(const fichmem_t *fichmem) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    if (!i_fichmem_comprueba(fichmem)) return nullptr;
    return i_crea_copiando(fichmem->bitsArchivo, fichmem->longitud);
  });
}

// No closing 0 is added: the caller has to take the size from the record.
ZUZIVE_API uint8_t *fichmem_copia_contenido(const fichmem_t *fichmem) {
  return ZZ_FRONTERA(static_cast<uint8_t *>(nullptr), {
    if (!i_fichmem_comprueba(fichmem)) return nullptr;
    return i_fichmem_copia_bytes(fichmem->bitsArchivo, fichmem->longitud);
  });
}

// Contents of 5 bytes give a block of 6, the last one 0. A 0 byte inside the contents is copied
// too, and string functions will stop there.
ZUZIVE_API char *fichmem_copia_contenido_como_cadena(const fichmem_t *fichmem) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    if (!i_fichmem_comprueba(fichmem)) return nullptr;
    uint8_t *p = i_fichmem_reserva(fichmem->longitud + 1);
    if (!p) return nullptr;
    vxstdc_memcpy(p, fichmem->bitsArchivo, static_cast<size_t>(fichmem->longitud));
    p[fichmem->longitud] = 0;
    return reinterpret_cast<char *>(p);
  });
}

// The result of the record check is not used to stop: a record with length 0 or without a buffer
// is still released. Only a null pointer ends the call early.
ZUZIVE_API void fichmem_destruye(fichmem_t **fichmem) {
  ZZ_FRONTERA_VOID({
    if (!ZZ_NO_NULO(fichmem)) return;
    fichmem_t *f = *fichmem;
    i_fichmem_comprueba(f);
    if (!f) return;
    if (f->mapeo) {
      // The view goes before the mapping it belongs to, and needs both the mapping and the
      // address, so neither field may be cleared earlier.
      if (f->bitsArchivo) winfile_desmapea_vista(f->mapeo, f->bitsArchivo);
      winfile_cierra_mapeo(&f->mapeo);
      f->bitsArchivo = nullptr;
    } else {
      dudaved_free_pp(&f->bitsArchivo, 1);
    }
    dudaved_free_pp(fichmem, sizeof(fichmem_t));
  });
}

ZUZIVE_API void fichmem_escribe_buffer(fichmem_t *fichmem, uint32_t posicion, const void *buffer, uint64_t size) {
  ZZ_FRONTERA_VOID({ i_escribe(fichmem, posicion, buffer, size); });
}

// posicion counts bytes but size counts 16-bit characters: size 3 at posicion 4 writes bytes 4 to
// 9.
ZUZIVE_API void fichmem_escribe_buffer_u(fichmem_t *fichmem, uint32_t posicion, const char16_t *buffer,
                                         uint64_t size) {
  ZZ_FRONTERA_VOID({ i_escribe(fichmem, posicion, buffer, i_bytes_de_caracteres(size)); });
}

ZUZIVE_API void fichmem_escribe_ulong_en_posicion(fichmem_t *fichmem, uint32_t posicion, uint32_t valor) {
  ZZ_FRONTERA_VOID({
    // As the value lies in memory: little-endian on every target of the library.
    i_escribe(fichmem, posicion, &valor, sizeof valor);
  });
}

ZUZIVE_API void fichmem_lee_buffer(const fichmem_t *fichmem, uint32_t posicion, void *buffer, uint64_t size) {
  ZZ_FRONTERA_VOID({ i_lee(fichmem, posicion, buffer, size); });
}

ZUZIVE_API void fichmem_lee_buffer_u(const fichmem_t *fichmem, uint32_t posicion, char16_t *buffer, uint64_t size) {
  ZZ_FRONTERA_VOID({ i_lee(fichmem, posicion, buffer, i_bytes_de_caracteres(size)); });
}

// A refused read gives 0, the same as a stored 0, so a caller that must tell them apart has to
// check the range first. The bytes are copied, so posicion needs no alignment.
ZUZIVE_API uint32_t fichmem_lee_ulong_en_posicion(const fichmem_t *fichmem, uint32_t posicion) {
  return ZZ_FRONTERA(uint32_t{0}, {
    uint32_t v = 0;
    i_lee(fichmem, posicion, &v, sizeof v);
    return v;
  });
}

ZUZIVE_API uint16_t fichmem_lee_ushort_en_posicion(const fichmem_t *fichmem, uint32_t posicion) {
  return ZZ_FRONTERA(uint16_t{0}, {
    uint16_t v = 0;
    i_lee(fichmem, posicion, &v, sizeof v);
    return v;
  });
}

// Both records are checked before either result is used, so a fault in the first does not hide one
// in the second. Two null pointers are not equal: an invalid record gives FALSO.
ZUZIVE_API int16_t fichmem_sonIguales(const fichmem_t *fichmem1, const fichmem_t *fichmem2) {
  return ZZ_FRONTERA(FALSO, {
    bool bien1 = i_fichmem_comprueba(fichmem1);
    bool bien2 = i_fichmem_comprueba(fichmem2);
    if (!bien1 || !bien2) return FALSO;
    if (fichmem1->longitud != fichmem2->longitud) return FALSO;
    return vxstdc_memcmp(fichmem1->bitsArchivo, fichmem2->bitsArchivo, static_cast<size_t>(fichmem1->longitud)) == 0
               ? CIERTO
               : FALSO;
  });
}

ZUZIVE_API uint32_t fichmem_calcula_crc32(const fichmem_t *fichmem) {
  return ZZ_FRONTERA(uint32_t{0}, {
    if (!i_fichmem_comprueba(fichmem)) return uint32_t{0};
    return vxhash_calcula_crc32(fichmem->bitsArchivo, fichmem->longitud);
  });
}

ZUZIVE_API char *fichmem_convierte_a_cadena_base64(const fichmem_t *fichmem) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    if (!i_fichmem_comprueba(fichmem)) return static_cast<char *>(nullptr);
    // The encoder takes a 32-bit count: a longer memory file would be cut.
    if (!ZZ_COMPRUEBA(fichmem->longitud <= 0xFFFFFFFF)) return static_cast<char *>(nullptr);
    return vizirovodi_nousar_buffer_a_cadena_Base64(fichmem->bitsArchivo, static_cast<uint32_t>(fichmem->longitud),
                                                    ZUZIVE_MODULO, __LINE__);
  });
}

// The same 32-bit limit as the Base64 form, tested before the cast that would drop the high part
// of the length.
ZUZIVE_API char *fichmem_convierte_a_cadena_hexadecimal(const fichmem_t *fichmem) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), {
    if (!i_fichmem_comprueba(fichmem)) return static_cast<char *>(nullptr);
    if (!ZZ_COMPRUEBA(fichmem->longitud <= 0xFFFFFFFF)) return static_cast<char *>(nullptr);
    return vizirovodi_nousar_buffer_a_cadena_hexadecimal(
        fichmem->bitsArchivo, static_cast<uint32_t>(fichmem->longitud), ZUZIVE_MODULO, __LINE__);
  });
}

}  // extern "C"
