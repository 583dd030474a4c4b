// `zuzive split` and `zuzive join`: a file cut into numbered Base64 parts,
// one text file each, and put together again, so that it can travel as a
// series of text messages. A small manifest beside the parts says how many
// parts and bytes the set holds, so that a lost part, the last one
// included, is noticed.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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
#include "sistema.h"
#include <zuzive/fichmem_part.h>
#include <zuzive/vxhash.h>
#include <zuzive/zuzive.h>

namespace fs = std::filesystem;

namespace zztool {
namespace {

constexpr const char *k_modulo = "zuzive split";
constexpr uint32_t k_bloque_por_defecto = 262144;
constexpr const char *k_cabecera_manifiesto = "zuzive split set 2";

int i_split(int argc, char **argv);
int i_join(int argc, char **argv);

const Comando k_split{
    "split", "cut a file into numbered Base64 parts",
    "usage: zuzive split [--block N] FILE DIR\n"
    "  Writes DIR/NAME.0.b64, DIR/NAME.1.b64, ... (NAME is FILE's own name),\n"
    "  one Base64 text per block of N bytes (default 256K; K, M and G suffixes\n"
    "  count 1024, 1024^2 and 1024^3; at most 4294967295), and the manifest\n"
    "  DIR/NAME.parts, which says how many parts and bytes the set holds and\n"
    "  the checksums of the parts and the whole file (a NAME with a line end\n"
    "  is refused). DIR is made if missing. The new set is written beside an\n"
    "  earlier set of NAME in DIR and replaces it (links included, never\n"
    "  written through) only when whole. An empty FILE gives one empty part.\n"
    "  On a failure (a full disk included) what was written and the\n"
    "  directories made are removed, and an earlier set stays as it was.\n"
    "  -b, --block N   the block size\n"
    "  Exit 0 done, 1 failed, 2 bad usage, 4 the library ended the process\n"
    "  on a full disk.\n",
    i_split};
const Comando k_join{
    "join", "put a file together from its Base64 parts",
    "usage: zuzive join SET OUTFILE\n"
    "  SET is DIR, the directory of a set written by `zuzive split`, or its\n"
    "  manifest DIR/NAME.parts (needed when DIR holds the sets of several\n"
    "  files). Checks that the set is complete and sound (every part there,\n"
    "  a regular file of the size the manifest gives, the last one included;\n"
    "  each part's SHA-256 and the whole file's checksum as the manifest\n"
    "  gives them) and writes OUTFILE from the parts in order, its\n"
    "  directories made if missing. An incomplete or damaged set is refused\n"
    "  and OUTFILE is not written; so is an OUTFILE that is a file of the\n"
    "  set. A regular OUTFILE (or the file a symbolic link OUTFILE points to)\n"
    "  is replaced when the new one is whole, keeping its mode: a failure (a\n"
    "  full disk included) leaves it as it was. A device or FIFO is written\n"
    "  as it is, after the whole set has been checked.\n"
    "  Exit 0 done, 1 failed, 2 bad usage, 4 the library ended the process\n"
    "  on a full disk.\n",
    i_join};
ZZ_COMANDO(k_split);
ZZ_COMANDO(k_join);

// The files this process started and has not finished, removed when the
// library ends the process (a full disk) and after an ordinary failure.
struct Inacabados {
  std::vector<std::string> rutas;
  std::vector<std::string> directorios;  // made by this process, innermost last
  char *texto = nullptr;                 // a library text being written
  FicheroAbierto abierto;                // the file being written, while open,
  std::string ruta_abierta;              // and its name
  const char *orden = "split";           // the command, for the library's reports
  void quita() {
    for (auto &r : rutas) quita_fichero(r);
    rutas.clear();
    quita_directorios();
    suelta_texto();
  }
  void quita_directorios() {
    for (auto d = directorios.rbegin(); d != directorios.rend(); ++d) quita_directorio(*d);
    directorios.clear();
  }
  void suelta_texto() {
    if (texto) zuzive_libera_texto(&texto);
  }
  ~Inacabados() { suelta_texto(); }
};

void i_sumidero(const zuzive_informe *inf, void *ctx) {
  auto *p = static_cast<Inacabados *>(ctx);
  if (inf->tipo == ZUZIVE_INFORME_SALIDA) {
    // The process ends as soon as this returns. The file being written, when
    // it is one of this process's own (never a device or FIFO written as it
    // is), is still open: on Windows it cannot go, nor its folder, until
    // closed.
    for (auto &r : p->rutas) {
      if (p->abierto.fd >= 0 && r == p->ruta_abierta)
        quita_fichero_abierto(p->abierto, r);
      else
        quita_fichero(r);
    }
    p->abierto = FicheroAbierto{};
    p->quita_directorios();
    p->suelta_texto();
    return;
  }
  const char *texto = inf->mensaje && *inf->mensaje ? inf->mensaje : inf->condicion;
  if (texto && *texto) std::fprintf(stderr, "zuzive %s: %s\n", p->orden, texto);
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
bool i_escribe_texto(Inacabados &inacabados, const std::string &ruta, const char *texto, size_t n) {
  std::u16string ancha = ancho(ruta);
  FILE *f = f_lc_fopen_seguro(ancha.c_str(), u"wb", k_modulo, __LINE__);
  if (!f) {
    informa_no_abre("split", ruta, "wb", errno);
    return false;
  }
  inacabados.ruta_abierta = ruta;
  inacabados.abierto = fichero_abierto(f);
  bool bien = n == 0 || f_lc_fwrite_sin_errores(texto, 1, n, f) == n;
  if (bien && f_lc_fflush(f) != 0) bien = false;
  const int error_c = errno;
  // The library diagnoses the failure (and ends the process on a full disk).
  if (!bien) lc_error_escribiendo_fichero(f);
  lc_fclose(f);
  inacabados.abierto = FicheroAbierto{};
  if (!bien) informa_no_escribe("split", ruta, error_c);
  return bien;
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

constexpr const char *k_sha256_vacio = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string i_sha256(const uint8_t *datos, uint64_t n) {
  if (n == 0) return k_sha256_vacio;  // the library hashes no empty input
  char *h = vxhash_sha256_buffer(datos, static_cast<uint32_t>(n));
  if (!h) return {};
  std::string r = h;
  zuzive_libera_texto(&h);
  return r;
}

std::string i_hex64(uint64_t h) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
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

  fs::path fichero = ruta_de(pos[0]), dir = ruta_de(pos[1]);
  std::error_code ec;
  if (!fs::is_regular_file(fichero, ec) || !se_puede_leer(pos[0])) {
    std::fprintf(stderr, "zuzive split: %s is not a readable file\n", pos[0].c_str());
    return SALIDA_FALLO;
  }
  uint64_t total = fs::file_size(fichero, ec);
  std::string base = texto_de(fichero.filename());
  // The manifest is a text of lines: a name that holds a line end would
  // write lines of its own into it.
  if (base.find_first_of("\n\r") != std::string::npos) {
    std::fprintf(stderr, "zuzive split: %s has a line end in its name; rename it first\n", pos[0].c_str());
    return SALIDA_FALLO;
  }
  std::u16string nombre = ancho(pos[0]);
  Inacabados inacabados;
  ConSumidero sumidero(&inacabados);
  // The directories missing on the way to DIR, made here and removed again
  // when the split fails.
  {
    std::vector<fs::path> faltan;
    for (fs::path d = dir; !d.empty() && !fs::exists(fs::symlink_status(d, ec)); d = d.parent_path()) {
      faltan.push_back(d);
      if (d == d.parent_path()) break;
    }
    for (auto d = faltan.rbegin(); d != faltan.rend(); ++d) {
      if (crea_directorio(texto_de(*d)) != 0 && errno != EEXIST) break;
      inacabados.directorios.push_back(texto_de(*d));
    }
  }
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "zuzive split: cannot make the directory %s\n", pos[1].c_str());
    inacabados.quita();
    return SALIDA_FALLO;
  }
  // The new set is written under names of its own beside an earlier set
  // and takes its place only when whole: a failure (a full disk) leaves the
  // earlier set as it was. The renames replace whatever has the final names
  // (a symbolic link included) and never write through it.
  const std::string sufijo = ".split-" + std::to_string(id_proceso());
  const std::string manifiesto = texto_de(dir / ruta_de(i_nombre_manifiesto(base)));
  auto ruta_parte = [&](uint32_t k) { return texto_de(dir / ruta_de(base + "." + std::to_string(k) + ".b64")); };
  uint32_t n = 0;
  std::string sumas;  // the manifest's "part K SHA256" lines
  uint64_t h = vxhash_calcula_murmurOAAT64(nullptr, 0);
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
      // The library's text is held by the sink until it is written: the
      // write may end the process (a full disk). No copy of it is made.
      inacabados.texto = texto;
      std::string salida = ruta_parte(n) + sufijo;
      quita_fichero(salida);
      inacabados.rutas.push_back(salida);
      const size_t largo = std::strlen(texto);
      if (!i_escribe_texto(inacabados, salida, texto, largo)) {
        inacabados.quita();
        return SALIDA_FALLO;
      }
      // The checksums are of the bytes the text stands for.
      fichmem_t *bytes = largo ? fichmem_crea_desde_cadena_base64(texto) : nullptr;
      inacabados.suelta_texto();
      if (largo && !bytes) {
        std::fprintf(stderr, "zuzive split: not enough memory for part %u of %s\n", n, pos[0].c_str());
        inacabados.quita();
        return SALIDA_FALLO;
      }
      const uint8_t *datos = bytes ? bytes->bitsArchivo : nullptr;
      const uint64_t cuantos = bytes ? bytes->longitud : 0;
      const std::string suma = i_sha256(datos, cuantos);
      if (suma.empty()) {
        std::fprintf(stderr, "zuzive split: the library gave no SHA-256 for part %u\n", n);
        if (bytes) fichmem_destruye(&bytes);
        inacabados.quita();
        return SALIDA_FALLO;
      }
      sumas += "part " + std::to_string(n) + " " + suma + "\n";
      h = vxhash_update_murmurOAAT64(h, datos, cuantos);
      if (bytes) fichmem_destruye(&bytes);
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
                      "\nbytes " + std::to_string(total) + "\nblock " + std::to_string(bloque) + "\n" + sumas +
                      "whole " + i_hex64(h) + "\n";
  const std::string manifiesto_nuevo = manifiesto + sufijo;
  quita_fichero(manifiesto_nuevo);
  inacabados.rutas.push_back(manifiesto_nuevo);
  if (!i_escribe_texto(inacabados, manifiesto_nuevo, texto.data(), texto.size())) {
    inacabados.quita();
    return SALIDA_FALLO;
  }
  // The earlier manifest goes first and the new one comes last: while the
  // parts are renamed, no manifest claims a set that is a mix of both.
  quita_fichero(manifiesto);
  for (uint32_t k = 0; k < partes; ++k) {
    if (renombra(ruta_parte(k) + sufijo, ruta_parte(k)) != 0) {
      informa_no_escribe("split", ruta_parte(k), errno);
      inacabados.quita();
      return SALIDA_FALLO;
    }
  }
  if (renombra(manifiesto_nuevo, manifiesto) != 0) {
    informa_no_escribe("split", manifiesto, errno);
    inacabados.quita();
    return SALIDA_FALLO;
  }
  inacabados.rutas.clear();
  inacabados.directorios.clear();
  // Parts of an earlier, longer split would be taken for ours by `join`.
  for (auto &e : fs::directory_iterator(dir, ec)) {
    std::string b2;
    long long k = i_numero_parte(texto_de(e.path().filename()), b2);
    if (k >= partes && b2 == base) fs::remove(e.path(), ec);
  }
  std::printf("%u part%s of %llu bytes each at most in %s\n", partes, partes == 1 ? "" : "s",
              static_cast<unsigned long long>(bloque), pos[1].c_str());
  return SALIDA_OK;
}

// The manifest: a header line, "name", "parts", "bytes" and "block" lines,
// then (from the second version on) one "part K SHA256" line per part, the
// SHA-256 of its decoded bytes, and a last "whole H" line, the library's
// 64-bit murmur hash of the whole file, so that a damaged or swapped part is
// noticed. It is read line by line, each line bounded, so that a huge file
// posing as a manifest costs no memory.
constexpr size_t k_linea_maxima = 8192;

class LectorManifiesto {
 public:
  std::string nombre;
  uint64_t partes = 0, bytes = 0, bloque = 0;
  int version = 0;

  ~LectorManifiesto() {
    if (f_) std::fclose(f_);
  }
  // Opens and reads the head; false with the reason in error.
  bool abre(const fs::path &ruta, DatosFichero &st, std::string &error) {
    int fd = abre_para_leer(texto_de(ruta));
    if (fd < 0 || !datos_de_descriptor(fd, &st)) {
      error = std::string("cannot read it: ") + std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    if (!st.regular) {
      close(fd);
      error = "it is not a regular file";
      return false;
    }
    f_ = fdopen(fd, "rb");
    if (!f_) {
      close(fd);
      error = "cannot read it";
      return false;
    }
    std::string linea;
    if (!linea_(linea) || (linea != "zuzive split set 1" && linea != k_cabecera_manifiesto)) return mal_(error);
    version = linea == k_cabecera_manifiesto ? 2 : 1;
    bool hay[4] = {};
    for (int i = 0; i < 4; ++i) {
      if (!linea_(linea)) return mal_(error);
      size_t esp = linea.find(' ');
      if (esp == std::string::npos) return mal_(error);
      std::string clave = linea.substr(0, esp), valor = linea.substr(esp + 1);
      if (clave == "name") {
        nombre = valor;
        hay[0] = true;
        continue;
      }
      uint64_t *destino = clave == "parts"   ? &partes
                          : clave == "bytes" ? &bytes
                          : clave == "block" ? &bloque
                                             : nullptr;
      if (!destino || !numero_(valor, *destino)) return mal_(error);
      hay[clave == "parts" ? 1 : clave == "bytes" ? 2 : 3] = true;
    }
    if (!(hay[0] && hay[1] && hay[2] && hay[3] && partes >= 1 && partes <= 0x100000000ull && bloque >= 1 &&
          bloque <= 0xFFFFFFFFull && bytes <= partes * bloque && (partes == 1 || bytes > (partes - 1) * bloque)))
      return mal_(error);
    return true;
  }
  // The SHA-256 the manifest gives for part k (read in order); an empty
  // text for a first-version manifest, which has none.
  bool suma_parte(uint64_t k, std::string &suma, std::string &error) {
    suma.clear();
    if (version < 2) return true;
    std::string linea;
    const std::string prefijo = "part " + std::to_string(k) + " ";
    if (!linea_(linea) || linea.compare(0, prefijo.size(), prefijo) != 0) return mal_(error);
    suma = linea.substr(prefijo.size());
    if (suma.size() != 64 || suma.find_first_not_of("0123456789abcdef") != std::string::npos) return mal_(error);
    return true;
  }
  bool suma_total(uint64_t &h, bool &hay, std::string &error) {
    hay = version >= 2;
    if (!hay) return true;
    std::string linea;
    if (!linea_(linea) || linea.size() != 6 + 16 || linea.compare(0, 6, "whole ") != 0 ||
        linea.find_first_not_of("0123456789abcdef", 6) != std::string::npos)
      return mal_(error);
    h = std::stoull(linea.substr(6), nullptr, 16);
    if (std::getc(f_) != EOF) return mal_(error);  // nothing may follow
    return true;
  }

 private:
  FILE *f_ = nullptr;
  bool mal_(std::string &error) {
    error = "it is not a manifest written by `zuzive split`";
    return false;
  }
  static bool numero_(const std::string &v, uint64_t &n) {
    if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) return false;
    n = std::stoull(v);
    return true;
  }
  // One line without its end ("\r\n" too); false at the end or on a line
  // longer than any manifest writes.
  bool linea_(std::string &linea) {
    linea.clear();
    int c;
    while ((c = std::getc(f_)) != EOF) {
      if (c == '\n') break;
      if (linea.size() >= k_linea_maxima) return false;
      linea.push_back(static_cast<char>(c));
    }
    if (c == EOF && linea.empty()) return false;
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    return true;
  }
};

// One part, read, measured and decoded: refused unless it is a regular file
// whose Base64 text stands for exactly `esperados` bytes (its size is looked
// at before a byte is read, so a huge or endless file costs nothing).
struct Parte {
  fichmem_t *bytes = nullptr;  // null for an empty part
  DatosFichero st;
  ~Parte() { suelta(); }
  void suelta() {
    if (bytes) fichmem_destruye(&bytes);
  }
  const uint8_t *datos() const { return bytes ? bytes->bitsArchivo : nullptr; }
  uint64_t longitud() const { return bytes ? bytes->longitud : 0; }
};

bool i_lee_parte(const fs::path &ruta, uint64_t esperados, Parte &p, std::string &error) {
  p.suelta();
  int fd = abre_para_leer(texto_de(ruta));
  if (fd < 0 || !datos_de_descriptor(fd, &p.st)) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!p.st.regular) {
    close(fd);
    error = "is not a regular file";
    return false;
  }
  // The Base64 length of the bytes, and a line end added on the way (mail,
  // editors), which is not part of the text.
  const uint64_t largo = (esperados + 2) / 3 * 4;
  if (p.st.tam > largo + 2) {
    close(fd);
    error = "is larger than the part the manifest gives";
    return false;
  }
  std::string texto;
  texto.resize(size_t(p.st.tam));  // std::bad_alloc is told by the caller
  size_t hecho = 0;
  while (hecho < texto.size()) {
#ifdef _WIN32
    const size_t pide = std::min<size_t>(texto.size() - hecho, 1u << 30);
    const int n = _read(fd, texto.data() + hecho, static_cast<unsigned>(pide));
#else
    ssize_t n = read(fd, texto.data() + hecho, texto.size() - hecho);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    hecho += size_t(n);
  }
  const int error_c = errno;
  close(fd);
  if (hecho != texto.size()) {
    error = std::string("cannot be read: ") + (hecho < texto.size() ? "it shrank" : std::strerror(error_c));
    return false;
  }
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  long long n = i_bytes_de_base64(texto);
  if (n < 0) {
    error = "is not Base64 text";
    return false;
  }
  if (uint64_t(n) != esperados) {
    error = "holds " + std::to_string(n) + " bytes, the set's manifest gives " + std::to_string(esperados);
    return false;
  }
  if (n == 0) return true;
  p.bytes = fichmem_crea_desde_cadena_base64(texto.c_str());
  if (!p.bytes || p.bytes->longitud != esperados) {
    p.suelta();
    error = "could not be decoded (out of memory?)";
    return false;
  }
  return true;
}

bool i_mismo(const DatosFichero &a, const DatosFichero &b) {
  return a.dispositivo == b.dispositivo && a.numero == b.numero;
}

int i_join_en(const std::vector<std::string> &args, Inacabados &inacabados) {
  // SET is the directory of one set, or the manifest DIR/NAME.parts of one
  // of the sets a directory holds.
  fs::path dir = ruta_de(args[0]), ruta_manifiesto;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    std::vector<fs::path> manifiestos;
    for (auto &e : fs::directory_iterator(dir, ec)) {
      const std::string nombre = texto_de(e.path().filename());
      if (nombre.size() > 6 && nombre.compare(nombre.size() - 6, 6, ".parts") == 0) manifiestos.push_back(e.path());
    }
    if (manifiestos.empty()) {
      std::fprintf(stderr, "zuzive join: %s has no manifest NAME.parts: cannot tell whether a set is complete\n",
                   args[0].c_str());
      return SALIDA_FALLO;
    }
    if (manifiestos.size() > 1) {
      std::fprintf(stderr,
                   "zuzive join: %s holds the manifests of more than one file; name one: zuzive join "
                   "%s/NAME.parts OUTFILE\n",
                   args[0].c_str(), args[0].c_str());
      return SALIDA_FALLO;
    }
    ruta_manifiesto = manifiestos[0];
  } else if (args[0].size() > 6 && args[0].compare(args[0].size() - 6, 6, ".parts") == 0 && fs::exists(dir, ec)) {
    ruta_manifiesto = dir;
    dir = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  } else {
    std::fprintf(stderr, "zuzive join: %s is neither a directory nor a manifest NAME.parts\n", args[0].c_str());
    return SALIDA_FALLO;
  }

  LectorManifiesto m;
  DatosFichero st_manifiesto;
  std::string error;
  if (!m.abre(ruta_manifiesto, st_manifiesto, error)) {
    std::fprintf(stderr, "zuzive join: %s: %s\n", texto_de(ruta_manifiesto).c_str(), error.c_str());
    return SALIDA_FALLO;
  }
  const std::string base = m.nombre;
#ifdef _WIN32
  const char *const separadores = "/\\:";  // (a drive's colon too)
#else
  const char *const separadores = "/";
#endif
  if (base.empty() || base.find_first_of(separadores) != std::string::npos || base == "." || base == ".." ||
      texto_de(ruta_manifiesto.filename()) != i_nombre_manifiesto(base)) {
    std::fprintf(stderr, "zuzive join: %s is not a manifest of %s\n", texto_de(ruta_manifiesto).c_str(), base.c_str());
    return SALIDA_FALLO;
  }
  const uint64_t cuenta = m.partes, bloque = m.bloque;
  auto ruta_parte = [&](uint64_t k) { return dir / ruta_de(base + "." + std::to_string(k) + ".b64"); };
  for (uint64_t k = 0; k < cuenta; ++k) {
    if (fs::exists(ruta_parte(k), ec) || fs::is_symlink(ruta_parte(k), ec)) continue;
    std::fprintf(stderr, "zuzive join: part %llu of %s is missing (the set has %llu parts)\n",
                 static_cast<unsigned long long>(k), base.c_str(), static_cast<unsigned long long>(cuenta));
    return SALIDA_FALLO;
  }
  // A part numbered beyond the set is left from another split.
  for (auto &e : fs::directory_iterator(dir, ec)) {
    std::string b;
    long long k = i_numero_parte(texto_de(e.path().filename()), b);
    if (b == base && k >= 0 && uint64_t(k) >= cuenta) {
      std::fprintf(stderr, "zuzive join: %s is not part of the set of %llu parts of %s\n", texto_de(e.path()).c_str(),
                   static_cast<unsigned long long>(cuenta), base.c_str());
      return SALIDA_FALLO;
    }
  }

  // OUTFILE: a device or FIFO is written as it is (as cat would); a regular
  // file, or a symbolic link to one, is replaced by a whole new file with
  // the old one's mode; an absent one is made.
  const fs::path pedido = ruta_de(args[1]);
  fs::path destino = pedido;
  DatosFichero st_destino;
  bool existe = datos_de_ruta(args[1], &st_destino);
  if (fs::is_symlink(pedido, ec)) destino = fs::weakly_canonical(pedido, ec);
  if (ec) destino = pedido;
  const bool directo = existe && !st_destino.regular;
  if (existe && st_destino.directorio) {
    std::fprintf(stderr, "zuzive join: %s is a directory\n", args[1].c_str());
    return SALIDA_FALLO;
  }
  if (existe && i_mismo(st_destino, st_manifiesto)) {
    std::fprintf(stderr, "zuzive join: %s is the set's own manifest\n", args[1].c_str());
    return SALIDA_FALLO;
  }

  // One pass over the parts, checking each against the manifest; when
  // `salida` is given, each checked part is written to it, in order.
  Progreso progreso("join", m.bytes);
  auto recorre = [&](FILE *salida, const std::string &nombre_salida) -> bool {
    LectorManifiesto lector;
    DatosFichero st;
    std::string e;
    if (!lector.abre(ruta_manifiesto, st, e)) {
      std::fprintf(stderr, "zuzive join: %s: %s\n", texto_de(ruta_manifiesto).c_str(), e.c_str());
      return false;
    }
    uint64_t h = vxhash_calcula_murmurOAAT64(nullptr, 0), hecho = 0;
    Parte p;
    for (uint64_t k = 0; k < cuenta; ++k) {
      const uint64_t esperados = k + 1 < cuenta ? bloque : m.bytes - (cuenta - 1) * bloque;
      std::string suma;
      if (!lector.suma_parte(k, suma, e)) {
        std::fprintf(stderr, "zuzive join: %s: %s\n", texto_de(ruta_manifiesto).c_str(), e.c_str());
        return false;
      }
      const fs::path ruta = ruta_parte(k);
      if (!i_lee_parte(ruta, esperados, p, e)) {
        std::fprintf(stderr, "zuzive join: part %llu (%s) %s\n", static_cast<unsigned long long>(k),
                     texto_de(ruta).c_str(), e.c_str());
        return false;
      }
      if (existe && i_mismo(p.st, st_destino)) {
        std::fprintf(stderr, "zuzive join: %s is part %llu of its own set\n", args[1].c_str(),
                     static_cast<unsigned long long>(k));
        return false;
      }
      if (!suma.empty() && i_sha256(p.datos(), p.longitud()) != suma) {
        std::fprintf(stderr,
                     "zuzive join: part %llu (%s) is damaged or from another set: its checksum is not the "
                     "manifest's\n",
                     static_cast<unsigned long long>(k), texto_de(ruta).c_str());
        return false;
      }
      h = vxhash_update_murmurOAAT64(h, p.datos(), p.longitud());
      if (salida && p.longitud() > 0) {
        bool bien = f_lc_fwrite_sin_errores(p.datos(), 1, p.longitud(), salida) == p.longitud();
        const int error_c = errno;
        if (!bien) {
          // The library diagnoses the failure (and ends the process on a full disk).
          lc_error_escribiendo_fichero(salida);
          informa_no_escribe("join", nombre_salida, error_c);
          return false;
        }
      }
      p.suelta();
      hecho += esperados;
      if (salida) progreso.avanza(hecho);
    }
    uint64_t total = 0;
    bool hay = false;
    if (!lector.suma_total(total, hay, e)) {
      std::fprintf(stderr, "zuzive join: %s: %s\n", texto_de(ruta_manifiesto).c_str(), e.c_str());
      return false;
    }
    if (hay && total != h) {
      std::fprintf(stderr, "zuzive join: the parts of %s do not make the file the manifest gives (its checksum)\n",
                   base.c_str());
      return false;
    }
    return true;
  };

  // The set written to the file at ruta, flushed and closed; false (told)
  // when it could not be opened or written.
  auto escribe_en = [&](const std::string &ruta) {
    std::u16string w = ancho(ruta);
    FILE *f = f_lc_fopen_seguro(w.c_str(), u"wb", k_modulo, __LINE__);
    if (!f) {
      informa_no_abre("join", ruta, "wb", errno);
      return false;
    }
    inacabados.ruta_abierta = ruta;
    inacabados.abierto = fichero_abierto(f);
    bool bien = recorre(f, args[1]);
    if (bien && f_lc_fflush(f) != 0) {
      const int error_c = errno;
      lc_error_escribiendo_fichero(f);
      informa_no_escribe("join", args[1], error_c);
      bien = false;
    }
    lc_fclose(f);
    inacabados.abierto = FicheroAbierto{};
    return bien;
  };

  fichmem_part_cambia_tamanyo_bloque(static_cast<uint32_t>(bloque));
  if (directo) {
    // Nothing can be taken back from a device or FIFO: the whole set is
    // checked before a byte goes to it.
    if (!recorre(nullptr, args[1])) return SALIDA_FALLO;
    if (!escribe_en(args[1])) return SALIDA_FALLO;
  } else {
    // Written under a name of its own beside the file and renamed when
    // whole and checked: a failure leaves no OUTFILE, and an OUTFILE there
    // before stays as it was.
    if (destino.has_parent_path()) fs::create_directories(destino.parent_path(), ec);
    std::string temporal = texto_de(destino) + ".join-XXXXXX";
    int fd = crea_temporal(temporal);
    if (fd < 0) {
      informa_no_abre("join", args[1], "wb", errno);
      return SALIDA_FALLO;
    }
    inacabados.rutas.push_back(temporal);
    // A file replaced keeps its mode (and owner, where allowed); a new one
    // gets the usual mode (mkstemp made it for the owner alone).
    if (existe)
      copia_dueno_y_modo(fd, st_destino);
    else
      pon_modo_nuevo(fd);
    close(fd);
    if (!escribe_en(temporal)) {
      inacabados.quita();
      return SALIDA_FALLO;
    }
    uint64_t tam = fs::file_size(ruta_de(temporal), ec);
    if (ec || tam != m.bytes) {
      std::fprintf(stderr, "zuzive join: %s came to %llu bytes, the set holds %llu\n", args[1].c_str(),
                   static_cast<unsigned long long>(tam), static_cast<unsigned long long>(m.bytes));
      inacabados.quita();
      return SALIDA_FALLO;
    }
    if (renombra(temporal, texto_de(destino)) != 0) {
      informa_no_escribe("join", args[1], errno);
      inacabados.quita();
      return SALIDA_FALLO;
    }
    inacabados.rutas.clear();
  }
  std::printf("%llu part%s, %llu bytes written to %s\n", static_cast<unsigned long long>(cuenta),
              cuenta == 1 ? "" : "s", static_cast<unsigned long long>(m.bytes), args[1].c_str());
  return SALIDA_OK;
}

int i_join(int argc, char **argv) {
  std::vector<std::string> args;
  int r = lee_opciones(k_join, argc, argv, "", {}, &args, [](int, const char *) { return true; });
  if (r >= 0) return r;
  if (args.size() != 2) return uso_incorrecto(k_join, "SET and OUTFILE are needed");
  Inacabados inacabados;
  inacabados.orden = "join";
  ConSumidero sumidero(&inacabados);
  try {
    return i_join_en(args, inacabados);
  } catch (const std::bad_alloc &) {
    inacabados.quita();
    std::fprintf(stderr, "zuzive join: not enough memory for a part of the set\n");
    return SALIDA_FALLO;
  }
}

}  // namespace
}  // namespace zztool
