// The Windows provider table of SHA-256 (src/vxhash/proveedor_bcrypt.cpp)
// and RFC 2104 over it (src/vxhash/proveedor.cpp), built alone with their
// two sources: known digests fed in uneven pieces, a context used again, and
// HMAC checked against RFC 4231 and against BCrypt's own HMAC.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <bcrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "vxhash/proveedor.h"

namespace {

using namespace zuzive::detail;

std::string hex(const uint8_t *d, size_t n) {
  static const char k_cifras[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(k_cifras[d[i] >> 4]);
    s.push_back(k_cifras[d[i] & 15]);
  }
  return s;
}

std::string bytes(size_t n, uint8_t b) { return std::string(n, static_cast<char>(b)); }

const ProveedorSha256 &p = i_proveedor_sha256_real();

// Feeds datos in pieces of 1, 2, ... 997 bytes, none aligned to the block.
bool i_en_trozos(ContextoSha256 *c, const std::string &datos) {
  size_t hecho = 0;
  for (size_t trozo = 1; hecho < datos.size(); trozo = trozo % 997 + 1) {
    const size_t n = std::min(trozo, datos.size() - hecho);
    if (p.actualiza(c, datos.data() + hecho, n) != 1) return false;
    hecho += n;
  }
  return true;
}

// A context released however the test ends.
struct Contexto {
  ContextoSha256 *c = p.nuevo_contexto();
  ~Contexto() { p.libera_contexto(c); }
};

TEST(ProveedorBcrypt, LongitudesDeSha256) {
  const AlgoritmoSha256 *md = p.algoritmo();
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(p.algoritmo(), md);  // opened once
  EXPECT_EQ(p.longitud_digesto(md), 32);
  EXPECT_EQ(p.longitud_bloque(md), 64);
}

TEST(ProveedorBcrypt, DigestosNistEnTrozosYContextoReutilizado) {
  struct Caso {
    std::string datos;
    const char *digesto;
  };
  const Caso casos[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  const AlgoritmoSha256 *md = p.algoritmo();
  ASSERT_NE(md, nullptr);
  // One context for every case, and a digest left half-done before each:
  // inicia drops it.
  Contexto c;
  ASSERT_NE(c.c, nullptr);
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.datos.substr(0, 16));
    ASSERT_EQ(p.inicia(c.c, md), 1);
    ASSERT_EQ(p.actualiza(c.c, "resto de antes", 14), 1);
    ASSERT_EQ(p.inicia(c.c, md), 1);
    ASSERT_TRUE(i_en_trozos(c.c, k.datos));
    uint8_t d[k_digesto_maximo];
    unsigned int n = 0;
    ASSERT_EQ(p.termina(c.c, d, &n), 1);
    EXPECT_EQ(hex(d, n), k.digesto);
  }
  // A finished digest takes nothing more until it is started again.
  uint8_t d[k_digesto_maximo];
  unsigned int n = 0;
  EXPECT_EQ(p.actualiza(c.c, "x", 1), 0);
  EXPECT_EQ(p.termina(c.c, d, &n), 0);
}

// HMAC-SHA-256 of datos under clave through the table, the data in pieces.
std::string i_hmac(const std::string &clave, const std::string &datos) {
  const AlgoritmoSha256 *md = p.algoritmo();
  Contexto c;
  if (md == nullptr || c.c == nullptr) return "no provider";
  uint8_t exterior[k_bloque_maximo];
  size_t lleno = 0;
  uint8_t d[32];
  if (!i_empieza_hmac(p, md, c.c, clave.data(), static_cast<uint32_t>(clave.size()), 32, exterior, sizeof exterior,
                      lleno) ||
      !i_en_trozos(c.c, datos) || !i_termina_hmac(p, md, c.c, exterior, 32, d))
    return "failed";
  return hex(d, sizeof d);
}

TEST(ProveedorBcrypt, HmacRfc4231) {
  struct Caso {
    std::string clave, datos;
    const char *mac;
  };
  std::string clave4;
  for (int i = 1; i <= 25; ++i) clave4.push_back(static_cast<char>(i));
  const Caso casos[] = {
      {bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {bytes(20, 0xaa), bytes(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {clave4, bytes(50, 0xcd), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      // (the RFC gives this one truncated to its first 128 bits)
      {bytes(20, 0x0c), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {bytes(131, 0xaa),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.datos.substr(0, 20));
    const std::string mac = i_hmac(k.clave, k.datos);
    EXPECT_EQ(mac.substr(0, std::string(k.mac).size()), k.mac);
  }
}

// BCrypt's own HMAC (an algorithm opened with BCRYPT_ALG_HANDLE_HMAC_FLAG,
// the key given to the hash object).
std::string i_hmac_bcrypt(BCRYPT_ALG_HANDLE alg, const std::string &clave, const std::string &datos) {
  BCRYPT_HASH_HANDLE h = nullptr;
  auto *k = reinterpret_cast<PUCHAR>(const_cast<char *>(clave.data()));
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &h, nullptr, 0, k, static_cast<ULONG>(clave.size()), 0)))
    return "no hash";
  uint8_t d[32];
  auto *q = reinterpret_cast<PUCHAR>(const_cast<char *>(datos.data()));
  const bool bien = BCRYPT_SUCCESS(BCryptHashData(h, q, static_cast<ULONG>(datos.size()), 0)) &&
                    BCRYPT_SUCCESS(BCryptFinishHash(h, d, sizeof d, 0));
  BCryptDestroyHash(h);
  return bien ? hex(d, sizeof d) : "failed";
}

TEST(ProveedorBcrypt, HmacComoElDeBcryptEnLosBordesDelBloque) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  ASSERT_TRUE(BCRYPT_SUCCESS(
      BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)));
  std::string datos;
  for (int i = 0; i < 300; ++i) datos.push_back(static_cast<char>(i * 7 + 3));
  // No key (given as a pointer with no bytes, as the tool gives it), keys
  // around one block (kept whole, zero-filled, or hashed first) and
  // messages around the block and the padding's edge.
  for (size_t lclave : {0u, 1u, 32u, 63u, 64u, 65u, 131u, 300u}) {
    for (size_t n : {0u, 1u, 55u, 56u, 64u, 119u, 300u}) {
      SCOPED_TRACE(std::to_string(lclave) + " " + std::to_string(n));
      const std::string clave = datos.substr(300 - lclave), mensaje = datos.substr(0, n);
      EXPECT_EQ(i_hmac(clave, mensaje), i_hmac_bcrypt(alg, clave, mensaje));
    }
  }
  EXPECT_TRUE(BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(alg, 0)));
}

TEST(ProveedorBcrypt, BorradoSeguroDejaCeros) {
  uint8_t k[40];
  for (size_t i = 0; i < sizeof k; ++i) k[i] = static_cast<uint8_t>(i + 1);
  i_borra_seguro(k + 4, 32);
  EXPECT_EQ(k[3], 4);
  EXPECT_EQ(k[36], 37);
  EXPECT_TRUE(std::all_of(k + 4, k + 36, [](uint8_t b) { return b == 0; }));
}

}  // namespace
