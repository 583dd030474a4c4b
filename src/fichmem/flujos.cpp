// Memory files to and from disk through the library's checked streams:
// saving one or several memory files into a new file and reading a whole
// file. Failures of the opening, reading, writing and closing are reported
// (and a full disk ends the process) by the stream layer itself.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM
#include "comun/marco.h"
#include "fichmem.h"
#include "fichmem/fichmem_interno.h"
#include "vezurev.h"
#include "vxlongpath.h"
#include "zuzive_apertura.h"
#include "zuzive_cierre.h"
#include "zuzive_escritura.h"
#include "zuzive_lectura.h"
#include "zuzive_posicion.h"

using namespace zuzive::detail;

namespace {

void i_escribe(FILE *stream, const fichmem_t *fichmem) {
  f_lc_fwrite(fichmem->bitsArchivo, 1, static_cast<size_t>(fichmem->longitud), stream, ZUZIVE_MODULO, __LINE__);
}

// The optional memory files of fichmem_graba_varios: each given one gets
// the record check; one that fails it is left out of the file.
bool i_opcional_valido(const fichmem_t *fichmem) { return fichmem != nullptr && i_fichmem_comprueba(fichmem); }

}  // namespace

extern "C" {

ZUZIVE_API void fichmem_graba(const char *nombreFichero, const fichmem_t *fichmem) {
  ZZ_FRONTERA_VOID({
    if (!i_fichmem_comprueba(fichmem)) return;
    // The opening would retry a null name for ever.
    if (!ZZ_NO_NULO(nombreFichero)) return;
    FILE *stream = f_lc_fopen(nombreFichero, "w+b", ZUZIVE_MODULO, __LINE__);
    i_escribe(stream, fichmem);
    lc_fclose(stream);
  });
}

ZUZIVE_API void fichmem_graba_varios(const char16_t *nombreFichero, const fichmem_t *fichmem,
                                     const fichmem_t *fichmem2, const fichmem_t *fichmem3,
                                     const fichmem_t *fichmem4) {
  ZZ_FRONTERA_VOID({
    // Without the first there is nothing to save: the file is not touched.
    if (!i_fichmem_comprueba(fichmem)) return;
    if (!ZZ_NO_NULO(nombreFichero)) return;
    bool bien2 = i_opcional_valido(fichmem2);
    bool bien3 = false, bien4 = false;
    if (fichmem3) {
      (void)ZZ_NO_NULO(fichmem2);
      bien3 = i_fichmem_comprueba(fichmem3);
    }
    if (fichmem4) {
      (void)ZZ_NO_NULO(fichmem3);
      bien4 = i_fichmem_comprueba(fichmem4);
    }
    FILE *stream = f_lc_fopen_u(nombreFichero, u"w+b", ZUZIVE_MODULO, __LINE__);
    // After a reported gap the given ones are still written, in order.
    i_escribe(stream, fichmem);
    if (bien2) i_escribe(stream, fichmem2);
    if (bien3) i_escribe(stream, fichmem3);
    if (bien4) i_escribe(stream, fichmem4);
    lc_fclose(stream);
  });
}

ZUZIVE_API fichmem_t *fichmem_lee_unicode(const char16_t *nombreFichero) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    if (!ZZ_NO_NULO(nombreFichero)) return static_cast<fichmem_t *>(nullptr);
    // A directory has a size by name, but the opening below would retry it
    // without end: it is no file to load.
    vxlongpath_atributos_t atributos{};
    if (vxlongpath_GetFileAttributesExW(nombreFichero, VXLONGPATH_GetFileExInfoStandard, &atributos) != 0 &&
        (atributos.dwFileAttributes & VXLONGPATH_ATRIBUTO_DIRECTORIO) != 0) {
      error_interno_msg_u(u"(atributos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0", ZUZIVE_MODULO, __LINE__,
                          nombreFichero, FALSO);
      return static_cast<fichmem_t *>(nullptr);
    }
    uint32_t longitud = cdir_longitud_fichero_u(nombreFichero);
    if (longitud == 0) {
      error_interno_msg_u(u"longitud > 0", ZUZIVE_MODULO, __LINE__, nombreFichero, FALSO);
      return static_cast<fichmem_t *>(nullptr);
    }
    auto bits = ZZ_BLOQUE_PROPIO(i_fichmem_reserva(uint64_t(longitud) + 1));
    FILE *stream = f_lc_fopen_u(nombreFichero, u"rb", ZUZIVE_MODULO, __LINE__);
    // The size by name is 32 bits: of a file of 4 GiB or more (reported by
    // the size query) it is the low part, and reading that much would make
    // a memory file of part of the file.
    if (cdir_longitud_fichero_puntero(stream) > int64_t{0xFFFFFFFF}) {
      lc_fclose(stream);
      return static_cast<fichmem_t *>(nullptr);
    }
    f_lc_fread(bits, 1, longitud, stream, ZUZIVE_MODULO, __LINE__);
    lc_fclose(stream);
    bits[longitud] = 0;
    return i_fichmem_crea_registro(bits.direccion(), longitud, nullptr);
  });
}

ZUZIVE_API fichmem_t *fichmem_lee(const char *nombreFichero) {
  return ZZ_FRONTERA(static_cast<fichmem_t *>(nullptr), {
    if (!ZZ_NO_NULO(nombreFichero)) return static_cast<fichmem_t *>(nullptr);
    return fichmem_lee_unicode(ZZ_ANCHO(nombreFichero));
  });
}

}  // extern "C"
