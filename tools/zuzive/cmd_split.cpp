// `zuzive split` and `zuzive join`: a file cut into numbered Base64 parts,
// one text file each, and put together again, so that it can travel as a
// series of text messages.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "comandos.h"
#include "dorudar.h"
#include "fichmem_part.h"
#include "fichmem_part/interno.h"
#include "unicode.h"

namespace fs = std::filesystem;

namespace zztool {
namespace {

int i_split(const std::vector<std::string> &args);
int i_join(const std::vector<std::string> &args);

const Comando k_split{
    "split", "cut a file into numbered Base64 parts",
    "usage: zuzive split FILE DIR [--block N]\n"
    "  Writes DIR/NAME.0.b64, DIR/NAME.1.b64, ... (NAME is FILE's own name),\n"
    "  one Base64 text per block of N bytes (default 262144). DIR is made if\n"
    "  missing; earlier parts of NAME left in DIR are removed. An empty FILE\n"
    "  gives one empty part. Exit 0 done, 1 failed, 2 bad usage.\n",
    i_split};
const Comando k_join{
    "join", "put a file together from its Base64 parts",
    "usage: zuzive join DIR OUTFILE\n"
    "  Reads DIR/NAME.0.b64, DIR/NAME.1.b64, ... (the parts of one file, as\n"
    "  written by `zuzive split`), checks that none is missing and that they\n"
    "  fit one block size, and writes OUTFILE from them in order, its\n"
    "  directories made if missing. Exit 0 done, 1 failed, 2 bad usage.\n",
    i_join};
ZZ_COMANDO(k_split);
ZZ_COMANDO(k_join);

std::u16string i_ancho(const std::string &s) { return zuzive::detail::de_utf8(s); }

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

bool i_escribe_texto(const fs::path &ruta, const char *texto) {
  std::FILE *f = std::fopen(ruta.c_str(), "wb");
  if (!f) return false;
  size_t n = std::strlen(texto);
  bool ok = std::fwrite(texto, 1, n, f) == n;
  return (std::fclose(f) == 0) && ok;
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

int i_split(const std::vector<std::string> &args) {
  std::vector<std::string> pos;
  uint32_t bloque = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--block") {
      if (i + 1 == args.size()) return uso_incorrecto(k_split, "--block needs a size");
      const std::string &v = args[++i];
      errno = 0;
      char *fin = nullptr;
      unsigned long long n = std::strtoull(v.c_str(), &fin, 10);
      if (v.empty() || v[0] == '-' || *fin || errno || n == 0 || n > 0xFFFFFFFFull)
        return uso_incorrecto(k_split, "--block takes a size from 1 to 4294967295 bytes");
      bloque = static_cast<uint32_t>(n);
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return uso_incorrecto(k_split, "unknown option " + args[i]);
    } else {
      pos.push_back(args[i]);
    }
  }
  if (pos.size() != 2) return uso_incorrecto(k_split, "FILE and DIR are needed");
  if (bloque) fichmem_part_cambia_tamanyo_bloque(bloque);

  fs::path fichero = pos[0], dir = pos[1];
  std::error_code ec;
  if (!fs::is_regular_file(fichero, ec)) {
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
  std::u16string nombre = i_ancho(pos[0]);
  uint64_t b = zuzive::detail::i_tamanyo_bloque();
  uint32_t n = 0;
  {
    Progreso progreso("split", total);  // gone, with its line end, before the summary
    for (;; ++n) {
      int16_t ultimo = FALSO;
      char *texto = fichmem_part_enviar_subir_fichero_base64(nombre.c_str(), n, &ultimo);
      if (!texto) {
        std::fprintf(stderr, "zuzive split: cannot read part %u of %s\n", n, pos[0].c_str());
        return SALIDA_FALLO;
      }
      fs::path salida = dir / (base + "." + std::to_string(n) + ".b64");
      bool ok = i_escribe_texto(salida, texto);
      dorudar_destruye(&texto);
      if (!ok) {
        std::fprintf(stderr, "zuzive split: cannot write %s: %s\n", salida.c_str(), std::strerror(errno));
        return SALIDA_FALLO;
      }
      progreso.avanza(std::min<uint64_t>(total, (uint64_t(n) + 1) * b));
      if (ultimo == CIERTO) break;
      if (n == 0xFFFFFFFEu) {
        std::fprintf(stderr, "zuzive split: %s needs more than 2^32 parts; use a larger --block\n", pos[0].c_str());
        return SALIDA_FALLO;
      }
    }
  }
  uint32_t partes = n + 1;
  // Parts of an earlier, longer split would be taken for ours by `join`.
  for (auto &e : fs::directory_iterator(dir, ec)) {
    std::string b2;
    long long k = i_numero_parte(e.path().filename().string(), b2);
    if (k >= partes && b2 == base) fs::remove(e.path(), ec);
  }
  std::printf("%u part%s of %llu bytes each at most in %s\n", partes, partes == 1 ? "" : "s",
              static_cast<unsigned long long>(b), pos[1].c_str());
  return SALIDA_OK;
}

int i_join(const std::vector<std::string> &args) {
  if (args.size() != 2) return uso_incorrecto(k_join, "DIR and OUTFILE are needed");
  for (auto &a : args)
    if (a.size() > 1 && a[0] == '-') return uso_incorrecto(k_join, "unknown option " + a);
  fs::path dir = args[0];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "zuzive join: %s is not a directory\n", args[0].c_str());
    return SALIDA_FALLO;
  }
  std::map<long long, fs::path> partes;
  std::string base;
  for (auto &e : fs::directory_iterator(dir, ec)) {
    std::string b;
    long long k = i_numero_parte(e.path().filename().string(), b);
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
  long long cuenta = static_cast<long long>(partes.size());
  long long ultima = partes.rbegin()->first;
  if (ultima + 1 != cuenta) {
    long long falta = 0;
    while (partes.count(falta)) ++falta;
    std::fprintf(stderr, "zuzive join: part %lld of %s is missing (%lld parts found, the last numbered %lld)\n",
                 falta, base.c_str(), cuenta, ultima);
    return SALIDA_FALLO;
  }

  // Read and measure every part before anything is written: a part from
  // another split, or a damaged one, stops the join with OUTFILE untouched.
  std::vector<std::string> textos;
  uint64_t total = 0;
  long long bloque = -1;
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
    if (k == 0) bloque = bytes;
    bool cabe = (k + 1 < cuenta) ? bytes == bloque : (bytes <= bloque && (bytes > 0 || cuenta == 1));
    if (!cabe) {
      std::fprintf(stderr, "zuzive join: part %lld holds %lld bytes, which does not fit blocks of %lld bytes\n", k,
                   bytes, bloque);
      return SALIDA_FALLO;
    }
    total += uint64_t(bytes);
    textos.push_back(std::move(t));
  }

  std::u16string salida = i_ancho(args[1]);
  {
    Progreso progreso("join", total);
    uint64_t hecho = 0;
    for (size_t k = 0; k < textos.size(); ++k) {
      std::u16string w = i_ancho(textos[k]);
      if (fichmem_part_recibe_subir_fichero_base64(salida.c_str(), w.c_str(), static_cast<uint32_t>(k)) != CIERTO) {
        std::fprintf(stderr, "zuzive join: part %zu could not be stored in %s\n", k, args[1].c_str());
        return SALIDA_FALLO;
      }
      hecho += uint64_t(i_bytes_de_base64(textos[k]));
      progreso.avanza(hecho);
    }
  }

  // The file must hold exactly as many parts of the block size as were found.
  uint64_t tam = fs::file_size(fs::path(args[1]), ec);
  uint32_t en_fichero = 0;
  if (bloque > 0) {
    fichmem_part_cambia_tamanyo_bloque(static_cast<uint32_t>(bloque));
    en_fichero = fichmem_part_numero_partes(salida.c_str());
  }
  uint64_t esperadas = total == 0 ? 0 : uint64_t(cuenta);
  if (ec || tam != total || en_fichero != esperadas) {
    std::fprintf(stderr, "zuzive join: %s holds %llu bytes in %u parts, expected %llu bytes in %llu parts\n",
                 args[1].c_str(), static_cast<unsigned long long>(tam), en_fichero,
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(esperadas));
    return SALIDA_FALLO;
  }
  std::printf("%lld part%s, %llu bytes written to %s\n", cuenta, cuenta == 1 ? "" : "s",
              static_cast<unsigned long long>(total), args[1].c_str());
  return SALIDA_OK;
}

}  // namespace
}  // namespace zztool
