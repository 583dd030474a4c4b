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
long base64_longitud_decodificada(const char *t, size_t n);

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

}  // namespace zuzive::detail

#endif
