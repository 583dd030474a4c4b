// `zuzive hash ALGO [FILE...]` and `zuzive hmac ALGO KEY [FILE...]`: the
// library's checksums, one-at-a-time hashes and SHA-256 of files or of
// standard input, printed and checked as md5sum, sha1sum and sha256sum do.
// MD5, SHA-1, SHA-256 and the HMACs stream through the system's cryptography
// library (libcrypto; BCrypt on Windows; digesto.cpp), the provider the
// library's own digests use (those take one whole text or buffer, and give
// no digest of empty input); the library's one-at-a-time hashes that take
// one whole buffer get the whole input.
#include <algorithm>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "comandos.h"
#include "digesto.h"
#include "sistema.h"
#include <zuzive/vxhash.h>
#include <zuzive/zuzive.h>

namespace zztool {
namespace {

constexpr size_t k_trozo = 1u << 20;

struct Algoritmo {
  const char *nombre;
  size_t cifras;  // hexadecimal digits of the value
};
const Algoritmo k_algoritmos[] = {{"md5", 32},     {"sha1", 40},    {"sha256", 64},   {"bytesum", 8},
                                  {"weighted", 8}, {"jenkins", 8},  {"murmur32", 8},  {"murmur64", 16}};

const Algoritmo *i_algoritmo(const std::string &nombre) {
  for (const auto &a : k_algoritmos)
    if (nombre == a.nombre) return &a;
  return nullptr;
}

// What went wrong with one input, told on standard error by the caller.
struct Fallo {
  std::string texto;
};

// The input, read in pieces handed to `trozo`. False (with the reason in
// *fallo) when it cannot be opened or read, or when `trozo` refuses.
template <class F>
bool i_lee(const std::string &ruta, Fallo *fallo, F &&trozo) {
  FILE *f = stdin;
  uint64_t total = 0;
  if (ruta != "-") {
    f = abre_fichero(ruta, "rb");
    if (!f) {
      fallo->texto = ruta + ": " + std::strerror(errno);
      return false;
    }
    // Only a regular file has a size to show progress against; pipes and
    // devices are read to their end.
    DatosFichero st;
    if (datos_de_flujo(f, &st) && st.regular) total = st.tam;
  }
  Progreso progreso("hashing", total);
  std::string buf(k_trozo, '\0');
  uint64_t hecho = 0;
  bool bien = true;
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), f);
    if (n > 0 && !trozo(reinterpret_cast<const uint8_t *>(buf.data()), n)) {
      bien = false;
      break;
    }
    hecho += n;
    progreso.avanza(hecho);
    if (n < buf.size()) break;
  }
  if (bien && std::ferror(f)) {
    fallo->texto = ruta + ": " + std::strerror(errno);
    bien = false;
  }
  if (f == stdin)
    std::clearerr(stdin);
  else
    std::fclose(f);
  return bien;
}

// A digest or HMAC of the system's cryptography library, streamed.
bool i_digesto(const char *algo, const std::string *clave, const std::string &ruta, std::string &r, Fallo *fallo) {
  Digesto d(algo, clave);
  bool bien = d.bien() && i_lee(ruta, fallo, [&](const uint8_t *p, size_t m) { return d.actualiza(p, m); });
  bien = bien && d.termina(r);
  if (!bien && fallo->texto.empty()) fallo->texto = ruta + ": the cryptography library failed";
  return bien;
}

// The value for ALGO of the input, as hexadecimal text.
bool i_calcula(const std::string &algo, const std::string &ruta, std::string &r, Fallo *fallo) {
  char num[32];
  if (algo == "md5" || algo == "sha1" || algo == "sha256") return i_digesto(algo.c_str(), nullptr, ruta, r, fallo);
  if (algo == "bytesum") {
    uint32_t h = 0;  // the byte sum of the pieces adds up
    if (!i_lee(ruta, fallo, [&](const uint8_t *p, size_t n) { return h += vxhash_calcula_crc32(p, n), true; }))
      return false;
    std::snprintf(num, sizeof num, "%08" PRIx32, h);
    r = num;
    return true;
  }
  if (algo == "murmur64") {
    uint64_t h = vxhash_calcula_murmurOAAT64("", 0);
    if (!i_lee(ruta, fallo, [&](const uint8_t *p, size_t n) { return h = vxhash_update_murmurOAAT64(h, p, n), true; }))
      return false;
    std::snprintf(num, sizeof num, "%016" PRIx64, h);
    r = num;
    return true;
  }
  // The rest take the whole input at once.
  std::string todo;
  if (!i_lee(ruta, fallo, [&](const uint8_t *p, size_t n) {
        todo.append(reinterpret_cast<const char *>(p), n);
        return true;
      }))
    return false;
  uint32_t (*f)(const void *, uint64_t) = algo == "weighted"   ? vxhash_calcular_CRC
                                          : algo == "jenkins"  ? vxhash_calcula_JenkinsOAAT32
                                                               : vxhash_calcula_murmurOAAT32;
  std::snprintf(num, sizeof num, "%08" PRIx32, f(todo.data(), todo.size()));
  r = num;
  return true;
}

// A name as md5sum prints it: with a backslash before the line when the
// name holds a backslash, a line feed or a carriage return, which are
// then written \\, \n and \r.
std::string i_escapado(const std::string &nombre) {
  std::string r;
  for (char c : nombre) r += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  return r;
}

std::string i_linea(const std::string &valor, const std::string &nombre) {
  if (nombre.find_first_of("\\\n\r") == std::string::npos) return valor + "  " + nombre;
  return "\\" + valor + "  " + i_escapado(nombre);
}

// A name in the lines of --check, as md5sum -c shows it: escaped (and
// after a backslash) only when it holds a line feed.
std::string i_nombre_comprobado(const std::string &nombre) {
  if (nombre.find('\n') == std::string::npos) return nombre;
  return "\\" + i_escapado(nombre);
}

// The reverse of i_linea's escapes; false for an escape it does not write.
bool i_desescapa(const std::string &s, std::string &r) {
  r.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      r += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    if (s[i] == '\\') r += '\\';
    else if (s[i] == 'n') r += '\n';
    else if (s[i] == 'r') r += '\r';
    else return false;
  }
  return true;
}

struct OpcionesComprobar {
  bool callado = false, estado = false, estricto = false, avisa = false, ignora_faltan = false;
};

enum { OPT_QUIET = 1000, OPT_STATUS, OPT_STRICT, OPT_IGNORE_MISSING };

std::string i_plural(size_t n, const char *uno, const char *varios) {
  return std::to_string(n) + " " + (n == 1 ? uno : varios);
}

// One check file, as md5sum -c reads it: "VALUE  NAME" or "VALUE *NAME",
// a leading backslash for an escaped name, and the tagged form
// "ALGO (NAME) = VALUE". True when every listed file was read and matched.
bool i_comprueba(const Algoritmo &a, const std::string &lista, const OpcionesComprobar &o) {
  FILE *f = lista == "-" ? stdin : abre_fichero(lista, "rb");
  const std::string visible = lista == "-" ? "standard input" : lista;
  if (!f) {
    std::fprintf(stderr, "zuzive hash: %s: %s\n", lista.c_str(), std::strerror(errno));
    return false;
  }
  size_t mal_formadas = 0, distintos = 0, ilegibles = 0, correctas = 0, numero = 0;
  bool alguno_bien = false;
  int invertida = -1;  // not known yet
  std::string linea;
  std::string etiqueta = a.nombre;
  for (char &c : etiqueta) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int c = 0; c != EOF;) {
    linea.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n') linea += static_cast<char>(c);
    if (c == EOF && linea.empty()) break;
    ++numero;
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    if (linea.empty() || linea[0] == '#') continue;
    // As md5sum reads them: white space before the line, the tagged form
    // with or without the spaces around "(" and "=", and one space or tab
    // after the value, then an optional mode mark (" " text, "*" binary).
    std::string valor, nombre, crudo = linea.substr(std::min(linea.find_first_not_of(" \t"), linea.size()));
    bool escapado = !crudo.empty() && crudo[0] == '\\';
    if (escapado) crudo.erase(0, 1);
    bool bien = false;
    size_t p = etiqueta.size();
    const bool etiquetada = crudo.compare(0, p, etiqueta) == 0 &&
                            (crudo.compare(p, 1, "(") == 0 || crudo.compare(p, 2, " (") == 0);
    if (etiquetada) {
      p = crudo.find('(', p) + 1;
      size_t cierre = crudo.rfind(')');
      if (cierre != std::string::npos && cierre >= p) {
        nombre = crudo.substr(p, cierre - p);
        size_t q = crudo.find_first_not_of(' ', cierre + 1);
        if (q != std::string::npos && crudo[q] == '=') {
          q = crudo.find_first_not_of(' ', q + 1);
          valor = q == std::string::npos ? std::string() : crudo.substr(q);
          bien = true;
        }
      }
    } else if (crudo.size() > a.cifras + 1 && (crudo[a.cifras] == ' ' || crudo[a.cifras] == '\t')) {
      // The first such line decides, as md5sum does, whether the list is
      // of the reversed kind ("VALUE NAME", one space and no mode mark);
      // in such a list what follows the space is all name.
      valor = crudo.substr(0, a.cifras);
      size_t q = a.cifras + 1;
      const bool marca = q + 1 < crudo.size() && (crudo[q] == ' ' || crudo[q] == '*');
      if (!marca) {
        bien = invertida != 0;
        invertida = 1;
      } else {
        if (invertida != 1) {
          invertida = 0;
          ++q;
        }
        bien = true;
      }
      nombre = crudo.substr(q);
    }
    bien = bien && valor.size() == a.cifras && valor.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    std::string nombre_real;
    bien = bien && !nombre.empty() && (!escapado || i_desescapa(nombre, nombre_real));
    if (!escapado) nombre_real = nombre;
    if (!bien) {
      ++mal_formadas;
      if (o.avisa)
        std::fprintf(stderr, "zuzive hash: %s: %zu: improperly formatted %s checksum line\n", visible.c_str(), numero,
                     etiqueta.c_str());
      continue;
    }
    alguno_bien = true;
    for (char &ch : valor) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string mostrado = i_nombre_comprobado(nombre_real);
    std::string calculado;
    Fallo fallo;
    DatosFichero st;
    if (o.ignora_faltan && nombre_real != "-" && !datos_de_ruta(nombre_real, &st) && errno == ENOENT) continue;
    if (!i_calcula(a.nombre, nombre_real, calculado, &fallo)) {
      ++ilegibles;
      std::fprintf(stderr, "zuzive hash: %s\n", fallo.texto.c_str());
      if (!o.estado) std::printf("%s: FAILED open or read\n", mostrado.c_str());
      continue;
    }
    if (calculado != valor) {
      ++distintos;
      if (!o.estado) std::printf("%s: FAILED\n", mostrado.c_str());
    } else {
      ++correctas;
      if (!o.estado && !o.callado) std::printf("%s: OK\n", mostrado.c_str());
    }
  }
  const bool error_lectura = std::ferror(f);
  if (f == stdin)
    std::clearerr(stdin);
  else
    std::fclose(f);
  if (error_lectura) {
    std::fprintf(stderr, "zuzive hash: %s: read error\n", visible.c_str());
    return false;
  }
  if (!alguno_bien) {
    std::fprintf(stderr, "zuzive hash: %s: no properly formatted checksum lines found\n", visible.c_str());
    return false;
  }
  if (!o.estado) {
    if (mal_formadas)
      std::fprintf(stderr, "zuzive hash: WARNING: %s improperly formatted\n",
                   i_plural(mal_formadas, "line is", "lines are").c_str());
    if (ilegibles)
      std::fprintf(stderr, "zuzive hash: WARNING: %s could not be read\n",
                   i_plural(ilegibles, "listed file", "listed files").c_str());
    if (distintos)
      std::fprintf(stderr, "zuzive hash: WARNING: %s did NOT match\n",
                   i_plural(distintos, "computed checksum", "computed checksums").c_str());
  }
  if (o.ignora_faltan && correctas == 0 && distintos == 0 && ilegibles == 0) {
    std::fprintf(stderr, "zuzive hash: %s: no file was verified\n", visible.c_str());
    return false;
  }
  return distintos == 0 && ilegibles == 0 && (!o.estricto || mal_formadas == 0);
}

int i_hash(int argc, char **argv);
int i_hmac(int argc, char **argv);

const Comando k_hash{
    "hash", "digest, checksum or one-at-a-time hash of files, or check a list",
    "usage: zuzive hash ALGO [OPTION]... [FILE]...\n"
    "  Prints the value of each FILE (standard input when none is given or\n"
    "  for -) followed by two spaces and the name, as md5sum does: a name with\n"
    "  a backslash, a line feed or a carriage return is written with \\\\, \\n\n"
    "  and \\r and the line begins with a backslash. -- ends the options.\n"
    "  ALGO: md5 sha1 sha256 (hexadecimal digests, streamed),\n"
    "        bytesum weighted jenkins murmur32 (32-bit, 8 hex digits),\n"
    "        murmur64 (64-bit, 16 hex digits).\n"
    "  -c, --check      read values from the FILEs (lists written by this command\n"
    "                   or by md5sum, sha1sum, sha256sum) and check them; prints\n"
    "                   NAME: OK, NAME: FAILED or NAME: FAILED open or read\n"
    "      --quiet      with --check, no OK lines\n"
    "      --status     with --check, no output: the exit code tells\n"
    "      --strict     with --check, an improperly formatted line is a failure\n"
    "  -w, --warn       with --check, tell each improperly formatted line\n"
    "      --ignore-missing  with --check, a listed file that is not there is skipped\n"
    "  Exit 0 all done (and, with --check, all matched), 1 a file could not be\n"
    "  read or a value did not match, 2 bad usage.\n",
    i_hash};
const Comando k_hmac{"hmac", "HMAC of files under a key",
                     "usage: zuzive hmac ALGO KEY [FILE]...\n"
                     "  Prints the HMAC of each FILE (standard input when none is given or for -)\n"
                     "  under the bytes of KEY, with the name as `zuzive hash` prints it.\n"
                     "  ALGO: sha1 sha256. Exit 0 done, 1 a file could not be read, 2 bad usage.\n",
                     i_hmac};
ZZ_COMANDO(k_hash);
ZZ_COMANDO(k_hmac);

int i_hash(int argc, char **argv) {
  bool comprobar = false;
  OpcionesComprobar o;
  std::vector<std::string> args;
  int r = lee_opciones(k_hash, argc, argv, "cw",
                       {{"check", no_argument, 'c'},
                        {"warn", no_argument, 'w'},
                        {"quiet", no_argument, OPT_QUIET},
                        {"status", no_argument, OPT_STATUS},
                        {"strict", no_argument, OPT_STRICT},
                        {"ignore-missing", no_argument, OPT_IGNORE_MISSING}},
                       &args, [&](int op, const char *) {
                         switch (op) {
                           case 'c': comprobar = true; break;
                           case 'w': o.avisa = true; break;
                           case OPT_QUIET: o.callado = true; break;
                           case OPT_STATUS: o.estado = true; break;
                           case OPT_STRICT: o.estricto = true; break;
                           default: o.ignora_faltan = true; break;
                         }
                         return true;
                       });
  if (r >= 0) return r;
  if (args.empty()) return uso_incorrecto(k_hash, "expected ALGO");
  const Algoritmo *a = i_algoritmo(args[0]);
  if (!a) return uso_incorrecto(k_hash, "unknown algorithm '" + args[0] + "'");
  if (!comprobar && (o.callado || o.estado || o.estricto || o.avisa || o.ignora_faltan))
    return uso_incorrecto(k_hash, "--quiet, --status, --strict, --warn and --ignore-missing go with --check");
  std::vector<std::string> ficheros(args.begin() + 1, args.end());
  if (ficheros.empty()) ficheros.push_back("-");
  int salida = SALIDA_OK;
  for (const auto &f : ficheros) {
    if (comprobar) {
      if (!i_comprueba(*a, f, o)) salida = SALIDA_FALLO;
      continue;
    }
    std::string valor;
    Fallo fallo;
    if (!i_calcula(a->nombre, f, valor, &fallo)) {
      std::fprintf(stderr, "zuzive hash: %s\n", fallo.texto.c_str());
      salida = SALIDA_FALLO;
      continue;
    }
    std::printf("%s\n", i_linea(valor, f).c_str());
  }
  return salida;
}

int i_hmac(int argc, char **argv) {
  std::vector<std::string> args;
  int r = lee_opciones(k_hmac, argc, argv, "", {}, &args, [](int, const char *) { return true; });
  if (r >= 0) return r;
  if (args.size() < 2) return uso_incorrecto(k_hmac, "expected ALGO and KEY");
  const std::string &algo = args[0], &clave = args[1];
  if (algo != "sha1" && algo != "sha256") return uso_incorrecto(k_hmac, "unknown algorithm '" + algo + "'");
  std::vector<std::string> ficheros(args.begin() + 2, args.end());
  if (ficheros.empty()) ficheros.push_back("-");
  int salida = SALIDA_OK;
  for (const auto &f : ficheros) {
    std::string valor;
    Fallo fallo;
    if (!i_digesto(algo.c_str(), &clave, f, valor, &fallo)) {
      std::fprintf(stderr, "zuzive hmac: %s\n", fallo.texto.c_str());
      salida = SALIDA_FALLO;
      continue;
    }
    std::printf("%s\n", i_linea(valor, f).c_str());
  }
  return salida;
}

}  // namespace
}  // namespace zztool
