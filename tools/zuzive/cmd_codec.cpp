// `zuzive b64 encode|decode FILE|-` and `zuzive hex encode|decode FILE|-`:
// the string library's Base64 and hexadecimal codecs over a file or
// standard input, streamed in pieces through the library's memory files.
// The encoded text has no line breaks (as `base64 -w0` and `xxd -p | tr -d
// '\n'` write it); Base64 decoding skips line breaks, hexadecimal decoding
// any white space (as `xxd -r -p`), and both refuse any other character that
// does not belong.
#include <array>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "comandos.h"
#include "sistema.h"
#include <zuzive/fichmem.h>
#include <zuzive/zuzive.h>

namespace zztool {
namespace {

// Pieces of a multiple of 3 bytes (encoding Base64), of 4 characters
// (decoding Base64) and of 2 (hexadecimal), so that each piece's text is
// that of the whole at its place. 384 KiB: a piece, its copy in the memory
// file and its text stay in the processor's caches from the read to the
// write (pieces of 3 MiB left them for memory: a quarter slower).
constexpr size_t k_trozo = 3u << 17;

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
  e.f = abre_fichero(ruta, "rb");
  if (!e.f) {
    informa_no_abre("b64/hex", ruta, "rb", errno);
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

void i_no_escribe(const char *quien) {
  std::fprintf(stderr, "zuzive %s: cannot write the output: %s\n", quien, std::strerror(errno));
}

int i_codifica(const char *quien, Formato fmt, FILE *in, const char *nombre) {
  std::string buf(k_trozo, '\0');
  for (;;) {
    size_t n = i_lee(in, buf.data(), buf.size());
    if (n == 0) break;
    fichmem_t *m = fichmem_crea(buf.data(), n);
    char *t = !m ? nullptr : fmt == Formato::base64 ? fichmem_convierte_a_cadena_base64(m)
                                                    : fichmem_convierte_a_cadena_hexadecimal(m);
    fichmem_destruye(&m);
    if (!t) {
      std::fprintf(stderr, "zuzive %s: %s: the library could not encode the input\n", quien, nombre);
      return SALIDA_FALLO;
    }
    bool bien = i_escribe(t, std::strlen(t));
    zuzive_libera_texto(&t);
    if (!bien) {
      i_no_escribe(quien);
      return SALIDA_FALLO;
    }
    if (n < buf.size()) break;
  }
  if (std::ferror(in)) {
    std::fprintf(stderr, "zuzive %s: %s: cannot read the input\n", quien, nombre);
    return SALIDA_FALLO;
  }
  return SALIDA_OK;
}

// The reports of the decoder become one line of this tool.
void i_sumidero(const zuzive_informe *inf, void *ctx) {
  auto *visto = static_cast<std::string *>(ctx);
  if (visto->empty()) *visto = inf->mensaje ? inf->mensaje : inf->condicion;
}

// What a byte of the input is to the decoder: text, a line break or space
// that is skipped, or neither (the input is refused). As the C locale's
// classes: Base64 takes its 64 letters and digits, '+', '/' and '=', and
// skips '\n' and '\r'; hexadecimal takes 0-9, a-f, A-F and skips white space.
enum : uint8_t { k_es_texto, k_se_salta, k_es_ajeno };
using Clases = std::array<uint8_t, 256>;

Clases i_clases(Formato fmt) {
  Clases c;
  c.fill(k_es_ajeno);
  auto rango = [&](char a, char b) {
    for (int x = a; x <= b; ++x) c[static_cast<unsigned char>(x)] = k_es_texto;
  };
  if (fmt == Formato::base64) {
    rango('A', 'Z');
    rango('a', 'z');
    rango('0', '9');
    for (char x : {'+', '/', '='}) c[static_cast<unsigned char>(x)] = k_es_texto;
    for (char x : {'\n', '\r'}) c[static_cast<unsigned char>(x)] = k_se_salta;
  } else {
    rango('0', '9');
    rango('a', 'f');
    rango('A', 'F');
    for (char x : {' ', '\t', '\n', '\v', '\f', '\r'}) c[static_cast<unsigned char>(x)] = k_se_salta;
  }
  return c;
}

int i_decodifica(const char *quien, Formato fmt, FILE *in, const char *nombre) {
  static const Clases k_clases_base64 = i_clases(Formato::base64), k_clases_hex = i_clases(Formato::hex);
  const Clases &clase = fmt == Formato::base64 ? k_clases_base64 : k_clases_hex;
  const size_t unidad = fmt == Formato::base64 ? 4 : 2;
  const size_t pieza = fmt == Formato::base64 ? (k_trozo / 3) * 4 : 2 * k_trozo;
  std::string texto, leido(pieza, '\0');
  bool fin = false;
  std::string error;
  zuzive_pon_sumidero(i_sumidero, &error);
  int salida = SALIDA_OK;
  bool escritura = false;
  uint64_t posicion = 0;  // of the next byte read, for the messages
  while (!fin && salida == SALIDA_OK) {
    size_t n = i_lee(in, leido.data(), leido.size());
    fin = n < leido.size();
    // Runs of text go over whole; each byte past a run is skipped or refused.
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j < n && clase[static_cast<unsigned char>(leido[j])] == k_es_texto) ++j;
      texto.append(leido.data() + i, j - i);
      posicion += j - i;
      i = j;
      if (i == n) break;
      const unsigned char c = static_cast<unsigned char>(leido[i]);
      if (clase[c] == k_se_salta) {
        ++i;
        ++posicion;
        continue;
      }
      {
        const char *que = fmt == Formato::hex ? "a hexadecimal digit" : "a Base64 character";
        char t[112];
        if (std::isprint(c))
          std::snprintf(t, sizeof t, "'%c' at byte %llu is not %s", c, static_cast<unsigned long long>(posicion), que);
        else
          std::snprintf(t, sizeof t, "the byte 0x%02x at byte %llu is not %s", c,
                        static_cast<unsigned long long>(posicion), que);
        error = t;
        salida = SALIDA_FALLO;
        break;
      }
    }
    if (salida != SALIDA_OK) break;
    if (fmt == Formato::hex && fin && texto.size() % 2 != 0) {
      error = "an odd number of hexadecimal digits";
      salida = SALIDA_FALLO;
      break;
    }
    // Decode whole units now; a trailing part waits for more text, and
    // padding may only end the last piece.
    size_t listo = fin ? texto.size() : texto.size() / unidad * unidad;
    if (listo == 0) continue;
    // Padding that may have text after it waits for that text, so that
    // the decoder sees it inside and refuses it.
    if (!fin && fmt == Formato::base64 && texto[listo - 1] == '=') continue;
    // (No NUL reaches the text: the classes refuse it.) The units ready are
    // decoded where they stand, ended for the while by a NUL in place of
    // the first character that waits.
    const char queda = texto[listo];
    texto[listo] = '\0';
    // Text that decodes to nothing ("" or padding alone) is refused by the
    // memory file; Base64 of nothing is only the empty text.
    fichmem_t *m = fmt == Formato::base64 ? fichmem_crea_desde_cadena_base64(texto.c_str())
                                          : fichmem_crea_desde_cadena_hexadecimal(texto.c_str());
    texto[listo] = queda;
    texto.erase(0, listo);
    if (!m) {
      if (error.empty()) error = "the library refused it";
      salida = SALIDA_FALLO;
      break;
    }
    bool bien = i_escribe(m->bitsArchivo, m->longitud);
    fichmem_destruye(&m);
    if (!bien) {
      escritura = true;
      salida = SALIDA_FALLO;
      break;
    }
  }
  zuzive_pon_sumidero(nullptr, nullptr);
  if (escritura) {
    i_no_escribe(quien);
  } else if (std::ferror(in)) {
    std::fprintf(stderr, "zuzive %s: %s: cannot read the input\n", quien, nombre);
    salida = SALIDA_FALLO;
  } else if (salida != SALIDA_OK) {
    std::fprintf(stderr, "zuzive %s: %s: not valid %s text: %s\n", quien, nombre,
                 fmt == Formato::base64 ? "Base64" : "hexadecimal", error.c_str());
  }
  return salida;
}

int i_ejecuta(const Comando &c, Formato fmt, int argc, char **argv) {
  std::vector<std::string> args;
  int r0 = lee_opciones(c, argc, argv, "", {}, &args, [](int, const char *) { return true; });
  if (r0 >= 0) return r0;
  if (args.size() != 2) return uso_incorrecto(c, args.size() < 2 ? "missing arguments" : "too many arguments");
  const std::string &que = args[0];
  if (que != "encode" && que != "decode") return uso_incorrecto(c, "expected encode or decode, not '" + que + "'");
  Entrada e;
  if (!i_abre(args[1], e)) return SALIDA_FALLO;
  return que == "encode" ? i_codifica(c.nombre, fmt, e.f, args[1].c_str())
                         : i_decodifica(c.nombre, fmt, e.f, args[1].c_str());
}

int i_b64(int argc, char **argv);
int i_hex(int argc, char **argv);

const Comando k_b64{"b64", "Base64 (RFC 4648, padded, one line) of a file, or its decoding",
                    "usage: zuzive b64 encode|decode FILE|-\n"
                    "encode writes the Base64 text of FILE (- for standard input) with no line\n"
                    "breaks, as `base64 -w0`; decode writes the bytes of a Base64 text, skipping\n"
                    "line breaks. Exit 0 done, 1 unreadable input, text that is not Base64 or\n"
                    "output that cannot be written, 2 bad usage.\n",
                    i_b64};
const Comando k_hex{"hex", "lower-case hexadecimal of a file, or its decoding",
                    "usage: zuzive hex encode|decode FILE|-\n"
                    "encode writes two lower-case hexadecimal digits per byte of FILE (- for\n"
                    "standard input) with no line breaks, as `xxd -p` without its line breaks;\n"
                    "decode takes digits in either case, skipping white space (spaces, tabs,\n"
                    "line breaks) as `xxd -r -p` does, and names the first character that is\n"
                    "not a hexadecimal digit. Exit 0 done, 1 unreadable input, text that is not\n"
                    "hexadecimal or output that cannot be written, 2 bad usage.\n",
                    i_hex};
ZZ_COMANDO(k_b64);
ZZ_COMANDO(k_hex);

int i_b64(int argc, char **argv) { return i_ejecuta(k_b64, Formato::base64, argc, argv); }
int i_hex(int argc, char **argv) { return i_ejecuta(k_hex, Formato::hex, argc, argv); }

}  // namespace
}  // namespace zztool
