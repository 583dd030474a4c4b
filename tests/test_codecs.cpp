// The Base64 and hexadecimal codecs, the scalar one and the AVX2 one where
// the CPU has it, each against OpenSSL's Base64 and against each other, and
// the string library's entry points over whichever is installed.
#ifndef _WIN32
#include <openssl/evp.h>
#endif

#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dorudar.h"
#include "vezurev.h"
#include "vizirovodi_interno.h"
#include "zz_test.h"

#define ZUZIVE_MODULO "test"

using namespace zuzive::detail;

namespace {

struct Camino {
  const char *nombre;
  const Codec *codec;
};

std::vector<Camino> caminos() {
  std::vector<Camino> v{{"escalar", &k_codec_escalar}};
  if (const Codec *c = codec_avx2()) v.push_back({"avx2", c});
  if (const Codec *c = codec_avx512()) v.push_back({"avx512", c});
  return v;
}

std::string aleatorio(std::mt19937 &r, size_t n) {
  std::string s(n, '\0');
  for (auto &c : s) c = static_cast<char>(r());
  return s;
}

// Base64 by another implementation: libcrypto's, or the system's on Windows.
std::string b64_openssl(const std::string &s) {
#ifdef _WIN32
  return zztest::base64_del_sistema(s);
#else
  std::string t(4 * ((s.size() + 2) / 3) + 1, '\0');
  int m = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(t.data()),
                          reinterpret_cast<const unsigned char *>(s.data()), static_cast<int>(s.size()));
  t.resize(static_cast<size_t>(m));
  return t;
#endif
}

std::string hex_simple(const std::string &s) {
  static const char d[] = "0123456789abcdef";
  std::string t;
  for (unsigned char c : s) {
    t += d[c >> 4];
    t += d[c & 15];
  }
  return t;
}

std::string codifica_b64(const Codec *c, const std::string &s) {
  std::string t(base64_longitud_codificada(s.size()), '\0');
  c->b64_codifica(reinterpret_cast<const uint8_t *>(s.data()), s.size(), t.data());
  return t;
}

std::string codifica_hex(const Codec *c, const std::string &s) {
  std::string t(2 * s.size(), '\0');
  c->hex_codifica(reinterpret_cast<const uint8_t *>(s.data()), s.size(), t.data());
  return t;
}

// Decodes into a buffer of exactly the decoded size, guarded by canaries
// that must come through untouched; nullopt-like false on rejection.
bool decodifica_b64(const Codec *c, const std::string &t, std::string *salida) {
  int64_t m = base64_longitud_decodificada(t.data(), t.size());
  if (m < 0) return false;
  std::vector<uint8_t> buf(static_cast<size_t>(m) + 64, 0xA5);
  bool ok = c->b64_decodifica(t.data(), t.size(), buf.data() + 32);
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(buf[i], 0xA5) << "written before the result";
    EXPECT_EQ(buf[32 + static_cast<size_t>(m) + i], 0xA5) << "written past the result";
  }
  if (ok) salida->assign(reinterpret_cast<char *>(buf.data() + 32), static_cast<size_t>(m));
  return ok;
}

bool decodifica_hex(const Codec *c, const std::string &t, std::string *salida) {
  if (t.size() % 2) return c->hex_decodifica(t.data(), t.size(), nullptr);
  std::vector<uint8_t> buf(t.size() / 2 + 64, 0xA5);
  bool ok = c->hex_decodifica(t.data(), t.size(), buf.data() + 32);
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(buf[i], 0xA5);
    EXPECT_EQ(buf[32 + t.size() / 2 + i], 0xA5);
  }
  if (ok) salida->assign(reinterpret_cast<char *>(buf.data() + 32), t.size() / 2);
  return ok;
}

TEST(CodecsCaminos, IdaYVueltaDeCadaLongitudYDeTextosGrandes) {
  std::vector<size_t> longitudes;
  for (size_t n = 0; n <= 300; ++n) longitudes.push_back(n);
  for (size_t n : {4095u, 65536u, 65537u, 1000003u, 3u << 20}) longitudes.push_back(n);
  for (const Camino &k : caminos()) {
    std::mt19937 r(5);
    for (size_t n : longitudes) {
      std::string s = aleatorio(r, n);
      std::string b = codifica_b64(k.codec, s);
      ASSERT_EQ(b, b64_openssl(s)) << k.nombre << " " << n;
      std::string h = codifica_hex(k.codec, s);
      ASSERT_EQ(h, hex_simple(s)) << k.nombre << " " << n;
      std::string d;
      ASSERT_TRUE(decodifica_b64(k.codec, b, &d)) << k.nombre << " " << n;
      ASSERT_EQ(d, s) << k.nombre << " " << n;
      ASSERT_TRUE(decodifica_hex(k.codec, h, &d)) << k.nombre << " " << n;
      ASSERT_EQ(d, s) << k.nombre << " " << n;
    }
  }
}

TEST(CodecsCaminos, VectoresRfc4648YMayusculasHex) {
  const char *claro[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const char *b64[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  for (const Camino &k : caminos()) {
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(codifica_b64(k.codec, claro[i]), b64[i]) << k.nombre;
      std::string d;
      EXPECT_TRUE(decodifica_b64(k.codec, b64[i], &d));
      EXPECT_EQ(d, claro[i]);
    }
    // Upper-case digits are read too (the text written is lower case), in
    // the vector part of a long text as well as at its end.
    std::string largo = std::string(70, 'A') + "Ff";
    std::string d;
    ASSERT_TRUE(decodifica_hex(k.codec, largo, &d)) << k.nombre;
    EXPECT_EQ(d, std::string(35, '\xaa') + "\xff");
    EXPECT_EQ(codifica_hex(k.codec, d), std::string(70, 'a') + "ff");
  }
}

// Every character that is not Base64 (or not hex), at every position of a
// text long enough to go through the vector steps, is refused.
TEST(CodecsCaminos, CaracterInvalidoEnCualquierPosicion) {
  std::mt19937 r(9);
  std::string claro = aleatorio(r, 3 * 40);
  for (const Camino &k : caminos()) {
    std::string b = codifica_b64(k.codec, claro);
    std::string h = codifica_hex(k.codec, claro);
    std::string d;
    for (int c = 0; c < 256; ++c) {
      bool es_b64 = std::isalnum(c) && c < 128;
      es_b64 = es_b64 || c == '+' || c == '/';
      bool es_hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      for (size_t pos = c % 3; pos < b.size(); pos += (c % 7) + 1) {
        std::string t = b;
        t[pos] = static_cast<char>(c);
        // '=' as the very last character is padding, and valid.
        bool valido = es_b64 || (c == '=' && pos == b.size() - 1);
        EXPECT_EQ(decodifica_b64(k.codec, t, &d), valido) << k.nombre << " c=" << c << " pos=" << pos;
      }
      for (size_t pos = 0; pos < h.size(); pos += (c % 5) + 1) {
        std::string t = h;
        t[pos] = static_cast<char>(c);
        EXPECT_EQ(decodifica_hex(k.codec, t, &d), es_hex) << k.nombre << " c=" << c << " pos=" << pos;
      }
    }
  }
}

TEST(CodecsCaminos, TextosInvalidosDeUnaTabla) {
  const std::string largo = std::string(64, 'Q');
  const char *malos_b64[] = {"Zg=", "Zg", "Z===", "=Zg=", "Zm=v", "Zm9vYg=A", "Zg==Zg==", "Zm 9v", "Zm9v\n",
                             "Zm9vYmFy====", "====", "Zm9-", "Zm9_"};
  const char *malos_hex[] = {"0", "abc", "0g", "zz", "12 4", "\xff\xff", "0x00", "-1"};
  for (const Camino &k : caminos()) {
    std::string d;
    for (const char *t : malos_b64) {
      EXPECT_FALSE(decodifica_b64(k.codec, t, &d)) << k.nombre << " " << t;
      // The same fault after a long valid prefix reaches the vector steps.
      EXPECT_FALSE(decodifica_b64(k.codec, largo + t, &d)) << k.nombre << " " << t;
    }
    for (const char *t : malos_hex) {
      EXPECT_FALSE(decodifica_hex(k.codec, t, &d)) << k.nombre << " " << t;
      EXPECT_FALSE(decodifica_hex(k.codec, std::string(64, '0') + t, &d)) << k.nombre << " " << t;
    }
  }
}

// Both paths accept and refuse the same texts, also texts with non-zero
// bits in the padding quad, and give the same bytes.
TEST(CodecsCaminos, MismasRespuestasEnTextosMutados) {
  auto v = caminos();
  if (v.size() < 2) GTEST_SKIP() << "no AVX2 on this CPU";
  std::mt19937 r(13);
  const char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (int vuelta = 0; vuelta < 20000; ++vuelta) {
    std::string t = codifica_b64(v[0].codec, aleatorio(r, r() % 120));
    for (int m = static_cast<int>(r() % 3); m > 0 && !t.empty(); --m) t[r() % t.size()] = alfabeto[r() % 65];
    std::string d0, d1;
    bool a = decodifica_b64(v[0].codec, t, &d0);
    bool b = decodifica_b64(v[1].codec, t, &d1);
    ASSERT_EQ(a, b) << t;
    if (a) {
      ASSERT_EQ(d0, d1) << t;
    }
  }
}

// The entry points of the string library over each path, installed in turn.
TEST(CodecsCaminos, PuntosDeEntradaSobreCadaCamino) {
  const Codec anterior = s_codec;
  for (const Camino &k : caminos()) {
    s_codec = *k.codec;
    std::mt19937 r(21);
    std::string s = aleatorio(r, 100000);
    char *b = vizirovodi_nousar_buffer_a_cadena_Base64(s.data(), static_cast<uint32_t>(s.size()), ZUZIVE_MODULO, 1);
    EXPECT_EQ(std::string(b), b64_openssl(s));
    uint32_t n = 0;
    uint8_t *d = vizirovodi_nousar_cadena_Base64_a_buffer(b, &n, ZUZIVE_MODULO, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d), n), s);
    EXPECT_EQ(d[n], 0);
    dudaved_free_pp(&d, 1);
    b[5000] = '*';
    zztest::Grabadora g;
    EXPECT_EQ(vizirovodi_nousar_cadena_Base64_a_buffer(b, &n, ZUZIVE_MODULO, 3), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(g.cuantos(), 1u);
    dorudar_destruye(&b);
  }
  s_codec = anterior;
}

// The choice at load is the fastest path the CPU has; the forcing switch
// puts each level in and the entry points then run on it.
TEST(CodecsCaminos, ElCaminoSeEligePorLaCpuYSePuedeForzar) {
  const Codec anterior = s_codec;
  const int mejor = codec_avx512() ? 2 : codec_avx2() ? 1 : 0;
  const Codec *esperado[3] = {&k_codec_escalar, codec_avx2(), codec_avx512()};
  EXPECT_EQ(s_codec.b64_codifica, esperado[mejor]->b64_codifica);
  EXPECT_EQ(s_codec.b64_decodifica, esperado[mejor]->b64_decodifica);
  std::mt19937 r(5);
  const std::string s = aleatorio(r, 4099);
  for (int nivel = 2; nivel >= 0; --nivel) {
    const int en_uso = codec_fuerza(nivel);
    EXPECT_EQ(en_uso, std::min(nivel, mejor));
    EXPECT_EQ(s_codec.b64_codifica, esperado[en_uso]->b64_codifica);
    EXPECT_EQ(s_codec.hex_decodifica, esperado[en_uso]->hex_decodifica);
    char *b = vizirovodi_nousar_buffer_a_cadena_Base64(s.data(), static_cast<uint32_t>(s.size()), ZUZIVE_MODULO, 1);
    EXPECT_EQ(std::string(b), b64_openssl(s)) << nivel;
    dorudar_destruye(&b);
  }
  EXPECT_EQ(codec_fuerza(2), mejor);
  s_codec = anterior;
}

}  // namespace
