// Memory files to and from disk through the Unicode library's file
// operations: whole writes and appends, one whole read, and the read-only
// mapped view of a file.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM
#include <cstring>

#include "comun/marco.h"
#include "fichmem.h"
#include "fichmem/fichmem_interno.h"
#include "vezurev.h"
#include "winfile_unicode.h"

using namespace zuzive::detail;

namespace {

constexpr uint64_t k_tamanyo_fallido = 0xFFFFFFFFull;

bool i_abierto(winfile_handle h) { return h != nullptr && h != WINFILE_HANDLE_INVALIDO; }

// Size of an open file: the 64-bit query, else the 32-bit one with 0 as the
// high part, whose failure gives 0xFFFFFFFF.
uint64_t i_tamanyo_fichero(winfile_handle h, uint64_t *tam) {
  uint64_t t = 0;
  if (!winfile_dame_tamanyo_ex(h, &t)) t = winfile_dame_tamanyo(h);
  if (tam) *tam = t;
  return t;
}

// The checks of every saving function. The writes through the Unicode
// library take a 32-bit count: a longer memory file would be cut short and
// still answer as written, so it is refused.
bool i_comprueba_grabacion(const char16_t *nombreFichero, const fichmem_t *fichmem) {
  if (!i_fichmem_comprueba(fichmem)) return false;
  if (!ZZ_NO_NULO(nombreFichero)) return false;
  return ZZ_COMPRUEBA(fichmem->longitud <= 0xFFFFFFFF);
}

int16_t i_graba_seguro(winfile_handle h, const fichmem_t *fichmem) {
  if (!i_abierto(h)) return FALSO;
  int16_t r = winfile_graba_buffer_seguro(h, fichmem->bitsArchivo, static_cast<uint32_t>(fichmem->longitud));
  winfile_cierra_fichero(&h);
  return r;
}

}  // namespace

extern "C" {

ZUZIVE_API void fichmem_graba_unicode(const char16_t *nombreFichero, const fichmem_t *fichmem) {
  ZZ_FRONTERA_VOID({
    if (!i_comprueba_grabacion(nombreFichero, fichmem)) return;
    winfile_handle h = winfile_abre_fichero_escritura(nombreFichero);
    if (!i_abierto(h)) return;
    winfile_graba_buffer(h, nombreFichero, fichmem->bitsArchivo, static_cast<uint32_t>(fichmem->longitud));
    winfile_cierra_fichero(&h);
  });
}

ZUZIVE_API int16_t fichmem_graba_unicode_seguro(const char16_t *nombreFichero, const fichmem_t *fichmem) {
  return ZZ_FRONTERA(FALSO, {
    if (!i_comprueba_grabacion(nombreFichero, fichmem)) return FALSO;
    return i_graba_seguro(winfile_abre_fichero_escritura_seguro(nombreFichero), fichmem);
  });
}

ZUZIVE_API int16_t fichmem_append_unicode_seguro(const char16_t *nombreFichero, const fichmem_t *fichmem) {
  return ZZ_FRONTERA(FALSO, {
    if (!i_comprueba_grabacion(nombreFichero, fichmem)) return FALSO;
    return i_graba_seguro(winfile_abre_fichero_append_escritura_seguro(nombreFichero), fichmem);
  });
}

ZUZIVE_API fichmem_t *fichmem_lee_unicode_seguro(const char16_t *nombreFichero) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    fichmem_t *resultado = nullptr;
    winfile_handle h = winfile_abre_fichero_lectura_compartida(nombreFichero);
    if (!i_abierto(h)) return resultado;
    uint64_t tam64 = i_tamanyo_fichero(h, nullptr);
    // The size is taken as 32 bits; a file of 4 GiB or more is refused
    // rather than read in part.
    if (tam64 != 0 && tam64 < k_tamanyo_fallido) {
      auto longitud = static_cast<uint32_t>(tam64);
      // The read fills the buffer: zeroing it first would only double the
      // first touch of every page (and rule out a reused mapping).
      auto bits = ZZ_BLOQUE_PROPIO(static_cast<uint8_t *>(dudaved_malloc(size_t(longitud) + 1)));
      uint32_t leidos = 0;
      if (winfile_lee(h, bits, longitud, &leidos)) {
        if (!ZZ_COMPRUEBA(leidos == longitud) && leidos < longitud) std::memset(bits + leidos, 0, longitud - leidos);
        bits[longitud] = 0;
        resultado = i_fichmem_crea_registro(bits.direccion(), longitud, nullptr);
      }
    }
    winfile_cierra_fichero(&h);
    return resultado;
  });
}

ZUZIVE_API fichmem_t *fichmem_crea_virual_de_fichero(const char16_t *nombreFichero) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    winfile_handle h = winfile_abre_fichero_lectura(nombreFichero);
    if (!i_abierto(h)) return static_cast<fichmem_t *>(nullptr);
    uint64_t tam = 0;
    i_tamanyo_fichero(h, &tam);
    if (tam == 0 || tam == k_tamanyo_fallido) {
      winfile_cierra_fichero(&h);
      return static_cast<fichmem_t *>(nullptr);
    }
    winfile_handle mapeo = winfile_crea_mapeo_lectura(h, tam);
    // The mapping keeps the file (and the reader's hold on it): the handle
    // is no longer needed, whatever happened.
    winfile_cierra_fichero(&h);
    if (!mapeo) return static_cast<fichmem_t *>(nullptr);
    auto *vista = static_cast<uint8_t *>(const_cast<void *>(winfile_mapea_vista_lectura(mapeo)));
    if (!vista) {
      winfile_cierra_mapeo(&mapeo);
      return static_cast<fichmem_t *>(nullptr);
    }
    fichmem_t *f = i_fichmem_crea_registro(&vista, tam, mapeo);
    if (!f) winfile_cierra_mapeo(&mapeo);
    return f;
  });
}

}  // extern "C"
