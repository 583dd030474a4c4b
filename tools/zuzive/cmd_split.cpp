// `zuzive split` and `zuzive join`: a file cut into numbered Base64 parts,
// one text file each, and put together again, so that it can travel as a
// series of text messages. A small manifest beside the parts says how many
// parts and bytes the set holds, so that a lost part, the last one
// included, is noticed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "comandos.h"
#include <zuzive/fichmem_part.h>
#include <zuzive/zuzive.h>

namespace fs = std::filesystem;

namespace zztool {
namespace {

constexpr const char *k_modulo = "zuzive split";
constexpr uint32_t k_bloque_por_defecto = 262144;
constexpr const char *k_cabecera_manifiesto = "zuzive split set 1";

int i_split(int argc, char **argv);
int i_join(int argc, char **argv);

const Comando k_split{
    "split", "cut a file into numbered Base64 parts",
    "usage: zuzive split [--block N] FILE DIR\n"
    "  Writes DIR/NAME.0.b64, DIR/NAME.1.b64, ... (NAME is FILE's own name),\n"
    "  one Base64 text per block of N bytes (default 256K; K, M and G suffixes\n"
    "  count 1024, 1024^2 and 1024^3; at most 4294967295), and the manifest\n"
    "  DIR/NAME.parts, which says how many parts and bytes the set holds. DIR\n"
    "  is made if missing; earlier parts of NAME left in DIR are removed. An\n"
    "  empty FILE gives one empty part. On a failure (a full disk included)\n"
    "  the parts written so far are removed.\n"
    "  -b, --block N   the block size\n"
    "  Exit 0 done, 1 failed, 2 bad usage, 4 the library ended the process\n"
    "  on a full disk.\n",
    i_split};
const Comando k_join{
    "join", "put a file together from its Base64 parts",
    "usage: zuzive join DIR OUTFILE\n"
    "  Reads the manifest DIR/NAME.parts and the parts DIR/NAME.0.b64,\n"
    "  DIR/NAME.1.b64, ... written by `zuzive split`, checks that the set is\n"
    "  complete (every part there, each of the block size, the last one\n"
    "  included, and the bytes the manifest gives), and writes OUTFILE from\n"
    "  them in order, its directories made if missing. An incomplete or\n"
    "  damaged set is refused and OUTFILE is not written; a failure while\n"
    "  writing (a full disk included) leaves no OUTFILE.\n"
    "  Exit 0 done, 1 failed, 2 bad usage, 4 the library ended the process\n"
    "  on a full disk.\n",
    i_join};
ZZ_COMANDO(k_split);
ZZ_COMANDO(k_join);

// The files this process started and has not finished, removed when the
// library ends the process (a full disk) and after an ordinary failure.
struct Inacabados {
  std::vector<std::string> rutas;
  void quita() {
    for (auto &r : rutas) unlink(r.c_str());
    rutas.clear();
  }
};

void i_sumidero(const zuzive_informe *inf, void *ctx) {
  auto *p = static_cast<Inacabados *>(ctx);
  if (inf->tipo == ZUZIVE_INFORME_SALIDA) {
    // The process ends as soon as this returns.
    for (auto &r : p->rutas) unlink(r.c_str());
    return;
  }
  const char *texto = inf->mensaje && *inf->mensaje ? inf->mensaje : inf->condicion;
  if (texto && *texto) std::fprintf(stderr, "zuzive: %s\n", texto);
}

// The sink is the tool's while a split or join runs.
struct ConSumidero {
  explicit ConSumidero(Inacabados *p) { zuzive_pon_sumidero(i_sumidero, p); }
  ~ConSumidero() { zuzive_pon_sumidero(nullptr, nullptr); }
};

// The part number of "NAME.N.b64", or -1 when the name is not a part's.
long long i_numero_parte(const std::string &nombre, std::string &base) {
  const std::string ext = ".b64";
  if (nombre.size() <= ext.size() || nombre.compare(nombre.size() - ext.size(), ext.size(), ext) != 0) return -1;
  std::string resto = nombre.substr(0, nombre.size() - ext.size());
  size_t punto = resto.rfind('.');
  if (punto == std::string::npos || punto == 0 || punto + 1 == resto.size()) return -1;
  std::string cifras = resto.substr(punto + 1);
  if (cifras.size() > 10 || cifras.find_first_not_of("0123456789") != std::string::npos) return -1;
  long long n = std::stoll(cifras);
  if (n > 0xFFFFFFFFll || std::to_string(n) != cifras) return -1;  // no leading zeros: one name per number
  base = resto.substr(0, punto);
  return n;
}

std::string i_nombre_manifiesto(const std::string &base) { return base + ".parts"; }

// Writes a text through the checked layer: a full disk is diagnosed by the
// library, which ends the process (the sink removes what was started).
bool i_escribe_texto(const std::string &ruta, const char *texto, size_t n) {
  std::u16string ancha = ancho(ruta);
  FILE *f = f_lc_fopen_seguro(ancha.c_str(), u"wb", k_modulo, __LINE__);
  if (!f) {
    informa_no_abre("split", ruta, "wb", errno);
    return false;
  }
  bool bien = n == 0 || f_lc_fwrite_sin_errores(texto, 1, n, f) == n;
  if (bien && f_lc_fflush(f) != 0) bien = false;
  const int error_c = errno;
  // The library diagnoses the failure (and ends the process on a full disk).
  if (!bien) lc_error_escribiendo_fichero(f);
  lc_fclose(f);
  if (!bien) informa_no_escribe("split", ruta, error_c);
  return bien;
}

bool i_lee_texto(const fs::path &ruta, std::string &texto) {
  std::ifstream in(ruta, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  texto = ss.str();
  // A line end added on the way (mail, editors) is not part of the text.
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  return !in.bad();
}

// Bytes a padded Base64 text stands for; -1 when it cannot be one (its
// length, a character outside the alphabet, padding before the end).
long long i_bytes_de_base64(const std::string &t) {
  if (t.size() % 4 != 0) return -1;
  if (t.empty()) return 0;
  size_t relleno = (t.back() == '=') + (t[t.size() - 2] == '=' && t.back() == '=');
  for (size_t i = 0; i + relleno < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!(letra || c == '+' || c == '/')) return -1;
  }
  return static_cast<long long>(t.size() / 4 * 3 - relleno);
}

int i_split(int argc, char **argv) {
  uint64_t bloque = k_bloque_por_defecto;
  std::vector<std::string> pos;
  int r = lee_opciones(k_split, argc, argv, "b:", {{"block", required_argument, 'b'}}, &pos,
                       [&](int, const char *v) {
                         if (lee_tamanyo(v, 0xFFFFFFFFull, &bloque)) return true;
                         uso_incorrecto(k_split, std::string("--block takes a size from 1 to 4294967295 bytes (K, M, "
                                                             "G allowed), not '") + v + "'");
                         return false;
                       });
  if (r >= 0) return r;
  if (pos.size() != 2) return uso_incorrecto(k_split, "FILE and DIR are needed");
  fichmem_part_cambia_tamanyo_bloque(static_cast<uint32_t>(bloque));

  fs::path fichero = pos[0], dir = pos[1];
  std::error_code ec;
  if (!fs::is_regular_file(fichero, ec) || access(pos[0].c_str(), R_OK) != 0) {
    std::fprintf(stderr, "zuzive split: %s is not a readable file\n", pos[0].c_str());
    return SALIDA_FALLO;
  }
  uint64_t total = fs::file_size(fichero, ec);
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "zuzive split: cannot make the directory %s\n", pos[1].c_str());
    return SALIDA_FALLO;
  }
  std::string base = fichero.filename().string();
  std::u16string nombre = ancho(pos[0]);
  Inacabados inacabados;
  ConSumidero sumidero(&inacabados);
  // An earlier set's manifest goes first: until the new one is written,
  // the directory holds no set that claims to be complete.
  const std::string manifiesto = (dir / i_nombre_manifiesto(base)).string();
  unlink(manifiesto.c_str());
  uint32_t n = 0;
  {
    Progreso progreso("split", total);  // gone, with its line end, before the summary
    for (;; ++n) {
      int16_t ultimo = FALSO;
      char *texto = fichmem_part_enviar_subir_fichero_base64(nombre.c_str(), n, &ultimo);
      if (!texto) {
        std::fprintf(stderr, "zuzive split: cannot read part %u of %s\n", n, pos[0].c_str());
        inacabados.quita();
        return SALIDA_FALLO;
      }
      // The library's block goes back before the write, which may end the
      // process (a full disk).
      const std::string parte = texto;
      zuzive_libera_texto(&texto);
      std::string salida = (dir / (base + "." + std::to_string(n) + ".b64")).string();
      inacabados.rutas.push_back(salida);
      if (!i_escribe_texto(salida, parte.data(), parte.size())) {
        inacabados.quita();
        return SALIDA_FALLO;
      }
      progreso.avanza(std::min<uint64_t>(total, (uint64_t(n) + 1) * bloque));
      if (ultimo == CIERTO) break;
      if (n == 0xFFFFFFFEu) {
        std::fprintf(stderr, "zuzive split: %s needs more than 2^32 parts; use a larger --block\n", pos[0].c_str());
        inacabados.quita();
        return SALIDA_FALLO;
      }
    }
  }
  uint32_t partes = n + 1;
  std::string texto = std::string(k_cabecera_manifiesto) + "\nname " + base + "\nparts " + std::to_string(partes) +
                      "\nbytes " + std::to_string(total) + "\nblock " + std::to_string(bloque) + "\n";
  inacabados.rutas.push_back(manifiesto);
  if (!i_escribe_texto(manifiesto, texto.data(), texto.size())) {
    inacabados.quita();
    return SALIDA_FALLO;
  }
  inacabados.rutas.clear();
  // Parts of an earlier, longer split would be taken for ours by `join`.
  for (auto &e : fs::directory_iterator(dir, ec)) {
    std::string b2;
    long long k = i_numero_parte(e.path().filename().string(), b2);
    if (k >= partes && b2 == base) fs::remove(e.path(), ec);
  }
  std::printf("%u part%s of %llu bytes each at most in %s\n", partes, partes == 1 ? "" : "s",
              static_cast<unsigned long long>(bloque), pos[1].c_str());
  return SALIDA_OK;
}

struct Manifiesto {
  std::string nombre;
  uint64_t partes = 0, bytes = 0, bloque = 0;
};

bool i_lee_manifiesto(const fs::path &ruta, Manifiesto &m) {
  std::string texto;
  if (!i_lee_texto(ruta, texto)) return false;
  std::istringstream in(texto);
  std::string linea;
  if (!std::getline(in, linea) || linea != k_cabecera_manifiesto) return false;
  bool hay[4] = {};
  while (std::getline(in, linea)) {
    size_t esp = linea.find(' ');
    if (esp == std::string::npos) return false;
    std::string clave = linea.substr(0, esp), valor = linea.substr(esp + 1);
    if (clave == "name") {
      m.nombre = valor;
      hay[0] = true;
      continue;
    }
    uint64_t *destino = clave == "parts" ? &m.partes : clave == "bytes" ? &m.bytes : clave == "block" ? &m.bloque : nullptr;
    if (!destino || valor.empty() || valor.find_first_not_of("0123456789") != std::string::npos || valor.size() > 19)
      return false;
    *destino = std::stoull(valor);
    hay[clave == "parts" ? 1 : clave == "bytes" ? 2 : 3] = true;
  }
  return hay[0] && hay[1] && hay[2] && hay[3] && m.partes >= 1 && m.partes <= 0x100000000ull && m.bloque >= 1 &&
         m.bloque <= 0xFFFFFFFFull && m.bytes <= m.partes * m.bloque &&
         (m.partes == 1 ? true : m.bytes > (m.partes - 1) * m.bloque);
}

int i_join(int argc, char **argv) {
  std::vector<std::string> args;
  int r = lee_opciones(k_join, argc, argv, "", {}, &args, [](int, const char *) { return true; });
  if (r >= 0) return r;
  if (args.size() != 2) return uso_incorrecto(k_join, "DIR and OUTFILE are needed");
  fs::path dir = args[0];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "zuzive join: %s is not a directory\n", args[0].c_str());
    return SALIDA_FALLO;
  }
  std::map<long long, fs::path> partes;
  std::vector<fs::path> manifiestos;
  std::string base;
  for (auto &e : fs::directory_iterator(dir, ec)) {
    const std::string nombre = e.path().filename().string();
    if (nombre.size() > 6 && nombre.compare(nombre.size() - 6, 6, ".parts") == 0) manifiestos.push_back(e.path());
    std::string b;
    long long k = i_numero_parte(nombre, b);
    if (k < 0) continue;
    if (!base.empty() && b != base) {
      std::fprintf(stderr, "zuzive join: %s holds parts of more than one file (%s, %s)\n", args[0].c_str(),
                   base.c_str(), b.c_str());
      return SALIDA_FALLO;
    }
    base = b;
    partes[k] = e.path();
  }
  if (partes.empty()) {
    std::fprintf(stderr, "zuzive join: no NAME.N.b64 parts in %s\n", args[0].c_str());
    return SALIDA_FALLO;
  }
  const fs::path ruta_manifiesto = dir / i_nombre_manifiesto(base);
  Manifiesto m;
  if (!fs::exists(ruta_manifiesto, ec)) {
    std::fprintf(stderr, "zuzive join: %s has no manifest %s: cannot tell whether the set of %s is complete\n",
                 args[0].c_str(), i_nombre_manifiesto(base).c_str(), base.c_str());
    return SALIDA_FALLO;
  }
  if (manifiestos.size() != 1) {
    std::fprintf(stderr, "zuzive join: %s holds the manifests of more than one file\n", args[0].c_str());
    return SALIDA_FALLO;
  }
  if (!i_lee_manifiesto(ruta_manifiesto, m) || m.nombre != base) {
    std::fprintf(stderr, "zuzive join: %s is not a manifest of %s\n", ruta_manifiesto.c_str(), base.c_str());
    return SALIDA_FALLO;
  }
  const long long cuenta = static_cast<long long>(m.partes);
  for (long long k = 0; k < cuenta; ++k) {
    if (partes.count(k)) continue;
    std::fprintf(stderr, "zuzive join: part %lld of %s is missing (the set has %lld parts, %zu found)\n", k,
                 base.c_str(), cuenta, partes.size());
    return SALIDA_FALLO;
  }
  if (partes.rbegin()->first >= cuenta) {
    std::fprintf(stderr, "zuzive join: %s is not part of the set of %lld parts of %s\n",
                 partes.rbegin()->second.c_str(), cuenta, base.c_str());
    return SALIDA_FALLO;
  }

  // Read and measure every part before anything is written: a part from
  // another split, or a damaged one, stops the join with OUTFILE untouched.
  std::vector<std::string> textos;
  uint64_t total = 0;
  const long long bloque = static_cast<long long>(m.bloque);
  for (auto &[k, ruta] : partes) {
    std::string t;
    if (!i_lee_texto(ruta, t)) {
      std::fprintf(stderr, "zuzive join: cannot read %s\n", ruta.c_str());
      return SALIDA_FALLO;
    }
    long long bytes = i_bytes_de_base64(t);
    if (bytes < 0) {
      std::fprintf(stderr, "zuzive join: %s is not Base64 text\n", ruta.c_str());
      return SALIDA_FALLO;
    }
    const long long esperados = k + 1 < cuenta ? bloque : static_cast<long long>(m.bytes) - (cuenta - 1) * bloque;
    if (bytes != esperados) {
      std::fprintf(stderr, "zuzive join: part %lld holds %lld bytes, the set's manifest gives %lld\n", k, bytes,
                   esperados);
      return SALIDA_FALLO;
    }
    total += uint64_t(bytes);
    textos.push_back(std::move(t));
  }

  // Written under a name of its own beside OUTFILE and renamed when whole:
  // a failure leaves no OUTFILE, and an OUTFILE there before stays as it was.
  const fs::path destino = args[1];
  if (destino.has_parent_path()) fs::create_directories(destino.parent_path(), ec);
  std::string temporal = destino.string() + ".join-XXXXXX";
  int fd = mkstemp(temporal.data());
  if (fd < 0) {
    informa_no_abre("join", args[1], "wb", errno);
    return SALIDA_FALLO;
  }
  close(fd);
  Inacabados inacabados;
  inacabados.rutas.push_back(temporal);
  ConSumidero sumidero(&inacabados);
  std::u16string salida = ancho(temporal);
  fichmem_part_cambia_tamanyo_bloque(static_cast<uint32_t>(bloque));
  {
    Progreso progreso("join", total);
    uint64_t hecho = 0;
    for (size_t k = 0; k < textos.size(); ++k) {
      std::u16string w = ancho(textos[k]);
      if (fichmem_part_recibe_subir_fichero_base64(salida.c_str(), w.c_str(), static_cast<uint32_t>(k)) != CIERTO) {
        std::fprintf(stderr, "zuzive join: part %zu could not be stored in %s\n", k, args[1].c_str());
        inacabados.quita();
        return SALIDA_FALLO;
      }
      hecho += uint64_t(i_bytes_de_base64(textos[k]));
      progreso.avanza(hecho);
    }
  }

  // The file must hold exactly the bytes of the set.
  uint64_t tam = fs::file_size(fs::path(temporal), ec);
  if (ec || tam != m.bytes) {
    std::fprintf(stderr, "zuzive join: %s came to %llu bytes, the set holds %llu\n", args[1].c_str(),
                 static_cast<unsigned long long>(tam), static_cast<unsigned long long>(m.bytes));
    inacabados.quita();
    return SALIDA_FALLO;
  }
  struct stat st{};
  // mkstemp made it for the owner alone; the result gets the usual mode.
  mode_t mascara = umask(0);
  umask(mascara);
  if (stat(temporal.c_str(), &st) == 0) chmod(temporal.c_str(), 0666 & ~mascara);
  if (std::rename(temporal.c_str(), args[1].c_str()) != 0) {
    informa_no_escribe("join", args[1], errno);
    inacabados.quita();
    return SALIDA_FALLO;
  }
  inacabados.rutas.clear();
  std::printf("%lld part%s, %llu bytes written to %s\n", cuenta, cuenta == 1 ? "" : "s",
              static_cast<unsigned long long>(total), args[1].c_str());
  return SALIDA_OK;
}

}  // namespace
}  // namespace zztool
