// Base64 and hexadecimal against their references, measured in the same
// run: the scalar and the AVX2 Base64 codecs against OpenSSL's
// EVP_EncodeBlock / EVP_DecodeBlock, and the AVX2 hexadecimal codec against
// a plain 256-entry-table codec written here, all on 1 MiB into buffers made
// beforehand. After the runs a table gives each ratio with its goal. Run it
// with --benchmark_repetitions=5 (or more).
#include <benchmark/benchmark.h>

#include "metas.h"
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dorudar.h"
#include "vezurev.h"
#include "vizirovodi_interno.h"

using namespace zuzive::detail;

namespace {

// The size leaves 1 after division by 3, so its Base64 ends in two padding characters: 1,048,576
// bytes make 349,526 groups, 1,398,104 characters.
constexpr size_t k_MiB = 1u << 20;

// Built at the first call and kept until the program ends, so pointers into it stay valid. The
// fixed seed gives the same bytes in every run.
const std::vector<uint8_t> &datos() {
  static std::vector<uint8_t> v = [] {
    std::vector<uint8_t> w(k_MiB);
    std::mt19937_64 r(1);
    for (auto &b : w) b = static_cast<uint8_t>(r());
    return w;
  }();
  return v;
}

// The scalar encoder's text is the yardstick: the encode benchmarks compare their output with it,
// and the decode ones take it as input.
const std::string &texto_b64() {
  static std::string t = [] {
    std::string s(base64_longitud_codificada(k_MiB), '\0');
    base64_codifica_escalar(datos().data(), k_MiB, s.data());
    return s;
  }();
  return t;
}

const std::string &texto_hex() {
  static std::string t = [] {
    std::string s(2 * k_MiB, '\0');
    hex_codifica_escalar(datos().data(), k_MiB, s.data());
    return s;
  }();
  return t;
}

// The plain table codec that the AVX2 hexadecimal one is measured against.
struct HexTabla {
  // Two characters for each byte value with no terminator: par[0xAF] holds 'a' and 'f'.
  char par[256][2];
  uint8_t valor[256];
  HexTabla() {
    const char *d = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
      par[b][0] = d[b >> 4];
      par[b][1] = d[b & 15];
      // 0xFF marks a character that is not a hexadecimal digit. Real digits are 0 to 15, so the
      // top bit alone tells the two apart.
      valor[b] = 0xFF;
    }
    for (int i = 0; i < 10; ++i) valor['0' + i] = static_cast<uint8_t>(i);
    // Both cases are accepted when decoding, though codifica writes lower case only.
    for (int i = 0; i < 6; ++i) valor['a' + i] = valor['A' + i] = static_cast<uint8_t>(10 + i);
  }
  void codifica(const uint8_t *in, size_t n, char *out) const {
    for (size_t i = 0; i < n; ++i) std::memcpy(out + 2 * i, par[in[i]], 2);
  }
  // n must be even, since each step reads t[i] and t[i + 1]. On a bad digit it stops at once, with
  // the bytes before it already written to out.
  bool decodifica(const char *t, size_t n, uint8_t *out) const {
    for (size_t i = 0; i < n; i += 2) {
      // The casts keep characters from 0x80 up from becoming negative indexes where char is
      // signed.
      uint8_t a = valor[static_cast<unsigned char>(t[i])], b = valor[static_cast<unsigned char>(t[i + 1])];
      // One test covers both digits: for "7g" it is 0x07 | 0xFF, whose top bit is set. For "3c" it
      // is 0x03 | 0x0C, which passes and gives 0x3C.
      if ((a | b) & 0x80) return false;
      out[i / 2] = static_cast<uint8_t>(a << 4 | b);
    }
    return true;
  }
};
const HexTabla s_hex_tabla;


// Reference time / ours on 1 MiB a call (see zzbench::par).
template <class A, class B>
void i_par(benchmark::State &st, size_t lote, A &&nuestro, B &&referencia) {
  zzbench::par(st, lote, false, k_MiB, nuestro, referencia);
}

// Maps a benchmark argument to a codec: 0 scalar, 2 AVX-512, any other value AVX2. Callers must
// test the result for null before use; the scalar one, an address of an object, is never null.
const Codec *i_codec(int64_t camino) {
  if (camino == 0) return &k_codec_escalar;
  if (camino == 2) return codec_avx512();
  return codec_avx2();
}

void BM_b64_codifica(benchmark::State &st) {
  const Codec *c = i_codec(st.range(0));
  if (!c) return st.SkipWithError("this CPU lacks the path");
  // One character more than the text, because EVP_EncodeBlock writes a NUL after it. Both buffers
  // are made and filled here, outside the timed calls.
  std::string a(texto_b64().size() + 1, '\0'), b(a.size(), '\0');
  const uint8_t *d = datos().data();
  i_par(
      st, 4, [&] { c->b64_codifica(d, k_MiB, a.data()), benchmark::DoNotOptimize(a.data()); },
      [&] {
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b.data()), d, static_cast<int>(k_MiB));
        benchmark::DoNotOptimize(b.data());
      });
  // Checked once after the timing, on what the last call left in the buffer. Only the text's own
  // length is compared, so the spare character does not matter.
  if (a.compare(0, texto_b64().size(), texto_b64()) != 0) st.SkipWithError("wrong text");
}
// The argument and the manual time become part of the run's name, as in
// BM_b64_codifica/1/manual_time. The rows of k_metas spell these names out, so a change here needs
// the same change there.
BENCHMARK(BM_b64_codifica)->Arg(0)->Arg(1)->Arg(2)->UseManualTime();

void BM_b64_decodifica(benchmark::State &st) {
  const Codec *c = i_codec(st.range(0));
  if (!c) return st.SkipWithError("this CPU lacks the path");
  const std::string &t = texto_b64();
  // EVP_DecodeBlock writes three bytes for every four characters, padding included: 349,526 groups
  // give 1,048,578 bytes, two more than the data. The spare 3 leave room for them.
  std::vector<uint8_t> a(k_MiB + 3), b(k_MiB + 3);
  // Stays false after one failure. The decoder call stands to the left of &&, so it still runs in
  // full and the timing keeps measuring real work.
  bool bien = true;
  i_par(
      st, 4, [&] { bien = c->b64_decodifica(t.data(), t.size(), a.data()) && bien; },
      [&] {
        benchmark::DoNotOptimize(EVP_DecodeBlock(b.data(), reinterpret_cast<const unsigned char *>(t.data()),
                                                 static_cast<int>(t.size())));
      });
  if (!bien || std::memcmp(a.data(), datos().data(), k_MiB) != 0) st.SkipWithError("wrong bytes");
}
BENCHMARK(BM_b64_decodifica)->Arg(0)->Arg(1)->Arg(2)->UseManualTime();

// The AVX-512 Base64 against the AVX2 one on 1 MiB (in cache, into
// buffers made beforehand): what the wider path is worth by itself.
void BM_b64_avx512_avx2(benchmark::State &st) {
  const Codec *ancho = codec_avx512(), *estrecho = codec_avx2();
  if (!ancho || !estrecho) return st.SkipWithError("this CPU lacks AVX-512 VBMI");
  // Argument 0 measures encoding, 1 decoding; the same buffers are set up for both.
  const bool codifica = st.range(0) == 0;
  const std::string &t = texto_b64();
  std::string a(t.size() + 1, '\0'), b(a.size(), '\0');
  std::vector<uint8_t> x(k_MiB + 3), y(k_MiB + 3);
  const uint8_t *d = datos().data();
  // Shared by both sides, so a failure reported by either decoder spoils the run.
  bool bien = true;
  i_par(
      st, 8,
      [&] {
        if (codifica)
          ancho->b64_codifica(d, k_MiB, a.data()), benchmark::DoNotOptimize(a.data());
        else
          bien = ancho->b64_decodifica(t.data(), t.size(), x.data()) && bien;
      },
      [&] {
        if (codifica)
          estrecho->b64_codifica(d, k_MiB, b.data()), benchmark::DoNotOptimize(b.data());
        else
          bien = estrecho->b64_decodifica(t.data(), t.size(), y.data()) && bien;
      });
  if (!bien || (codifica ? a.compare(0, t.size(), t) != 0 : std::memcmp(x.data(), d, k_MiB) != 0))
    st.SkipWithError("wrong result");
}
BENCHMARK(BM_b64_avx512_avx2)->Arg(0)->Arg(1)->UseManualTime();

void BM_hex_codifica(benchmark::State &st) {
  const Codec *c = i_codec(st.range(0));
  if (!c) return st.SkipWithError("this CPU lacks the path");
  // Exactly two characters a byte, with no room for a terminator.
  std::string a(2 * k_MiB, '\0'), b(2 * k_MiB, '\0');
  const uint8_t *d = datos().data();
  i_par(
      st, 4, [&] { c->hex_codifica(d, k_MiB, a.data()), benchmark::DoNotOptimize(a.data()); },
      [&] { s_hex_tabla.codifica(d, k_MiB, b.data()), benchmark::DoNotOptimize(b.data()); });
  // The table codec is checked too, as it is written here: a wrong reference would make the ratio
  // meaningless.
  if (a != texto_hex() || b != texto_hex()) st.SkipWithError("wrong text");
}
BENCHMARK(BM_hex_codifica)->Arg(0)->Arg(1)->UseManualTime();

void BM_hex_decodifica(benchmark::State &st) {
  const Codec *c = i_codec(st.range(0));
  if (!c) return st.SkipWithError("this CPU lacks the path");
  const std::string &t = texto_hex();
  std::vector<uint8_t> a(k_MiB), b(k_MiB);
  bool bien = true;
  i_par(
      st, 4, [&] { bien = c->hex_decodifica(t.data(), t.size(), a.data()) && bien; },
      [&] { bien = s_hex_tabla.decodifica(t.data(), t.size(), b.data()) && bien; });
  if (!bien || a != datos() || b != datos()) st.SkipWithError("wrong bytes");
}
BENCHMARK(BM_hex_decodifica)->Arg(0)->Arg(1)->UseManualTime();

// The string library's entry points with the installed codec, which also
// make and release the result (for information; no goal).
void BM_entrada_b64(benchmark::State &st) {
  const std::string &t = texto_b64();
  i_par(
      st, 2,
      [&] {
        // A full round trip: the text made here is the input of the decode below, so it is
        // released last.
        char *s = vizirovodi_nousar_buffer_a_cadena_Base64(datos().data(), k_MiB, "bench", __LINE__);
        uint32_t n = 0;
        uint8_t *d = vizirovodi_nousar_cadena_Base64_a_buffer(s, &n, "bench", __LINE__);
        dudaved_nousar_free_pp(reinterpret_cast<void **>(&d), 1, "bench", __LINE__);
        dorudar_destruye(&s);
      },
      [&] {
        // The reference also makes its buffers inside the timed call, to match a library call that
        // returns new blocks.
        std::vector<unsigned char> e(t.size() + 1), d(k_MiB + 3);
        EVP_EncodeBlock(e.data(), datos().data(), static_cast<int>(k_MiB));
        benchmark::DoNotOptimize(EVP_DecodeBlock(d.data(), e.data(), static_cast<int>(t.size())));
      });
}
BENCHMARK(BM_entrada_b64)->UseManualTime();

// 256 MiB through the public functions, result block included, against
// what a caller would write instead: malloc a block, EVP into it, free it.
// Past the allocator's mapping threshold every fresh block is new pages, so
// this measures the first touch of the result as well as the codec.
constexpr size_t k_grande = 256 * k_MiB;

const std::vector<uint8_t> &datos_grandes() {
  static std::vector<uint8_t> v = [] {
    std::vector<uint8_t> w(k_grande);
    std::mt19937_64 r(2);
    // One draw fills eight bytes, which needs a size that is a multiple of 8; k_grande is.
    for (size_t i = 0; i < w.size(); i += 8) {
      uint64_t x = r();
      std::memcpy(w.data() + i, &x, 8);
    }
    return w;
  }();
  return v;
}

const std::string &texto_grande() {
  static std::string t = [] {
    std::string s(base64_longitud_codificada(k_grande), '\0');
    base64_codifica_escalar(datos_grandes().data(), k_grande, s.data());
    return s;
  }();
  return t;
}

void BM_b64_codifica_256MiB(benchmark::State &st) {
  const uint8_t *d = datos_grandes().data();
  // Asking for the text here also builds it before the timing starts.
  const size_t m = texto_grande().size();
  bool bien = true;
  zzbench::par(
      st, 1, false, k_grande,
      [&] {
        char *s = vizirovodi_nousar_buffer_a_cadena_Base64(d, uint32_t(k_grande), "bench", __LINE__);
        // This check runs inside the timed call, so it looks only at the terminator and the last
        // 64 characters, where the padding lies; comparing all 357,913,944 would weigh on the
        // figure.
        bien = bien && s[m] == 0 && std::memcmp(s + m - 64, texto_grande().data() + m - 64, 64) == 0;
        dorudar_destruye(&s);
      },
      [&] {
        auto *s = static_cast<unsigned char *>(std::malloc(m + 1));
        // EVP takes its lengths as int: 268,435,456 bytes fit, and so do the 357,913,944
        // characters of the decode.
        EVP_EncodeBlock(s, d, static_cast<int>(k_grande));
        benchmark::DoNotOptimize(s);
        std::free(s);
      });
  if (!bien) st.SkipWithError("wrong text");
}
BENCHMARK(BM_b64_codifica_256MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_b64_decodifica_256MiB(benchmark::State &st) {
  const std::string &t = texto_grande();
  bool bien = true;
  zzbench::par(
      st, 1, false, k_grande,
      [&] {
        uint32_t n = 0;
        uint8_t *b = vizirovodi_nousar_cadena_Base64_a_buffer(t.c_str(), &n, "bench", __LINE__);
        // n must be the exact data length, without the bytes that padding stands for. It is tested
        // first, so the tail is compared only when b + n - 64 is the expected place.
        bien = bien && n == k_grande && std::memcmp(b + n - 64, datos_grandes().data() + n - 64, 64) == 0;
        dudaved_nousar_free_pp(reinterpret_cast<void **>(&b), 1, "bench", __LINE__);
      },
      [&] {
        // Room for the two extra bytes that EVP_DecodeBlock writes for the padding, as in the 1
        // MiB case.
        auto *b = static_cast<unsigned char *>(std::malloc(k_grande + 3));
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(b, reinterpret_cast<const unsigned char *>(t.data()), static_cast<int>(t.size())));
        std::free(b);
      });
  if (!bien) st.SkipWithError("wrong bytes");
}
BENCHMARK(BM_b64_decodifica_256MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the table ----

const zzbench::Meta k_metas[] = {
    {"Base64 encode scalar vs EVP_EncodeBlock", "BM_b64_codifica/0/manual_time", false, 1.5},
    {"Base64 encode AVX2 vs EVP_EncodeBlock", "BM_b64_codifica/1/manual_time", false, 4.0},
    {"Base64 decode scalar vs EVP_DecodeBlock", "BM_b64_decodifica/0/manual_time", false, 1.5},
    {"Base64 decode AVX2 vs EVP_DecodeBlock", "BM_b64_decodifica/1/manual_time", false, 4.0},
    {"Base64 encode AVX-512 vs EVP_EncodeBlock", "BM_b64_codifica/2/manual_time", false, 4.0},
    {"Base64 decode AVX-512 vs EVP_DecodeBlock", "BM_b64_decodifica/2/manual_time", false, 4.0},
    {"Base64 encode AVX-512 vs AVX2, 1 MiB", "BM_b64_avx512_avx2/0/manual_time", false, 1.5},
    {"Base64 decode AVX-512 vs AVX2, 1 MiB", "BM_b64_avx512_avx2/1/manual_time", false, 1.5},
    {"Base64 encode 256 MiB, public call vs malloc+EVP", "BM_b64_codifica_256MiB/manual_time", false, 4.0},
    {"Base64 decode 256 MiB, public call vs malloc+EVP", "BM_b64_decodifica_256MiB/manual_time", false, 4.0},
    {"hex encode AVX2 vs 256-entry table", "BM_hex_codifica/1/manual_time", false, 4.0},
    {"hex decode AVX2 vs 256-entry table", "BM_hex_decodifica/1/manual_time", false, 4.0},
};

}  // namespace

int main(int argc, char **argv) { return zzbench::ejecuta(argc, argv, k_metas); }
