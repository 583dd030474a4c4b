// Hashing: the checksums and one-at-a-time hashes, SHA-256 and HMAC-SHA-256
// through the provider, the security hash, MD5, SHA-1 and HMAC-SHA-1 (both
// block functions), against published vectors and against libcrypto.
#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#define ZUZIVE_MODULO ZZ_MODULO_VXHASH
#include "comun/marco.h"
#include "fichmem.h"
#include "md5.h"
#include "md5/md5_nucleo.h"
#include "sha1.h"
#include "sha1/sha1_nucleo.h"
#include "vezurev.h"
#include "vxhash.h"
#ifndef _WIN32
#include "vxhash/proveedor.h"
#endif
#include "vxhash/sha256_nucleo.h"
#include "vxhash/sumas.h"
#include "zuzive.h"
#include "zz_test.h"

using namespace zuzive::detail;

namespace {

// A returned text as std::string, released; "(null)" for null.
std::string toma(char *t) {
  if (t == nullptr) return "(null)";
  std::string s(t);
  zuzive_libera_texto(&t);
  return s;
}

std::string hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string repite(char c, size_t n) { return std::string(n, c); }

// Digests and HMACs by another implementation: libcrypto's, or the system's
// (BCrypt) on Windows.
std::string digesto_libcrypto(const char *alg, const void *p, size_t n) {
#ifdef _WIN32
  return zztest::digesto_del_sistema(alg, nullptr, 0, p, n);
#else
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD *md = EVP_MD_fetch(nullptr, alg, nullptr);
  EXPECT_EQ(EVP_Digest(p, n, d, &len, md, nullptr), 1);
  EVP_MD_free(md);
  return hex(d, len);
#endif
}

std::string hmac_libcrypto(const char *alg, const void *k, size_t lk, const void *p, size_t n) {
#ifdef _WIN32
  return zztest::digesto_del_sistema(alg, k ? k : "", lk, p, n);
#else
  unsigned char d[EVP_MAX_MD_SIZE];
  size_t len = 0;
  static const unsigned char vacia[1] = {0};
  EXPECT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, alg, nullptr, lk ? k : vacia, lk, static_cast<const unsigned char *>(p),
                      n, d, sizeof d, &len),
            nullptr);
  return hex(d, len);
#endif
}

// Random bytes; with sin_ceros none is 0, so the buffer can be a text. A
// quarter of the buffers are mostly zero bytes.
std::string aleatorio(std::mt19937_64 &r, size_t n, bool sin_ceros) {
  std::string s(n, '\0');
  const bool ralo = (r() & 3) == 0;
  for (auto &c : s) {
    unsigned v = static_cast<unsigned>(r() & 255);
    if (ralo && (r() & 7) != 0) v = 0;
    if (sin_ceros && v == 0) v = 1 + static_cast<unsigned>(r() % 255);
    c = static_cast<char>(v);
  }
  return s;
}

const uint8_t *u8(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// ============================================================================
// Checksums and one-at-a-time hashes
// ============================================================================

TEST(Sumas, ValoresDeReferencia) {
  const char *abc = "abc";
  EXPECT_EQ(vxhash_calcula_crc32(abc, 3), 294u);
  EXPECT_EQ(vxhash_calcular_CRC(abc, 3), 296u);
  EXPECT_EQ(vxhash_calcula_JenkinsOAAT32(abc, 3), 0xED131F5Bu);
  EXPECT_EQ(vxhash_calcula_murmurOAAT32(abc, 3), 0x01D5DE28u);
  EXPECT_EQ(vxhash_calcula_murmurOAAT64(abc, 3), 0x02F4FE7691C76395ull);
  EXPECT_EQ(vxhash_calcula_JenkinsOAAT32("a", 1), 0xCA2E9442u);
}

TEST(Sumas, LongitudCeroDaElValorInicialSinLeer) {
  // The pointer is not null but points at nothing readable for a length.
  const char *p = "";
  EXPECT_EQ(vxhash_calcula_crc32(p, 0), 0u);
  EXPECT_EQ(vxhash_calcular_CRC(p, 0), 0u);
  EXPECT_EQ(vxhash_calcula_JenkinsOAAT32(p, 0), 0u);
  EXPECT_EQ(vxhash_calcula_murmurOAAT32(p, 0), 0x12345678u);
  EXPECT_EQ(vxhash_calcula_murmurOAAT64(p, 0), 0x0749E3E6989DF617ull);
  EXPECT_EQ(vxhash_update_murmurOAAT64(0xDEADBEEFull, p, 0), 0xDEADBEEFull);
  EXPECT_EQ(vxhash_calcula_murmurOAAT64(nullptr, 0), 0x0749E3E6989DF617ull);
}

TEST(Sumas, NuloSeInformaYDaElValorInicial) {
  struct Caso {
    const char *nombre;
    uint32_t (*f)(const void *, uint64_t);
    uint32_t inicial;
  } casos[] = {{"crc32", vxhash_calcula_crc32, 0},
               {"CRC", vxhash_calcular_CRC, 0},
               {"Jenkins", vxhash_calcula_JenkinsOAAT32, 0},
               {"murmur32", vxhash_calcula_murmurOAAT32, 0x12345678u}};
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nombre);
    zztest::Grabadora g;
    EXPECT_EQ(c.f(nullptr, 10), c.inicial);
    auto inf = g.informes();
    ASSERT_EQ(inf.size(), 1u);
    EXPECT_EQ(inf[0].tipo, ZUZIVE_INFORME_ERROR_INTERNO);
    EXPECT_EQ(inf[0].condicion, "(bitsArchivo) != NULL");
    EXPECT_EQ(inf[0].modulo, "vxhash (ZUZIVE.DLL)");
    EXPECT_GT(inf[0].linea, 0);
  }
}

TEST(Sumas, BytesAltosCuentanSinSigno) {
  const uint8_t b[] = {0xFF, 0x80, 0xFF};
  EXPECT_EQ(vxhash_calcula_crc32(b, 3), 255u + 128u + 255u);
  EXPECT_EQ(vxhash_calcular_CRC(b, 3), 128u + 2u * 255u);
  // Jenkins and murmur of a high byte, by the formulas with b = 255.
  uint32_t j = 255;
  j += j << 10;
  j ^= j >> 6;
  j += j << 3;
  j ^= j >> 11;
  j += j << 15;
  EXPECT_EQ(vxhash_calcula_JenkinsOAAT32(b, 1), j);
  uint32_t m = 0x12345678u ^ 255u;
  m *= 0x5BD1E995u;
  m ^= m >> 15;
  EXPECT_EQ(vxhash_calcula_murmurOAAT32(b, 1), m);
}

TEST(Sumas, PonderadaDeCerosYDeUnSoloByte) {
  std::vector<uint8_t> ceros(100001, 0);
  for (uint64_t n : {1ull, 2ull, 17ull, 100001ull}) {
    const uint64_t esperado = n * (n - 1) / 2;
    EXPECT_EQ(vxhash_calcular_CRC(ceros.data(), n), static_cast<uint32_t>(esperado)) << n;
  }
  for (int b = 0; b < 256; ++b) {
    const uint8_t x = static_cast<uint8_t>(b);
    EXPECT_EQ(vxhash_calcular_CRC(&x, 1), 0u) << b;
  }
}

TEST(Sumas, PonderadaEnvuelveModulo2a32) {
  // A length past 2^32 cannot be allocated here, but sums past 2^32 come
  // soon: 0xFF bytes over 300,000 positions add about 1.1e13.
  std::vector<uint8_t> v(300000, 0xFF);
  uint64_t esperado = 0;
  for (uint64_t i = 0; i < v.size(); ++i) esperado += 255 * i;
  EXPECT_EQ(vxhash_calcular_CRC(v.data(), v.size()), static_cast<uint32_t>(esperado));
}

// The vector sums against the plain definitions, on every length up to a
// few blocks, at every misalignment, and on larger random buffers (many of
// them mostly zero bytes).
TEST(Sumas, VectoresIgualQueLaDefinicion) {
  std::mt19937_64 r(7);
  const std::string base = aleatorio(r, 70000, false);
  for (size_t desde = 0; desde < 16; ++desde)
    for (size_t n = 0; n <= 300; ++n) {
      const uint8_t *p = u8(base) + desde;
      ASSERT_EQ(i_suma_bytes(p, n), i_suma_bytes_simple(p, n)) << desde << " " << n;
      ASSERT_EQ(i_suma_ponderada(p, n), i_suma_ponderada_simple(p, n)) << desde << " " << n;
    }
  for (int k = 0; k < 300; ++k) {
    const std::string s = aleatorio(r, r() % 70000, false);
    ASSERT_EQ(vxhash_calcula_crc32(s.data(), s.size()), i_suma_bytes_simple(u8(s), s.size()));
    ASSERT_EQ(vxhash_calcular_CRC(s.data(), s.size()), i_suma_ponderada_simple(u8(s), s.size()));
  }
  // Past the 2 KiB round of the 16-bit lanes, all 0xFF (their worst case)
  // and all zero.
  for (uint8_t b : {uint8_t(0xFF), uint8_t(0)}) {
    std::vector<uint8_t> v(3 * 4096 + 77, b);
    EXPECT_EQ(i_suma_ponderada(v.data(), v.size()), i_suma_ponderada_simple(v.data(), v.size()));
    EXPECT_EQ(i_suma_bytes(v.data(), v.size()), i_suma_bytes_simple(v.data(), v.size()));
  }
}

// The byte sum on each path this CPU has, forced in turn: every length
// across the 128- and 256-byte rounds at every misalignment of a 64-byte
// load, and large buffers of the worst bytes.
TEST(Sumas, SumaDeBytesEnCadaCamino) {
  std::mt19937_64 r(17);
  const std::string base = aleatorio(r, 8192, false);
  std::vector<uint8_t> altos(5 * 4096 + 99, 0xFF);
  for (int nivel : {2, 1, 0}) {
    if (i_sumas_fuerza_camino(nivel) != nivel) continue;  // not on this CPU
    for (size_t desde = 0; desde < 64; desde += 3)
      for (size_t n = 0; n <= 700; ++n) {
        const uint8_t *p = u8(base) + desde;
        ASSERT_EQ(vxhash_calcula_crc32(p, n), i_suma_bytes_simple(p, n)) << nivel << " " << desde << " " << n;
      }
    EXPECT_EQ(vxhash_calcula_crc32(altos.data(), altos.size()), i_suma_bytes_simple(altos.data(), altos.size()));
    EXPECT_EQ(vxhash_calcula_crc32(altos.data(), altos.size()), 255u * altos.size());
  }
  EXPECT_GE(i_sumas_fuerza_camino(2), 0);
}

TEST(Sumas, Murmur64PorTrozosIgualQueEntero) {
  std::mt19937_64 r(11);
  const std::string s = aleatorio(r, 5000, false);
  const uint64_t entero = vxhash_calcula_murmurOAAT64(s.data(), s.size());
  for (size_t corte : {size_t(0), size_t(1), size_t(63), size_t(2500), s.size()}) {
    uint64_t h = vxhash_calcula_murmurOAAT64(s.data(), corte);
    h = vxhash_update_murmurOAAT64(h, s.data() + corte, s.size() - corte);
    EXPECT_EQ(h, entero) << corte;
  }
  EXPECT_EQ(vxhash_update_murmurOAAT64(0x0749E3E6989DF617ull, s.data(), s.size()), entero);
}

// ============================================================================
// SHA-256, HMAC-SHA-256 and the security hash
// ============================================================================

// Every digest on both paths: the own SHA-NI one (where the processor has
// the extensions) and libcrypto's, forced.
class Sha256Camino : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const bool proveedor = GetParam();
    if (!proveedor && !i_sha256_hay_shani()) GTEST_SKIP() << "this processor has no SHA extensions";
    i_sha256_fuerza_proveedor(proveedor);
    ASSERT_EQ(i_sha256_usa_propio(), !proveedor);
  }
  void TearDown() override { i_sha256_fuerza_proveedor(false); }
};

INSTANTIATE_TEST_SUITE_P(Caminos, Sha256Camino, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Libcrypto" : "ShaNi"; });

TEST_P(Sha256Camino, VectoresPublicados) {
  EXPECT_EQ(toma(vxhash_sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(toma(vxhash_sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string millon = repite('a', 1000000);
  EXPECT_EQ(toma(vxhash_sha256(millon.c_str())), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(toma(vxhash_sha256_buffer(millon.data(), 1000000)),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

struct CasoHmac {
  std::string clave, mensaje, sha1, sha256;
};

// RFC 2202 (HMAC-SHA-1) and RFC 4231 (HMAC-SHA-256) share their first five
// keys and messages; the long-key cases differ (80 and 131 bytes). Case 5
// of RFC 4231 publishes only the first 128 bits.
std::vector<CasoHmac> casos_hmac() {
  std::string k4;
  for (int i = 1; i <= 25; ++i) k4 += static_cast<char>(i);
  return {
      {repite('\x0b', 20), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {repite('\xaa', 20), repite('\xdd', 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3",
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {k4, repite('\xcd', 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da",
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {repite('\x0c', 20), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04",
       "a3b6167473100ee06e0c796c2955552b"},
  };
}

TEST_P(Sha256Camino, HmacRfc4231) {
  for (const auto &c : casos_hmac()) {
    const std::string r = toma(vxhash_sha256_hmac(c.clave.data(), static_cast<uint32_t>(c.clave.size()), c.mensaje.c_str()));
    EXPECT_EQ(r.substr(0, c.sha256.size()), c.sha256) << c.mensaje;
    EXPECT_EQ(r.size(), 64u);
  }
  const std::string k131 = repite('\xaa', 131);
  EXPECT_EQ(toma(vxhash_sha256_hmac(k131.data(), 131, "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(toma(vxhash_sha256_hmac(k131.data(), 131,
                                    "This is a test using a larger than block-size key and a larger than block-size "
                                    "data. The key needs to be hashed before being used by the HMAC algorithm.")),
            "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
}

TEST_P(Sha256Camino, EntradaVaciaDaNuloSinInformes) {
  zztest::Grabadora g;
  const int64_t vivos = dudaved_bloques_vivos();
  EXPECT_EQ(vxhash_sha256(""), nullptr);
  EXPECT_EQ(vxhash_sha256(nullptr), nullptr);
  EXPECT_EQ(vxhash_sha256_buffer("abc", 0), nullptr);
  EXPECT_EQ(vxhash_sha256_buffer(nullptr, 0), nullptr);
  EXPECT_EQ(vxhash_sha256_buffer(nullptr, 5), nullptr);
  EXPECT_EQ(vxhash_sha256_hmac("k", 1, ""), nullptr);
  EXPECT_EQ(vxhash_sha256_hmac("k", 1, nullptr), nullptr);
  uint32_t t = 99;
  EXPECT_EQ(vxhash_sha256_hmac_raw("k", 1, "", &t), nullptr);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(dudaved_bloques_vivos(), vivos);
}

TEST_P(Sha256Camino, ClaveVaciaYClaveConCeros) {
  EXPECT_EQ(toma(vxhash_sha256_hmac("", 0, "abc")), "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351");
  EXPECT_EQ(toma(vxhash_sha256_hmac(nullptr, 0, "abc")),
            "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351");
  const char clave[] = {'a', '\0', 'b'};
  EXPECT_EQ(toma(vxhash_sha256_hmac(clave, 3, "abc")), hmac_libcrypto("SHA256", clave, 3, "abc", 3));
  EXPECT_NE(toma(vxhash_sha256_hmac(clave, 3, "abc")), toma(vxhash_sha256_hmac(clave, 1, "abc")));
  // A null key that claims bytes gives no digest rather than a crash.
  EXPECT_EQ(vxhash_sha256_hmac(nullptr, 4, "abc"), nullptr);
}

TEST_P(Sha256Camino, RawEsElMismoDigesto) {
  zztest::Grabadora g;
  for (const auto &c : casos_hmac()) {
    uint32_t t = 0;
    uint8_t *raw = vxhash_sha256_hmac_raw(c.clave.data(), static_cast<uint32_t>(c.clave.size()), c.mensaje.c_str(), &t);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(t, 32u);
    EXPECT_EQ(hex(raw, t),
              toma(vxhash_sha256_hmac(c.clave.data(), static_cast<uint32_t>(c.clave.size()), c.mensaje.c_str())));
    zuzive_libera(reinterpret_cast<void **>(&raw));
  }
  EXPECT_EQ(vxhash_sha256_hmac_raw("k", 1, "abc", nullptr), nullptr);
  auto inf = g.informes();
  ASSERT_EQ(inf.size(), 1u);
  EXPECT_EQ(inf[0].condicion, "(tamanyo) != NULL");
  EXPECT_EQ(inf[0].modulo, "vxhash (ZUZIVE.DLL)");
}

TEST_P(Sha256Camino, PropiedadFrenteALibcrypto) {
  std::mt19937_64 r(2024);
  for (int k = 0; k < 2000; ++k) {
    const std::string datos = aleatorio(r, 1 + r() % 10000, false);
    const std::string texto = aleatorio(r, 1 + r() % 10000, true);
    const std::string clave = aleatorio(r, r() % 201, false);
    ASSERT_EQ(toma(vxhash_sha256_buffer(datos.data(), static_cast<uint32_t>(datos.size()))),
              digesto_libcrypto("SHA256", datos.data(), datos.size()));
    ASSERT_EQ(toma(vxhash_sha256_hmac(clave.data(), static_cast<uint32_t>(clave.size()), texto.c_str())),
              hmac_libcrypto("SHA256", clave.data(), clave.size(), texto.data(), texto.size()))
        << clave.size() << " " << texto.size();
  }
}


// Message lengths around the padding's one- and two-block cases and keys
// around the block size, against libcrypto.
TEST_P(Sha256Camino, LongitudesDelRellenoYClavesEnElLimite) {
  std::mt19937_64 r(7);
  for (size_t n : {1, 3, 31, 32, 54, 55, 56, 57, 63, 64, 65, 118, 119, 120, 127, 128, 129, 191, 192, 1000}) {
    const std::string datos = aleatorio(r, n, false);
    ASSERT_EQ(toma(vxhash_sha256_buffer(datos.data(), static_cast<uint32_t>(n))),
              digesto_libcrypto("SHA256", datos.data(), n))
        << n;
    const std::string texto = aleatorio(r, n, true);
    for (size_t lk : {0, 1, 32, 63, 64, 65, 128, 200}) {
      const std::string clave = aleatorio(r, lk, false);
      ASSERT_EQ(toma(vxhash_sha256_hmac(clave.data(), static_cast<uint32_t>(lk), texto.c_str())),
                hmac_libcrypto("SHA256", clave.data(), lk, texto.data(), texto.size()))
          << n << " " << lk;
    }
  }
}

// The security hash against the chain worked out independently (Python's
// hashlib and hmac on the same texts).
TEST(Sha256, HashDeSeguridad) {
  EXPECT_EQ(toma(vxhash_calcula_hash_seguridad(0, "Usuario", "Clave")),
            "e12614219902d5f3e51393b9d50a280d1212e61fb145bf7c7568c6f6d745294f");
  EXPECT_EQ(toma(vxhash_calcula_hash_seguridad(0, "USUARIO", "Clave")),
            "e12614219902d5f3e51393b9d50a280d1212e61fb145bf7c7568c6f6d745294f");
  EXPECT_EQ(toma(vxhash_calcula_hash_seguridad(-1, "usuario", "Clave")),
            "c0a096933b0e4873990f02b29596a436ab7e055c17c529f917512a2464e184f4");
  EXPECT_EQ(toma(vxhash_calcula_hash_seguridad(1234567890123, "ABC", "xyz")),
            "76066c42db1c99f1c1540dd1d9b67d792958dddd8ca3c2c10112a38512717cf4");
  EXPECT_EQ(toma(vxhash_calcula_hash_seguridad(INT64_MIN, "a", "b")),
            "cc454c46ce0d5fef7aee42daaafdfde6d694ba9574cc7211d01fe924c48074a8");
  // The second text's case matters.
  EXPECT_NE(toma(vxhash_calcula_hash_seguridad(0, "Usuario", "clave")),
            toma(vxhash_calcula_hash_seguridad(0, "Usuario", "Clave")));
  zztest::Grabadora g;
  const int64_t vivos = dudaved_bloques_vivos();
  EXPECT_EQ(vxhash_calcula_hash_seguridad(1, "", "b"), nullptr);
  EXPECT_EQ(vxhash_calcula_hash_seguridad(1, "a", ""), nullptr);
  EXPECT_EQ(vxhash_calcula_hash_seguridad(1, nullptr, "b"), nullptr);
  EXPECT_EQ(vxhash_calcula_hash_seguridad(1, "a", nullptr), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(dudaved_bloques_vivos(), vivos);
}

// The first text is folded with the library's wide case rules (UTF-8 in,
// UTF-8 out), so a name's case never matters, whatever its letters; the
// vectors are Python's hashlib and hmac on str.lower() of the same texts.
TEST(Sha256, HashDeSeguridadPliegaLetrasNoAscii) {
  EXPECT_EQ(toma(vxhash_calcula_hash_seguridad(7, "MUÑOZ", "Clave")),
            "d38e91ce8b9431bb9deef5cc4431ffa045420d28cb2c0e29d5bbfaa58024ab9d");
  EXPECT_EQ(toma(vxhash_calcula_hash_seguridad(7, "ÅSA ÖRN", "Ñandú")),
            "f7bf9947209a4567ccb00ae86aaad0ef04bd0eb9db8d6422e7c726e2af809563");
  const struct {
    const char *mayusculas, *minusculas;
  } pares[] = {{"MUÑOZ", "muñoz"},       {"ÅSA ÖRN", "åsa örn"},   {"ÇAĞLAYAN", "çağlayan"},
               {"ΑΘΗΝΑ", "αθηνα"},       {"МОСКВА", "москва"},     {"ŁÓDŹ Ž", "łódź ž"},
               {"Ÿ\xff", "ÿ\xff"}};
  for (const auto &p : pares) {
    SCOPED_TRACE(p.minusculas);
    EXPECT_EQ(toma(vxhash_calcula_hash_seguridad(42, p.mayusculas, "k")),
              toma(vxhash_calcula_hash_seguridad(42, p.minusculas, "k")));
  }
  // Different letters stay different, and the second text is never folded.
  EXPECT_NE(toma(vxhash_calcula_hash_seguridad(42, "muñoz", "k")),
            toma(vxhash_calcula_hash_seguridad(42, "munoz", "k")));
  EXPECT_NE(toma(vxhash_calcula_hash_seguridad(42, "a", "Ñ")), toma(vxhash_calcula_hash_seguridad(42, "a", "ñ")));
}

TEST(Sha256, VariosHilosALaVez) {
  const std::string esperado = toma(vxhash_sha256("hilos"));
  const std::string esperado_hmac = toma(vxhash_sha256_hmac("k", 1, "hilos"));
  std::vector<std::thread> hilos;
  std::atomic<int> fallos{0};
  for (int h = 0; h < 8; ++h)
    hilos.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (toma(vxhash_sha256("hilos")) != esperado) ++fallos;
        if (toma(vxhash_sha256_hmac("k", 1, "hilos")) != esperado_hmac) ++fallos;
      }
    });
  for (auto &t : hilos) t.join();
  EXPECT_EQ(fallos.load(), 0);
}

// ---- the provider routine's contract, with a table that counts and fails ----

#ifndef _WIN32
struct Contador {
  int algoritmo = 0, contextos = 0, liberados = 0, reservas = 0, libres = 0;
  const char *falla = "";  // the step that fails
};
#endif
#ifndef _WIN32
Contador s_c;
#endif

#ifndef _WIN32
bool i_falla(const char *paso) { return std::strcmp(s_c.falla, paso) == 0; }
#endif

#ifndef _WIN32
class Proveedor : public ::testing::Test {
 protected:
  void SetUp() override {
    s_c = Contador{};
    ProveedorSha256 &p = i_proveedor_sha256();
    p.algoritmo = [] {
      ++s_c.algoritmo;
      return i_falla("algoritmo") ? nullptr : i_proveedor_sha256_real().algoritmo();
    };
    p.nuevo_contexto = []() -> ContextoSha256 * {
      if (i_falla("contexto")) return nullptr;
      ++s_c.contextos;
      return i_proveedor_sha256_real().nuevo_contexto();
    };
    p.libera_contexto = [](ContextoSha256 *c) {
      ++s_c.liberados;
      i_proveedor_sha256_real().libera_contexto(c);
    };
    p.longitud_digesto = [](const AlgoritmoSha256 *md) {
      return i_falla("longitud") ? -1 : i_proveedor_sha256_real().longitud_digesto(md);
    };
    p.inicia = [](ContextoSha256 *c, const AlgoritmoSha256 *md) {
      return i_falla("inicia") ? 0 : i_proveedor_sha256_real().inicia(c, md);
    };
    p.actualiza = [](ContextoSha256 *c, const void *d, size_t n) {
      return i_falla("actualiza") ? 0 : i_proveedor_sha256_real().actualiza(c, d, n);
    };
    p.termina = [](ContextoSha256 *c, unsigned char *d, unsigned int *n) {
      return i_falla("termina") ? 0 : i_proveedor_sha256_real().termina(c, d, n);
    };
    p.reserva = [](size_t n) -> void * {
      if (i_falla("reserva")) return nullptr;
      ++s_c.reservas;
      return std::malloc(n);
    };
    p.libera = [](void *b) {
      ++s_c.libres;
      std::free(b);
    };
  }
  void TearDown() override { i_proveedor_sha256() = i_proveedor_sha256_real(); }
};
#else
class Proveedor : public ::testing::Test {};
#endif

TEST_F(Proveedor, EntradaNulaOVaciaNoLlamaAlProveedor) {
  ZZ_SOLO_POSIX("the SHA-256 provider's steps replaced are libcrypto's (EVP); on Windows the provider is the system's BCrypt");
#ifndef _WIN32
  uint32_t cb = 7;
  uint8_t *pb = reinterpret_cast<uint8_t *>(&cb);
  EXPECT_FALSE(i_hash_proveedor(false, nullptr, 0, nullptr, 10, &cb, &pb));
  EXPECT_EQ(cb, 0u);
  EXPECT_EQ(pb, nullptr);
  EXPECT_FALSE(i_hash_proveedor(true, "k", 1, "abc", 0, &cb, &pb));
  EXPECT_EQ(vxhash_sha256(""), nullptr);
  EXPECT_EQ(s_c.algoritmo, 0);
  EXPECT_EQ(s_c.contextos, 0);
  EXPECT_EQ(s_c.reservas, 0);
#endif
}

TEST_F(Proveedor, LongitudDelDigestoLaDaElProveedor) {
  ZZ_SOLO_POSIX("the SHA-256 provider's steps replaced are libcrypto's (EVP); on Windows the provider is the system's BCrypt");
#ifndef _WIN32
  uint32_t cb = 0;
  uint8_t *pb = nullptr;
  ASSERT_TRUE(i_hash_proveedor(false, nullptr, 0, "abc", 3, &cb, &pb));
  EXPECT_EQ(cb, 32u);
  EXPECT_EQ(hex(pb, cb), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  i_proveedor_sha256().libera(pb);
  // A provider that reported another digest length would be believed: the
  // routine asks, it does not assume 32.
  i_proveedor_sha256().longitud_digesto = [](const AlgoritmoSha256 *) { return 20; };
  EXPECT_FALSE(i_hash_proveedor(false, nullptr, 0, "abc", 3, &cb, &pb));  // finish writes 32, not 20
  EXPECT_EQ(cb, 20u);
  ASSERT_NE(pb, nullptr);  // the caller's, also on failure
  i_proveedor_sha256().libera(pb);
  EXPECT_EQ(s_c.contextos, s_c.liberados);
  EXPECT_EQ(s_c.reservas, s_c.libres);
#endif
}

TEST_F(Proveedor, CadaPasoQueFallaDaNuloYLiberaTodo) {
  ZZ_SOLO_POSIX("the SHA-256 provider's steps replaced are libcrypto's (EVP); on Windows the provider is the system's BCrypt");
#ifndef _WIN32
  const std::string clave_larga = repite('k', 100);  // hashed first: one more step
  for (const char *paso : {"algoritmo", "contexto", "longitud", "reserva", "inicia", "actualiza", "termina"}) {
    for (bool larga : {false, true}) {
      SCOPED_TRACE(std::string(paso) + (larga ? " clave larga" : ""));
      s_c = Contador{};
      s_c.falla = paso;
      zztest::Grabadora g;
      const int64_t vivos = dudaved_bloques_vivos();
      const std::string &k = larga ? clave_larga : std::string("k");
      EXPECT_EQ(vxhash_sha256("abc"), nullptr);
      EXPECT_EQ(vxhash_sha256_buffer("abc", 3), nullptr);
      EXPECT_EQ(vxhash_sha256_hmac(k.data(), static_cast<uint32_t>(k.size()), "abc"), nullptr);
      uint32_t t = 5;
      EXPECT_EQ(vxhash_sha256_hmac_raw(k.data(), static_cast<uint32_t>(k.size()), "abc", &t), nullptr);
      EXPECT_EQ(t, 0u);
      EXPECT_EQ(vxhash_calcula_hash_seguridad(3, "a", "b"), nullptr);
      EXPECT_EQ(s_c.contextos, s_c.liberados);
      EXPECT_EQ(s_c.reservas, s_c.libres);
      EXPECT_EQ(dudaved_bloques_vivos(), vivos);
      EXPECT_EQ(g.cuantos(), 0u);
    }
  }
#endif
}

TEST_F(Proveedor, SalidasAusentesSeInforman) {
  ZZ_SOLO_POSIX("the SHA-256 provider's steps replaced are libcrypto's (EVP); on Windows the provider is the system's BCrypt");
#ifndef _WIN32
  zztest::Grabadora g;
  uint32_t cb = 0;
  uint8_t *pb = nullptr;
  EXPECT_FALSE(i_hash_proveedor(false, nullptr, 0, "abc", 3, nullptr, &pb));
  EXPECT_FALSE(i_hash_proveedor(false, nullptr, 0, "abc", 3, &cb, nullptr));
  EXPECT_TRUE(g.hay_condicion("(cbHash) != NULL"));
  EXPECT_TRUE(g.hay_condicion("(pbHash) != NULL"));
  EXPECT_EQ(g.cuantos(), 2u);
  EXPECT_EQ(s_c.algoritmo, 0);
#endif
}

// ============================================================================
// MD5
// ============================================================================

TEST(Md5, SuiteRfc1321) {
  const struct {
    const char *m, *d;
  } casos[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : casos) EXPECT_EQ(toma(md5_str(c.m)), c.d) << c.m;
}

TEST(Md5, NuloSeInforma) {
  zztest::Grabadora g;
  EXPECT_EQ(md5_str(nullptr), nullptr);
  auto inf = g.informes();
  ASSERT_EQ(inf.size(), 1u);
  EXPECT_EQ(inf[0].condicion, "(str) != NULL");
  EXPECT_EQ(inf[0].modulo, "md5 (ZUZIVE.DLL)");
}

TEST(Md5, PropiedadFrenteALibcrypto) {
  std::mt19937_64 r(5);
  for (int k = 0; k < 3000; ++k) {
    const std::string datos = aleatorio(r, r() % 10001, false);
    uint8_t d[16];
    i_md5(datos.data(), datos.size(), d);
    ASSERT_EQ(hex(d, 16), digesto_libcrypto("MD5", datos.data(), datos.size())) << datos.size();
    if (k % 4 == 0) {
      const std::string texto = aleatorio(r, r() % 10001, true);
      ASSERT_EQ(toma(md5_str(texto.c_str())), digesto_libcrypto("MD5", texto.data(), texto.size()));
    }
  }
}

class Md5Fichero : public zztest::ConTemporal {};

// The 1,024-byte reads and the 56-byte padding boundary meet at these
// lengths; the empty file gives the digest of empty input.
TEST_F(Md5Fichero, LongitudesLimite) {
  std::mt19937_64 r(3);
  zztest::Grabadora g;
  // The first opening makes the registry's own blocks, which live on.
  zztest::escribe_fichero(tmp_.en("primero"), "x");
  toma(md5_fichero(tmp_.en("primero").c_str()));
  const int64_t vivos = dudaved_bloques_vivos();
  for (size_t n : {0, 1, 55, 56, 63, 64, 65, 1023, 1024, 1025, 2048, 1000003}) {
    const std::string contenido = aleatorio(r, n, false);
    const std::string ruta = tmp_.en("f" + std::to_string(n));
    zztest::escribe_fichero(ruta, contenido);
    const std::string d = toma(md5_fichero(ruta.c_str()));
    EXPECT_EQ(d, digesto_libcrypto("MD5", contenido.data(), n)) << n;
    EXPECT_EQ(d.size(), 32u);
    EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(toma(md5_fichero(tmp_.en("f0").c_str())), "d41d8cd98f00b204e9800998ecf8427e");
  zuzive_chk_no_hay_ficheros_abiertos();  // every stream was closed
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(dudaved_bloques_vivos(), vivos);
}

TEST_F(Md5Fichero, LoQueNoEsUnFicheroDaNuloSinAbrirNada) {
  zztest::Grabadora g;
  EXPECT_EQ(md5_fichero(tmp_.en("no-existe").c_str()), nullptr);
  EXPECT_EQ(md5_fichero(tmp_.ruta().c_str()), nullptr);  // a directory
  EXPECT_EQ(md5_fichero(""), nullptr);
  EXPECT_FALSE(zztest::existe(tmp_.en("no-existe")));
  zuzive_chk_no_hay_ficheros_abiertos();
  EXPECT_EQ(g.cuantos(), 0u);
  EXPECT_EQ(md5_fichero(nullptr), nullptr);
  auto inf = g.informes();
  ASSERT_EQ(inf.size(), 1u);
  EXPECT_EQ(inf[0].condicion, "(ruta_fichero) != NULL");
  EXPECT_EQ(inf[0].modulo, "md5 (ZUZIVE.DLL)");
}

// A name outside ASCII, and one with a byte that is not UTF-8, reach the
// file through the 8-bit twin unchanged.
TEST_F(Md5Fichero, NombreNoAscii) {
#ifdef _WIN32
  // (Windows names are UTF-16: a byte that is not UTF-8 names nothing.)
  for (const char *nombre : {"año é.bin"}) {
#else
  for (const char *nombre : {"año é.bin", "x\xff.bin"}) {
#endif
    const std::string ruta = tmp_.en(nombre);
    zztest::escribe_fichero(ruta, "abc");
    EXPECT_EQ(toma(md5_fichero(ruta.c_str())), "900150983cd24fb0d6963f7d28e17f72") << nombre;
  }
}

// Fed in random pieces, the context gives the digest of the whole.
TEST(Md5, PorTrozosIgualQueEntero) {
  std::mt19937_64 r(9);
  for (int k = 0; k < 200; ++k) {
    const std::string datos = aleatorio(r, r() % 5000, false);
    ContextoMd5 c;
    i_md5_inicia(c);
    for (size_t i = 0; i < datos.size();) {
      const size_t n = std::min<size_t>(datos.size() - i, r() % 200);
      i_md5_actualiza(c, datos.data() + i, n);
      i += n;
    }
    i_md5_termina(c);
    ASSERT_EQ(hex(c.digesto, 16), digesto_libcrypto("MD5", datos.data(), datos.size()));
  }
}

// ============================================================================
// SHA-1 and HMAC-SHA-1, on both block functions
// ============================================================================

class Sha1 : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const bool portable = GetParam();
    if (!portable && !i_sha1_hay_shani()) GTEST_SKIP() << "this processor has no SHA extensions";
    i_sha1_fuerza_portable(portable);
    ASSERT_EQ(i_sha1_funcion_bloques(), portable ? &i_sha1_bloques_portable : &i_sha1_bloques_shani);
  }
  void TearDown() override { i_sha1_fuerza_portable(false); }
};

INSTANTIATE_TEST_SUITE_P(Caminos, Sha1, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Portable" : "ShaNi"; });

TEST_P(Sha1, VectoresFips180) {
  EXPECT_EQ(toma(sha1_generar_sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(toma(sha1_generar_sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(toma(sha1_generar_sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(toma(sha1_generar_sha1("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
                                   "klmnopqrlmnopqrsmnopqrstnopqrstu")),
            "a49b2446a02c645bf419f995b67091253a04a259");
  EXPECT_EQ(toma(sha1_generar_sha1(repite('a', 1000000).c_str())), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_P(Sha1, LongitudesDelRelleno) {
  for (size_t n : {55, 56, 63, 64, 65, 119, 120, 127, 128}) {
    const std::string m = repite('x', n);
    const std::string r = toma(sha1_generar_sha1(m.c_str()));
    EXPECT_EQ(r, digesto_libcrypto("SHA1", m.data(), n)) << n;
    EXPECT_EQ(r.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST_P(Sha1, HmacRfc2202) {
  for (const auto &c : casos_hmac())
    EXPECT_EQ(toma(sha1_generar_hmacsha1(c.mensaje.c_str(), c.clave.c_str())), c.sha1) << c.mensaje;
  const std::string k80 = repite('\xaa', 80);
  EXPECT_EQ(toma(sha1_generar_hmacsha1("Test Using Larger Than Block-Size Key - Hash Key First", k80.c_str())),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  EXPECT_EQ(toma(sha1_generar_hmacsha1("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
                                       k80.c_str())),
            "e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

TEST_P(Sha1, ClavesEnElLimiteDelBloque) {
  EXPECT_EQ(toma(sha1_generar_hmacsha1("abc", "")), "9b4a918f398d74d3e367970aba3cbe54e4d2b5d9");
  for (size_t n : {63, 64, 65}) {
    const std::string k = repite('K', n);
    EXPECT_EQ(toma(sha1_generar_hmacsha1("mensaje", k.c_str())), hmac_libcrypto("SHA1", k.data(), n, "mensaje", 7)) << n;
  }
  // A 65-byte key is its 20-byte digest.
  const std::string k65 = repite('K', 65);
  uint8_t d[20];
  i_sha1(k65.data(), 65, d);
  const std::string k20(reinterpret_cast<const char *>(d), 20);
  EXPECT_EQ(hmac_libcrypto("SHA1", k20.data(), 20, "m", 1), toma(sha1_generar_hmacsha1("m", k65.c_str())));
}

TEST_P(Sha1, RawEsUnFicheroDeMemoriaDe20Bytes) {
  const int64_t vivos = dudaved_bloques_vivos();
  for (const auto &c : casos_hmac()) {
    fichmem_t *f = sha1_generar_hmacsha1_raw(c.mensaje.c_str(), c.clave.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->longitud, 20u);
    EXPECT_EQ(f->mapeo, nullptr);
    EXPECT_EQ(hex(f->bitsArchivo, 20), c.sha1);
    EXPECT_EQ(hex(f->bitsArchivo, 20), toma(sha1_generar_hmacsha1(c.mensaje.c_str(), c.clave.c_str())));
    fichmem_destruye(&f);
    EXPECT_EQ(f, nullptr);
  }
  zztest::Grabadora g;
  EXPECT_EQ(sha1_generar_hmacsha1_raw(nullptr, "k"), nullptr);
  EXPECT_EQ(sha1_generar_hmacsha1_raw("m", nullptr), nullptr);
  EXPECT_TRUE(g.hay_condicion("(msg) != NULL"));
  EXPECT_TRUE(g.hay_condicion("(key) != NULL"));
  EXPECT_EQ(g.cuantos(), 2u);
  EXPECT_EQ(dudaved_bloques_vivos(), vivos);
}

TEST_P(Sha1, NulosSeInformanCadaUno) {
  zztest::Grabadora g;
  EXPECT_EQ(sha1_generar_sha1(nullptr), nullptr);
  EXPECT_EQ(sha1_generar_hmacsha1(nullptr, nullptr), nullptr);
  EXPECT_EQ(sha1_generar_hmacsha1("m", nullptr), nullptr);
  EXPECT_EQ(sha1_generar_hmacsha1(nullptr, "k"), nullptr);
  std::vector<std::string> condiciones;
  for (const auto &i : g.informes()) {
    condiciones.push_back(i.condicion);
    EXPECT_EQ(i.modulo, "sha1 (ZUZIVE.DLL)");
  }
  const std::vector<std::string> esperadas = {"(msg) != NULL", "(msg) != NULL", "(key) != NULL", "(key) != NULL",
                                              "(msg) != NULL"};
  EXPECT_EQ(condiciones, esperadas);
}

TEST_P(Sha1, PropiedadFrenteALibcrypto) {
  std::mt19937_64 r(GetParam() ? 31 : 37);
  for (int k = 0; k < 2500; ++k) {
    const std::string datos = aleatorio(r, r() % 10001, false);
    const std::string clave = aleatorio(r, r() % 201, false);
    uint8_t d[20];
    i_sha1(datos.data(), datos.size(), d);
    ASSERT_EQ(hex(d, 20), digesto_libcrypto("SHA1", datos.data(), datos.size())) << datos.size();
    i_hmac_sha1(clave.data(), clave.size(), datos.data(), datos.size(), d);
    ASSERT_EQ(hex(d, 20), hmac_libcrypto("SHA1", clave.data(), clave.size(), datos.data(), datos.size()));
    if (k % 4 == 0) {
      const std::string texto = aleatorio(r, r() % 10001, true);
      const std::string ktexto = aleatorio(r, r() % 201, true);
      ASSERT_EQ(toma(sha1_generar_sha1(texto.c_str())), digesto_libcrypto("SHA1", texto.data(), texto.size()));
      ASSERT_EQ(toma(sha1_generar_hmacsha1(texto.c_str(), ktexto.c_str())),
                hmac_libcrypto("SHA1", ktexto.data(), ktexto.size(), texto.data(), texto.size()));
    }
  }
}

TEST_P(Sha1, PorTrozosIgualQueEntero) {
  std::mt19937_64 r(13);
  for (int k = 0; k < 200; ++k) {
    const std::string datos = aleatorio(r, r() % 5000, false);
    EstadoSha1 e;
    i_sha1_inicia(e);
    for (size_t i = 0; i < datos.size();) {
      const size_t n = std::min<size_t>(datos.size() - i, r() % 200);
      i_sha1_actualiza(e, datos.data() + i, n);
      i += n;
    }
    uint8_t d[20];
    i_sha1_termina(e, d);
    ASSERT_EQ(hex(d, 20), digesto_libcrypto("SHA1", datos.data(), datos.size()));
  }
}

// The two block functions agree block for block from any chaining value.
TEST(Sha1Caminos, MismoEstadoDesdeCualquierPunto) {
  if (!i_sha1_hay_shani()) GTEST_SKIP() << "this processor has no SHA extensions";
  std::mt19937_64 r(17);
  for (int k = 0; k < 500; ++k) {
    const std::string datos = aleatorio(r, 64 * (1 + r() % 8), false);
    uint32_t a[5], b[5];
    for (int i = 0; i < 5; ++i) a[i] = b[i] = static_cast<uint32_t>(r());
    i_sha1_bloques_portable(a, u8(datos), datos.size() / 64);
    i_sha1_bloques_shani(b, u8(datos), datos.size() / 64);
    ASSERT_EQ(std::vector<uint32_t>(a, a + 5), std::vector<uint32_t>(b, b + 5));
  }
}

}  // namespace
