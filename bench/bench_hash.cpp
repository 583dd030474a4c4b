// Hashing against its references, measured in the same run: MD5 and SHA-1
// (both block functions) against libcrypto, SHA-256 and HMAC-SHA-256 of
// short texts against one libcrypto SHA-256 with the algorithm fetched once
// and a fresh context, and the two sums against memchr's read bandwidth.
// After the runs a table gives each ratio with its goal. Run it with
// --benchmark_repetitions=5 (or more) on a quiet machine.
#include <benchmark/benchmark.h>

#include "metas.h"
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "md5/md5_nucleo.h"
#include "sha1/sha1_nucleo.h"
#include "vxhash.h"
#include "zuzive.h"

using namespace zuzive::detail;

namespace {

const std::vector<uint8_t> &datos(size_t n) {
  static std::map<size_t, std::vector<uint8_t>> s;
  auto &v = s[n];
  if (v.empty()) {
    // Random bytes, a third of them zero, and never 1: memchr looks for 1
    // and reads the whole buffer.
    std::mt19937_64 r(n);
    v.resize(n);
    for (auto &b : v) {
      const unsigned x = static_cast<unsigned>(r() % 384);
      b = x >= 256 ? 0 : x == 1 ? 2 : static_cast<uint8_t>(x);
    }
  }
  return v;
}

// A text of n letters for the functions that take zero-terminated texts.
const std::string &texto(size_t n) {
  static std::map<size_t, std::string> s;
  auto &t = s[n];
  if (t.empty()) {
    t.resize(n);
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<char>('a' + i % 26);
  }
  return t;
}

const EVP_MD *md(const char *nombre) {
  static std::map<std::string, EVP_MD *> s;
  auto &m = s[nombre];
  if (m == nullptr) m = EVP_MD_fetch(nullptr, nombre, nullptr);
  return m;
}


// See zzbench::par.
template <class A, class B>
void i_par(benchmark::State &st, size_t lote, size_t bytes, bool tiempo, A &&nuestro, B &&referencia) {
  zzbench::par(st, lote, tiempo, bytes, nuestro, referencia);
}

// ---- MD5 and SHA-1 against libcrypto ----

void i_libcrypto(const char *alg, const std::vector<uint8_t> &v, unsigned char *d) {
  unsigned int n;
  EVP_Digest(v.data(), v.size(), d, &n, md(alg), nullptr);
  benchmark::DoNotOptimize(d);
}

void BM_md5(benchmark::State &st) {
  const auto &v = datos(static_cast<size_t>(st.range(0)));
  uint8_t d[16];
  i_par(
      st, 64, v.size(), false,
      [&] {
        i_md5(v.data(), v.size(), d);
        benchmark::DoNotOptimize(d);
      },
      [&] { i_libcrypto("MD5", v, d); });
}
BENCHMARK(BM_md5)->Arg(16384)->UseManualTime();

void i_sha1_camino(benchmark::State &st, bool portable) {
  if (!portable && !i_sha1_hay_shani()) {
    st.SkipWithError("no SHA extensions on this processor");
    return;
  }
  i_sha1_fuerza_portable(portable);
  const auto &v = datos(static_cast<size_t>(st.range(0)));
  uint8_t d[20];
  i_par(
      st, v.size() < 1024 ? 4096 : 64, v.size(), false,
      [&] {
        i_sha1(v.data(), v.size(), d);
        benchmark::DoNotOptimize(d);
      },
      [&] { i_libcrypto("SHA1", v, d); });
  i_sha1_fuerza_portable(false);
}

void BM_sha1_shani(benchmark::State &st) { i_sha1_camino(st, false); }
BENCHMARK(BM_sha1_shani)->Arg(64)->Arg(16384)->UseManualTime();
void BM_sha1_portable(benchmark::State &st) { i_sha1_camino(st, true); }
BENCHMARK(BM_sha1_portable)->Arg(64)->Arg(16384)->UseManualTime();

// ---- SHA-256 and HMAC-SHA-256 of a 64-byte text ----

// The reference: libcrypto's SHA-256 with the algorithm fetched once and a
// fresh context.
void i_sha256_libcrypto(const std::string &t) {
  unsigned char d[32];
  unsigned int n;
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  EVP_DigestInit_ex2(c, md("SHA256"), nullptr);
  EVP_DigestUpdate(c, t.data(), t.size());
  EVP_DigestFinal_ex(c, d, &n);
  EVP_MD_CTX_free(c);
  benchmark::DoNotOptimize(d);
}

const std::string k_clave = "clave de 32 bytes para el HMAC..";

void BM_vxhash_sha256(benchmark::State &st) {
  const std::string &t = texto(static_cast<size_t>(st.range(0)));
  i_par(
      st, 4096, t.size(), true,
      [&] {
        char *r = vxhash_sha256(t.c_str());
        benchmark::DoNotOptimize(r);
        zuzive_libera_texto(&r);
      },
      [&] { i_sha256_libcrypto(t); });
}
BENCHMARK(BM_vxhash_sha256)->Arg(64)->UseManualTime();

void BM_vxhash_sha256_hmac(benchmark::State &st) {
  const std::string &t = texto(static_cast<size_t>(st.range(0)));
  i_par(
      st, 4096, t.size(), true,
      [&] {
        char *r = vxhash_sha256_hmac(k_clave.data(), static_cast<uint32_t>(k_clave.size()), t.c_str());
        benchmark::DoNotOptimize(r);
        zuzive_libera_texto(&r);
      },
      [&] { i_sha256_libcrypto(t); });
}
BENCHMARK(BM_vxhash_sha256_hmac)->Arg(64)->UseManualTime();

// Through the public calls (digest, hexadecimal text, its release) against
// libcrypto as a caller who hashes many short messages would use it: one
// context made once and reused, the raw digest.
void BM_sha256_buffer_reusado(benchmark::State &st) {
  const auto &v = datos(static_cast<size_t>(st.range(0)));
  static EVP_MD_CTX *c = EVP_MD_CTX_new();
  i_par(
      st, 4096, v.size(), false,
      [&] {
        char *r = vxhash_sha256_buffer(v.data(), static_cast<uint32_t>(v.size()));
        benchmark::DoNotOptimize(r);
        zuzive_libera_texto(&r);
      },
      [&] {
        unsigned char d[32];
        unsigned int n;
        EVP_DigestInit_ex2(c, md("SHA256"), nullptr);
        EVP_DigestUpdate(c, v.data(), v.size());
        EVP_DigestFinal_ex(c, d, &n);
        benchmark::DoNotOptimize(d);
      });
}
BENCHMARK(BM_sha256_buffer_reusado)->Arg(64)->UseManualTime();

void BM_hmac_reusado(benchmark::State &st) {
  const std::string &t = texto(static_cast<size_t>(st.range(0)));
  static EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  static EVP_MAC_CTX *c = [] {
    EVP_MAC_CTX *x = EVP_MAC_CTX_new(mac);
    OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string("digest", const_cast<char *>("SHA256"), 0),
                      OSSL_PARAM_construct_end()};
    EVP_MAC_CTX_set_params(x, p);
    return x;
  }();
  i_par(
      st, 4096, t.size(), false,
      [&] {
        char *r = vxhash_sha256_hmac(k_clave.data(), static_cast<uint32_t>(k_clave.size()), t.c_str());
        benchmark::DoNotOptimize(r);
        zuzive_libera_texto(&r);
      },
      [&] {
        unsigned char d[32];
        size_t n;
        EVP_MAC_init(c, reinterpret_cast<const unsigned char *>(k_clave.data()), k_clave.size(), nullptr);
        EVP_MAC_update(c, reinterpret_cast<const unsigned char *>(t.data()), t.size());
        EVP_MAC_final(c, d, &n, sizeof d);
        benchmark::DoNotOptimize(d);
      });
}
BENCHMARK(BM_hmac_reusado)->Arg(64)->UseManualTime();

// For the record: the provider's own MAC object set up per call, as the
// library would have to without its RFC 2104 construction, against the
// same SHA-256.
void BM_hmac_evp_mac(benchmark::State &st) {
  const std::string &t = texto(static_cast<size_t>(st.range(0)));
  static EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  i_par(
      st, 4096, t.size(), true,
      [&] {
        unsigned char d[32];
        size_t n;
        EVP_MAC_CTX *c = EVP_MAC_CTX_new(mac);
        OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string("digest", const_cast<char *>("SHA256"), 0),
                          OSSL_PARAM_construct_end()};
        EVP_MAC_init(c, reinterpret_cast<const unsigned char *>(k_clave.data()), k_clave.size(), p);
        EVP_MAC_update(c, reinterpret_cast<const unsigned char *>(t.data()), t.size());
        EVP_MAC_final(c, d, &n, sizeof d);
        EVP_MAC_CTX_free(c);
        benchmark::DoNotOptimize(d);
      },
      [&] { i_sha256_libcrypto(t); });
}
BENCHMARK(BM_hmac_evp_mac)->Arg(64)->UseManualTime();

// ---- the sums over 64 MiB against memchr's read bandwidth ----

constexpr int64_t k_64MiB = 64 << 20;

void i_memchr(const std::vector<uint8_t> &v) {
  const void *p = std::memchr(v.data(), 1, v.size());
  benchmark::DoNotOptimize(p);
}

void BM_suma_bytes(benchmark::State &st) {
  const auto &v = datos(static_cast<size_t>(st.range(0)));
  i_par(
      st, 1, v.size(), false, [&] { benchmark::DoNotOptimize(vxhash_calcula_crc32(v.data(), v.size())); },
      [&] { i_memchr(v); });
}
BENCHMARK(BM_suma_bytes)->Arg(k_64MiB)->UseManualTime();

void BM_suma_ponderada(benchmark::State &st) {
  const auto &v = datos(static_cast<size_t>(st.range(0)));
  i_par(
      st, 1, v.size(), false, [&] { benchmark::DoNotOptimize(vxhash_calcular_CRC(v.data(), v.size())); },
      [&] { i_memchr(v); });
}
BENCHMARK(BM_suma_ponderada)->Arg(k_64MiB)->UseManualTime();

// ---- the table ----

const zzbench::Meta k_metas[] = {
    {"MD5, 16 KiB, speed vs libcrypto", "BM_md5/16384/manual_time", false, 1.05},
    {"SHA-1 SHA-NI, 16 KiB, speed vs libcrypto", "BM_sha1_shani/16384/manual_time", false, 0.97},
    {"SHA-1 SHA-NI, 64 B, speed vs libcrypto", "BM_sha1_shani/64/manual_time", false, 1.5},
    {"SHA-1 portable, 16 KiB, speed vs libcrypto", "BM_sha1_portable/16384/manual_time", false, 0.5},
    {"vxhash_sha256 64 B, time vs libcrypto SHA-256", "BM_vxhash_sha256/64/manual_time", true, 1.3},
    {"vxhash_sha256_hmac 64 B, time vs one SHA-256", "BM_vxhash_sha256_hmac/64/manual_time", true, 2.5},
    {"vxhash_sha256_buffer 64 B, speed vs libcrypto reused context", "BM_sha256_buffer_reusado/64/manual_time",
     false, 1.2},
    {"vxhash_sha256_hmac 64 B, speed vs libcrypto HMAC reused context", "BM_hmac_reusado/64/manual_time", false,
     1.2},
    {"byte sum, 64 MiB, vs memchr bandwidth", "BM_suma_bytes/67108864/manual_time", false, 0.9},
    {"weighted sum, 64 MiB, vs memchr bandwidth", "BM_suma_ponderada/67108864/manual_time", false, 0.4},
};

}  // namespace

int main(int argc, char **argv) {
  int r = zzbench::ejecuta(argc, argv, k_metas);
  std::printf("SHA extensions on this processor: %s\n", i_sha1_hay_shani() ? "yes" : "no");
  return r;
}
