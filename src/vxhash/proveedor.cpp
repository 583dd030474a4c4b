// RFC 2104 over the provider table's SHA-256: the keyed start and the
// finish of i_hash_proveedor.
#include "vxhash/proveedor.h"

#include <cstring>

namespace zuzive::detail {

bool i_termina_exacto(const ProveedorSha256 &p, ContextoSha256 *c, uint8_t *destino, uint32_t cb) noexcept {
  // The provider writes its full digest, so it gets room for the largest one.
  uint8_t d[k_digesto_maximo];
  unsigned int escritos = 0;
  const bool bien = p.termina(c, d, &escritos) == 1 && escritos == cb && cb <= sizeof d;
  if (bien) std::memcpy(destino, d, cb);
  return bien;
}

bool i_empieza_hmac(const ProveedorSha256 &p, const AlgoritmoSha256 *md, ContextoSha256 *c, const void *clave,
                    uint32_t lclave, uint32_t cb, uint8_t *exterior, size_t capacidad, size_t &lleno) noexcept {
  const int bloque = p.longitud_bloque(md);
  if (bloque <= 0 || bloque % 8 != 0 || static_cast<size_t>(bloque) > capacidad || cb > static_cast<uint32_t>(bloque))
    return false;
  const size_t b = static_cast<size_t>(bloque);
  lleno = b;
  uint8_t k[k_bloque_maximo];
  bool bien = true;
  size_t lk = lclave;
  if (lclave > b) {
    bien = p.inicia(c, md) == 1 && p.actualiza(c, clave, lclave) == 1 && i_termina_exacto(p, c, k, cb);
    lk = cb;
  } else if (lclave > 0) {
    std::memcpy(k, clave, lclave);
  }
  std::memset(k + lk, 0, b - lk);
  // Eight bytes at a time: every digest's block is a multiple of eight.
  uint8_t interior[k_bloque_maximo];
  for (size_t i = 0; i < b; i += 8) {
    uint64_t x;
    std::memcpy(&x, k + i, 8);
    const uint64_t xi = x ^ 0x3636363636363636ull, xe = x ^ 0x5c5c5c5c5c5c5c5cull;
    std::memcpy(interior + i, &xi, 8);
    std::memcpy(exterior + i, &xe, 8);
  }
  bien = bien && p.inicia(c, md) == 1 && p.actualiza(c, interior, b) == 1;
  // Key material does not stay behind on the stack.
  i_borra_seguro(k, b);
  i_borra_seguro(interior, b);
  return bien;
}

bool i_termina_hmac(const ProveedorSha256 &p, const AlgoritmoSha256 *md, ContextoSha256 *c, uint8_t *exterior,
                    uint32_t cb, uint8_t *destino) noexcept {
  uint8_t interno[k_digesto_maximo];
  const int bloque = p.longitud_bloque(md);
  return cb <= sizeof interno && i_termina_exacto(p, c, interno, cb) && p.inicia(c, md) == 1 &&
         p.actualiza(c, exterior, static_cast<size_t>(bloque)) == 1 && p.actualiza(c, interno, cb) == 1 &&
         i_termina_exacto(p, c, destino, cb);
}

}  // namespace zuzive::detail
