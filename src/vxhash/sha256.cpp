// SHA-256, HMAC-SHA-256 and the keyed security hash chained from them. On a
// processor with the SHA extensions the digests are the library's own
// (sha256_shani.cpp); elsewhere they come from the system's provider
// (libcrypto, or BCrypt on Windows), HMAC then being RFC 2104 over its
// SHA-256 with the algorithm fetched once per process, since a MAC object of
// the provider costs several times the hash of a short message to set up.
#define ZUZIVE_MODULO ZZ_MODULO_VXHASH
#include "vxhash.h"

#include <cstdlib>
#include <cstring>

#include "comun/marco.h"
#include "vezurev.h"
#include "vxhash/proveedor.h"
#include "vxhash/sha256_nucleo.h"

namespace zuzive::detail {
namespace {

// The table in use, a copy of the system's until a test changes it.
ProveedorSha256 &i_tabla() noexcept {
  static ProveedorSha256 s_proveedor = i_proveedor_sha256_real();
  return s_proveedor;
}

}  // namespace

ProveedorSha256 &i_proveedor_sha256() noexcept { return i_tabla(); }

bool i_hash_proveedor(bool hmac, const void *clave, uint32_t lclave, const void *datos, uint32_t n,
                      uint32_t *cbHash, uint8_t **pbHash) noexcept {
  const bool con_cb = ZZ_NO_NULO(cbHash);
  const bool con_pb = ZZ_NO_NULO(pbHash);
  if (!con_cb || !con_pb) return false;
  *cbHash = 0;
  *pbHash = nullptr;
  if (datos == nullptr || n == 0) return false;
  // A key that is not there cannot be used: the provider would refuse it.
  if (hmac && clave == nullptr && lclave != 0) return false;

  const ProveedorSha256 &p = i_tabla();
  const AlgoritmoSha256 *md = p.algoritmo();
  if (md == nullptr) return false;
  ContextoSha256 *c = p.nuevo_contexto();
  bool bien = c != nullptr;
  int cb = 0;
  if (bien) {
    cb = p.longitud_digesto(md);
    bien = cb > 0 && static_cast<size_t>(cb) <= k_digesto_maximo;
  }
  if (bien) {
    *cbHash = static_cast<uint32_t>(cb);
    *pbHash = static_cast<uint8_t *>(p.reserva(static_cast<size_t>(cb)));
    bien = *pbHash != nullptr;
  }
  uint8_t exterior[k_bloque_maximo];
  size_t lleno = 0;
  if (bien) {
    bien = hmac ? i_empieza_hmac(p, md, c, clave, lclave, *cbHash, exterior, sizeof exterior, lleno)
                : p.inicia(c, md) == 1;
  }
  if (bien) bien = p.actualiza(c, datos, n) == 1;
  if (bien) {
    bien = hmac ? i_termina_hmac(p, md, c, exterior, *cbHash, *pbHash) : i_termina_exacto(p, c, *pbHash, *cbHash);
  }
  if (lleno != 0) i_borra_seguro(exterior, lleno);
  if (c != nullptr) p.libera_contexto(c);
  return bien;
}

namespace {

// The own digest serves while the provider table is the real one: a test
// that puts other operations in it wants the provider's path.
bool i_con_nucleo_propio() {
  return i_sha256_usa_propio() && std::memcmp(&i_tabla(), &i_proveedor_sha256_real(), sizeof(ProveedorSha256)) == 0;
}

// The own digest into d (32 bytes), with the provider path's answers for
// input it refuses.
bool i_hash_propio(bool hmac, const void *clave, uint32_t lclave, const void *datos, uint32_t n, uint8_t *d) {
  if (datos == nullptr || n == 0) return false;
  if (hmac && clave == nullptr && lclave != 0) return false;
  if (hmac)
    i_hmac_sha256_propio(clave, lclave, datos, n, d);
  else
    i_sha256_propio(datos, n, d);
  return true;
}

// The digest of the routine as hexadecimal text, or null; the digest buffer
// is released either way.
char *i_texto_de(bool hmac, const void *clave, uint32_t lclave, const void *datos, uint32_t n) {
  if (i_con_nucleo_propio()) {
    uint8_t d[32];
    if (!i_hash_propio(hmac, clave, lclave, datos, n, d)) return nullptr;
    return vizirovodi_nousar_buffer_a_cadena_hexadecimal(d, sizeof d, ZUZIVE_MODULO, __LINE__);
  }
  uint32_t cb = 0;
  uint8_t *pb = nullptr;
  char *texto = nullptr;
  if (i_hash_proveedor(hmac, clave, lclave, datos, n, &cb, &pb))
    texto = vizirovodi_nousar_buffer_a_cadena_hexadecimal(pb, cb, ZUZIVE_MODULO, __LINE__);
  if (pb != nullptr) i_tabla().libera(pb);
  return texto;
}

char *i_sha256(const char *texto) { return i_texto_de(false, nullptr, 0, texto, cad_longitud_cadena(texto)); }

char *i_hmac(const char *clave, const char *mensaje) {
  return i_texto_de(true, clave, cad_longitud_cadena(clave), mensaje, cad_longitud_cadena(mensaje));
}

// The first text in lower case by the library's wide case rules (those of
// the multi-instance names), so that "MUÑOZ" and "muñoz" are one name. The
// round trip through UTF-16 keeps every byte that is not a letter as it was
// (even bytes that are not UTF-8), and ASCII folds as A-Z to a-z always did.
char *i_minusculas_anchas(const char *texto) {
  auto ancho = ZZ_ANCHO_PROPIO(unicode_convierte_ANSI_a_UNICODE(texto));
  widestr_nousar_convertir_a_minusculas(ancho, ZUZIVE_MODULO, __LINE__);
  return unicode_UNICODE_a_ANSI(ancho);
}

char *i_hash_seguridad(int64_t numero, const char *texto1, const char *texto2) {
  if (!dorudar_hay_texto(texto1) || !dorudar_hay_texto(texto2)) return nullptr;
  auto l = ZZ_TEXTO_PROPIO(i_minusculas_anchas(texto1));
  auto num = ZZ_TEXTO_PROPIO(nousar_formatea("%lli", static_cast<long long>(numero)));
  // Each link takes the previous one's hexadecimal text; a link without a
  // text (only a failing provider gives none) ends the chain with null.
  auto h1 = ZZ_TEXTO_PROPIO(i_sha256(num));
  auto h2 = ZZ_TEXTO_PROPIO(h1 ? i_hmac(num, h1) : nullptr);
  auto h3 = ZZ_TEXTO_PROPIO(h2 ? i_hmac(l, h2) : nullptr);
  auto h4 = ZZ_TEXTO_PROPIO(h3 ? i_hmac(texto2, h3) : nullptr);
  return h4 ? i_hmac(h4, texto2) : nullptr;
}

}  // namespace
}  // namespace zuzive::detail

using namespace zuzive::detail;

ZUZIVE_API char *vxhash_sha256(const char *texto) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), { return i_sha256(texto); });
}

ZUZIVE_API char *vxhash_sha256_buffer(const void *datos, uint32_t n) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), { return i_texto_de(false, nullptr, 0, datos, n); });
}

ZUZIVE_API char *vxhash_sha256_hmac(const void *clave, uint32_t lclave, const char *mensaje) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr),
                     { return i_texto_de(true, clave, lclave, mensaje, cad_longitud_cadena(mensaje)); });
}

ZUZIVE_API uint8_t *vxhash_sha256_hmac_raw(const void *clave, uint32_t lclave, const char *mensaje,
                                           uint32_t *tamanyo) {
  return ZZ_FRONTERA(static_cast<uint8_t *>(nullptr), {
    if (!ZZ_NO_NULO(tamanyo)) return static_cast<uint8_t *>(nullptr);
    *tamanyo = 0;
    if (i_con_nucleo_propio()) {
      uint8_t d[32];
      if (!i_hash_propio(true, clave, lclave, mensaje, cad_longitud_cadena(mensaje), d))
        return static_cast<uint8_t *>(nullptr);
      auto *r = static_cast<uint8_t *>(dudaved_malloc(sizeof d));
      std::memcpy(r, d, sizeof d);
      *tamanyo = sizeof d;
      i_borra_seguro(d, sizeof d);
      return r;
    }
    uint32_t cb = 0;
    uint8_t *pb = nullptr;
    uint8_t *r = nullptr;
    if (i_hash_proveedor(true, clave, lclave, mensaje, cad_longitud_cadena(mensaje), &cb, &pb)) {
      r = static_cast<uint8_t *>(dudaved_malloc(cb));
      std::memcpy(r, pb, cb);
      *tamanyo = cb;
    }
    if (pb != nullptr) i_tabla().libera(pb);
    return r;
  });
}

ZUZIVE_API char *vxhash_calcula_hash_seguridad(int64_t numero, const char *texto1, const char *texto2) {
  return ZZ_FRONTERA(static_cast<char *>(nullptr), { return i_hash_seguridad(numero, texto1, texto2); });
}
