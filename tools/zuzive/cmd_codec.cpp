// `zuzive b64 encode|decode FILE|-` and `zuzive hex encode|decode FILE|-`:
// the string library's Base64 and hexadecimal codecs over a file or
// standard input, streamed in pieces. The encoded text has no line breaks
// (as `base64 -w0` and `xxd -p | tr -d '\n'` write it); decoding skips line
// breaks and refuses any other character that does not belong.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "comandos.h"
#include "dorudar.h"
#include "vezurev.h"
#include "zuzive.h"

namespace zztool {
namespace {

// Pieces of a multiple of 3 bytes (encoding Base64), of 4 characters
// (decoding Base64) and of 2 (hexadecimal), so that each piece's text is
// that of the whole at its place.
constexpr size_t k_trozo = 3u << 20;

enum class Formato { base64, hex };

struct Entrada {
  FILE *f = nullptr;
  bool propia = false;
  ~Entrada() {
    if (propia && f) std::fclose(f);
  }
};

bool i_abre(const std::string &ruta, Entrada &e) {
  if (ruta == "-") {
    e.f = stdin;
    return true;
  }
  e.f = std::fopen(ruta.c_str(), "rb");
  if (!e.f) {
    informa_no_abre(ruta, "rb", errno);
    return false;
  }
  e.propia = true;
  return true;
}

// Fills buf up to n bytes (less only at the end of the input).
size_t i_lee(FILE *f, char *buf, size_t n) {
  size_t hecho = 0;
  while (hecho < n) {
    size_t r = std::fread(buf + hecho, 1, n - hecho, f);
    if (r == 0) break;
    hecho += r;
  }
  return hecho;
}

bool i_escribe(const void *p, size_t n) {
  return n == 0 || std::fwrite(p, 1, n, stdout) == n;
}

int i_codifica(Formato fmt, FILE *in) {
  std::string buf(k_trozo, '\0');
  for (;;) {
    size_t n = i_lee(in, buf.data(), buf.size());
    if (n == 0) break;
    char *t = fmt == Formato::base64
                  ? vizirovodi_nousar_buffer_a_cadena_Base64(buf.data(), static_cast<uint32_t>(n), "zuzive", __LINE__)
                  : vizirovodi_nousar_buffer_a_cadena_hexadecimal(buf.data(), static_cast<uint32_t>(n), "zuzive",
                                                                   __LINE__);
    bool bien = i_escribe(t, std::strlen(t));
    dorudar_destruye(&t);
    if (!bien) {
      std::fprintf(stderr, "zuzive: cannot write the output\n");
      return SALIDA_FALLO;
    }
    if (n < buf.size()) break;
  }
  return std::ferror(in) ? SALIDA_FALLO : SALIDA_OK;
}

// The reports of the decoder become one line of this tool.
void i_sumidero(const zuzive_informe *inf, void *ctx) {
  auto *visto = static_cast<std::string *>(ctx);
  if (visto->empty()) *visto = inf->mensaje ? inf->mensaje : inf->condicion;
}

int i_decodifica(Formato fmt, FILE *in, const char *nombre) {
  const size_t unidad = fmt == Formato::base64 ? 4 : 2;
  const size_t pieza = fmt == Formato::base64 ? (k_trozo / 3) * 4 : 2 * k_trozo;
  std::string texto, leido(pieza, '\0');
  bool fin = false;
  std::string error;
  zuzive_pon_sumidero(i_sumidero, &error);
  int salida = SALIDA_OK;
  while (!fin) {
    size_t n = i_lee(in, leido.data(), leido.size());
    fin = n < leido.size();
    for (size_t i = 0; i < n; ++i)
      if (leido[i] != '\n' && leido[i] != '\r') texto.push_back(leido[i]);
    // Decode whole units now; a trailing part waits for more text, and
    // padding may only end the last piece.
    size_t listo = fin ? texto.size() : texto.size() / unidad * unidad;
    if (listo == 0) continue;
    // Padding that may have text after it waits for that text, so that
    // the decoder sees it inside and refuses it.
    if (!fin && fmt == Formato::base64 && texto[listo - 1] == '=') continue;
    std::string parte = texto.substr(0, listo);
    texto.erase(0, listo);
    uint32_t m = 0;
    uint8_t *d = fmt == Formato::base64
                     ? vizirovodi_nousar_cadena_Base64_a_buffer(parte.c_str(), &m, "zuzive", __LINE__)
                     : vizirovodi_nousar_cadena_hexadecimal_a_buffer(parte.c_str(), &m, "zuzive", __LINE__);
    if (!d || std::memchr(parte.data(), '\0', parte.size())) {
      if (error.empty()) error = "a NUL byte in the text";
      dudaved_nousar_free_pp(reinterpret_cast<void **>(&d), 1, "zuzive", __LINE__);
      salida = SALIDA_FALLO;
      break;
    }
    bool bien = i_escribe(d, m);
    dudaved_nousar_free_pp(reinterpret_cast<void **>(&d), 1, "zuzive", __LINE__);
    if (!bien) {
      error = "cannot write the output";
      salida = SALIDA_FALLO;
      break;
    }
  }
  zuzive_pon_sumidero(nullptr, nullptr);
  if (salida == SALIDA_OK && std::ferror(in)) {
    error = "cannot read the input";
    salida = SALIDA_FALLO;
  }
  if (salida != SALIDA_OK)
    std::fprintf(stderr, "zuzive: %s: not valid %s text: %s\n", nombre,
                 fmt == Formato::base64 ? "Base64" : "hexadecimal", error.c_str());
  return salida;
}

int i_ejecuta(const Comando &c, Formato fmt, const std::vector<std::string> &args) {
  if (args.size() != 2) return uso_incorrecto(c, args.size() < 2 ? "missing arguments" : "too many arguments");
  const std::string &que = args[0];
  if (que != "encode" && que != "decode") return uso_incorrecto(c, "expected encode or decode, not '" + que + "'");
  Entrada e;
  if (!i_abre(args[1], e)) return SALIDA_FALLO;
  int r = que == "encode" ? i_codifica(fmt, e.f) : i_decodifica(fmt, e.f, args[1].c_str());
  if (std::fflush(stdout) != 0 && r == SALIDA_OK) {
    std::fprintf(stderr, "zuzive: cannot write the output\n");
    r = SALIDA_FALLO;
  }
  return r;
}

int i_b64(const std::vector<std::string> &args);
int i_hex(const std::vector<std::string> &args);

const Comando k_b64{"b64", "Base64 (RFC 4648, padded, one line) of a file, or its decoding",
                    "usage: zuzive b64 encode|decode FILE|-\n"
                    "encode writes the Base64 text of FILE (- for standard input) with no line\n"
                    "breaks, as `base64 -w0`; decode writes the bytes of a Base64 text, skipping\n"
                    "line breaks. Exit 0 done, 1 unreadable input or text that is not Base64,\n"
                    "2 bad usage.\n",
                    i_b64};
const Comando k_hex{"hex", "lower-case hexadecimal of a file, or its decoding",
                    "usage: zuzive hex encode|decode FILE|-\n"
                    "encode writes two lower-case hexadecimal digits per byte of FILE (- for\n"
                    "standard input) with no line breaks, as `xxd -p` without its line breaks;\n"
                    "decode takes digits in either case, skipping line breaks. Exit 0 done, 1\n"
                    "unreadable input or text that is not hexadecimal, 2 bad usage.\n",
                    i_hex};
ZZ_COMANDO(k_b64);
ZZ_COMANDO(k_hex);

int i_b64(const std::vector<std::string> &args) { return i_ejecuta(k_b64, Formato::base64, args); }
int i_hex(const std::vector<std::string> &args) { return i_ejecuta(k_hex, Formato::hex, args); }

}  // namespace
}  // namespace zztool
