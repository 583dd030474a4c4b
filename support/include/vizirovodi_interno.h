// The Base64 and hexadecimal codec behind vizirovodi_*: the scalar code and
// the table of the codec in use, so a faster one chosen for the CPU can be
// installed and both can be tested against each other.
#ifndef ZZ_VIZIROVODI_INTERNO_H
#define ZZ_VIZIROVODI_INTERNO_H

#include <cstddef>
#include <cstdint>

namespace zuzive::detail {

extern const char k_b64[65];
extern const char k_hex[17];

size_t base64_longitud_codificada(size_t n);
// -1 when the length cannot be that of a padded text.
int64_t base64_longitud_decodificada(const char *t, size_t n);

// Encoders write exactly the encoded length (no terminator). Decoders
// return false on any text that is not valid; they may have written part
// of the output by then.
void base64_codifica_escalar(const uint8_t *in, size_t n, char *out);
bool base64_decodifica_escalar(const char *t, size_t n, uint8_t *out);
void hex_codifica_escalar(const uint8_t *in, size_t n, char *out);
bool hex_decodifica_escalar(const char *t, size_t n, uint8_t *out);

struct Codec {
  void (*b64_codifica)(const uint8_t *, size_t, char *);
  bool (*b64_decodifica)(const char *, size_t, uint8_t *);
  void (*hex_codifica)(const uint8_t *, size_t, char *);
  bool (*hex_decodifica)(const char *, size_t, uint8_t *);
};
extern Codec s_codec;
extern const Codec k_codec_escalar;

// The AVX2 codec (vizirovodi_avx2.cpp) when this CPU has AVX2, else null.
// Same answers as the scalar one, text and validation alike.
const Codec *codec_avx2();
void base64_codifica_avx2(const uint8_t *in, size_t n, char *out);
bool base64_decodifica_avx2(const char *t, size_t n, uint8_t *out);
void hex_codifica_avx2(const uint8_t *in, size_t n, char *out);
bool hex_decodifica_avx2(const char *t, size_t n, uint8_t *out);

// The AVX-512 (VBMI) codec (vizirovodi_avx512.cpp) when this CPU has it,
// else null: its own Base64, the AVX2 hexadecimal. Same answers again.
const Codec *codec_avx512();
void base64_codifica_avx512(const uint8_t *in, size_t n, char *out);
bool base64_decodifica_avx512(const char *t, size_t n, uint8_t *out);

// The codec the entry points use is chosen once, at load: the AVX-512 one
// where the CPU has it, else the AVX2 one, else the scalar one. This puts
// the one of the given level in (2 AVX-512, 1 AVX2, 0 scalar; a level the
// CPU lacks falls to the next below) and gives the level now in force. For
// tests and benchmarks, so that every path runs on a machine that has them
// all; not while another thread encodes or decodes.
int codec_fuerza(int nivel);

}  // namespace zuzive::detail

#endif
