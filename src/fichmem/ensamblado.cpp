// Content assembly (the fichmem_genera_contenidoN family, one table of
// members over one routine) and the release of fixed contents at exit.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM
#include "atexit.h"
#include "comun/marco.h"
#include "fichmem.h"
#include "fichmem/fichmem_interno.h"
#include "vezurev.h"
#include "videruzorado.h"

namespace zuzive::detail {
namespace {

// The largest member; the pieces are gathered on the stack.
constexpr size_t k_max_trozos = 53;

bool i_copia_trozo(uint8_t *bitsArchivo_destino, uint64_t *offset, const fichmem_t *fichmem_trozo) {
  bool bien = ZZ_NO_NULO(bitsArchivo_destino);
  bien = ZZ_NO_NULO(offset) && bien;
  bien = ZZ_NO_NULO(fichmem_trozo) && bien;
  if (!bien) return false;
  vxstdc_memcpy(bitsArchivo_destino + *offset, fichmem_trozo->bitsArchivo, static_cast<size_t>(fichmem_trozo->longitud));
  *offset += fichmem_trozo->longitud;
  return true;
}

// Asks each supplier for its piece, in order, before anything is copied;
// a missing supplier or piece stops the assembly with the variable null.
void i_genera_contenido(fichmem_t **fichmem, const fncptr_dame_contenido_const *fuentes, size_t n) {
  if (!ZZ_NO_NULO(fichmem)) return;
  // Going on would drop the memory file the variable holds.
  if (!ZZ_COMPRUEBA(*fichmem == NULL)) return;
  const fichmem_t *trozos[k_max_trozos];
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    fncptr_dame_contenido_const fncptr_dame_contenido_const = fuentes[i];
    if (!ZZ_NO_NULO(fncptr_dame_contenido_const)) return;
    const fichmem_t *fichmem_trozo = fncptr_dame_contenido_const();
    if (!ZZ_NO_NULO(fichmem_trozo)) return;
    if (!i_fichmem_comprueba(fichmem_trozo)) return;
    trozos[i] = fichmem_trozo;
    total += fichmem_trozo->longitud;
  }
  auto bits = ZZ_BLOQUE_PROPIO(i_fichmem_reserva(total + 1));
  if (!bits) return;
  uint64_t offset = 0;
  for (size_t i = 0; i < n; ++i) i_copia_trozo(bits, &offset, trozos[i]);
  bits[total] = 0;
  *fichmem = i_fichmem_crea_registro(bits.direccion(), total, nullptr);
}

void i_destruye_al_salir(void *parametro) {
  auto *bloque = static_cast<const uint64_t *>(parametro);
  if (!bloque) return;
  auto **variable = reinterpret_cast<fichmem_t **>(static_cast<uintptr_t>(bloque[0]));
  // Nothing to release when the variable was emptied before exit.
  if (variable && *variable) fichmem_destruye(variable);
}

}  // namespace
}  // namespace zuzive::detail

using namespace zuzive::detail;

extern "C" {

#define ZZ_NOMBRE_FUENTE(i) f##i
#define ZZ_DEFINE_GENERA(n)                                                                             \
  ZUZIVE_API void fichmem_genera_contenido##n(fichmem_t **fichmem, FICHMEM_I_R##n(FICHMEM_I_P)) {      \
    static_assert(n <= k_max_trozos);                                                                    \
    ZZ_FRONTERA_VOID({                                                                                   \
      const fncptr_dame_contenido_const fuentes[] = {FICHMEM_I_R##n(ZZ_NOMBRE_FUENTE)};                  \
      i_genera_contenido(fichmem, fuentes, n);                                                           \
    });                                                                                                  \
  }
FICHMEM_GENERA_MIEMBROS(ZZ_DEFINE_GENERA)
#undef ZZ_DEFINE_GENERA
#undef ZZ_NOMBRE_FUENTE

ZUZIVE_API void fichmem_registra_atexit_contenido(fichmem_t **fichmem) {
  ZZ_FRONTERA_VOID({
    // The exit callback goes through the address: a null one is refused now.
    if (!ZZ_NO_NULO(fichmem)) return;
    nousar_atexit_anade(i_destruye_al_salir, dudaved_parametro(1, 8, fichmem), ZUZIVE_MODULO, __LINE__);
  });
}

}  // extern "C"
