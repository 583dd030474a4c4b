// `zuzive copy SRC DST`: a copy through the checked file layer (open, read
// and write in pieces, close), with the library's own localized reports when
// something fails.
#include <signal.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comandos.h"
#include "sistema.h"
#include <zuzive/zuzive.h>

namespace zztool {
namespace {

constexpr const char *k_modulo = "zuzive copy";
constexpr size_t k_pieza = size_t{4} << 20;

int i_copia(int argc, char **argv);

const Comando k_copia{
    "copy", "copy a file through the checked file layer",
    "usage: zuzive copy SRC DST\n"
    "       zuzive copy SRC DIR\n"
    "Copies SRC to DST, or into the directory DIR under SRC's own name, as cp\n"
    "does, through the library's checked file functions: SRC is opened for\n"
    "reading, DST created for this process alone (a missing directory of it\n"
    "is waited for 4 seconds, as for a slow network drive, then made), the\n"
    "bytes go across in pieces of 4 MiB, and both are closed with the checks\n"
    "of a close. A new DST gets SRC's permission bits less the umask; DIR/\n"
    "with a trailing slash must be an existing directory. SRC and DST may\n"
    "not be the same file. SIGINT, SIGTERM and SIGHUP remove the incomplete\n"
    "DST and end the copy as the signal does. A failure is shown as\n"
    "the library reports it, in the user's language (LANGUAGE, LC_ALL,\n"
    "LC_MESSAGES, LANG), and the incomplete DST is removed, also when a full\n"
    "disk makes the library end the process. A progress bar is shown on\n"
    "standard error when it is a terminal and the copy is large.\n"
    "Exit codes: 0 copied, 1 failed, 2 bad usage; a full disk ends the copy\n"
    "with the library's code 4 after its message, DST removed.\n",
    i_copia};
ZZ_COMANDO(k_copia);

// The library's reports, one line each on standard error; an internal error
// means the copy failed. Before the library ends the process (a full disk)
// the destination this copy started is removed.
struct Estado {
  bool fallo = false;
  std::string ultimo;
  const char *a_quitar = nullptr;  // the destination, while it is incomplete
  FicheroAbierto abierto;          // its stream's file, while open
};

void i_sumidero(const zuzive_informe *inf, void *ctx) {
  auto *e = static_cast<Estado *>(ctx);
  if (inf->tipo == ZUZIVE_INFORME_SALIDA) {
    // The process ends as soon as this returns; only the file system is
    // touched here, not the library that is ending it.
    if (e->a_quitar) quita_fichero_abierto(e->abierto, e->a_quitar);
    return;
  }
  if (inf->tipo == ZUZIVE_INFORME_ERROR_INTERNO || inf->tipo == ZUZIVE_INFORME_AVISO_COMO_ERROR) e->fallo = true;
  std::string texto = inf->mensaje && *inf->mensaje ? inf->mensaje : inf->condicion ? inf->condicion : "";
  // A message is shown, then raised with the same text: once is enough.
  if (texto.empty() || texto == e->ultimo) return;
  e->ultimo = texto;
  std::fprintf(stderr, "zuzive copy: %s%s\n", inf->tipo == ZUZIVE_INFORME_AVISO ? "warning: " : "", texto.c_str());
}

// The incomplete destination, for the signal handler: SIGINT, SIGTERM and
// SIGHUP (on Windows SIGINT, SIGTERM and SIGBREAK: Ctrl+C, Ctrl+Break)
// remove it and then end the process as the signal would have.
volatile sig_atomic_t s_hay_a_quitar = 0;
#ifdef _WIN32
const wchar_t *s_a_quitar = nullptr;
constexpr int k_senyales[3] = {SIGINT, SIGTERM, SIGBREAK};
#else
const char *s_a_quitar = nullptr;
constexpr int k_senyales[3] = {SIGINT, SIGTERM, SIGHUP};
#endif

void i_al_senyal(int sig) {
#ifdef _WIN32
  if (s_hay_a_quitar) _wunlink(s_a_quitar);
#else
  if (s_hay_a_quitar) unlink(s_a_quitar);
#endif
  signal(sig, SIG_DFL);
  raise(sig);
}

// Bytes from src to dst; false once the library reported a failure.
bool i_traslada(FILE *src, FILE *dst, const Estado &estado) {
  std::vector<char> pieza(k_pieza);
  // A regular file has a size: it is read in exact pieces with the checked
  // read, for which a short piece is a failure. A pipe or a device is read
  // to its end.
  const double tam = lc_tamanyo_fichero(src);
  const bool con_tamanyo = tam > 0;
  const uint64_t total = con_tamanyo ? static_cast<uint64_t>(tam) : 0;
  Progreso progreso("copying", total);
  uint64_t hecho = 0;
  for (;;) {
    size_t n;
    if (con_tamanyo) {
      if (hecho == total) break;
      n = total - hecho < k_pieza ? static_cast<size_t>(total - hecho) : k_pieza;
      f_lc_fread(pieza.data(), 1, n, src, k_modulo, __LINE__);
    } else {
      n = f_lc_fread_sin_error(pieza.data(), 1, k_pieza, src);
      if (n < k_pieza && f_lc_ferror(src)) lc_error_leyendo_fichero(src);
    }
    if (estado.fallo) return false;
    if (n == 0) break;
    f_lc_fwrite(pieza.data(), 1, n, dst, k_modulo, __LINE__);
    if (estado.fallo) return false;
    hecho += n;
    progreso.avanza(hecho);
  }
  // The last bytes reach the file here, with the write's own diagnosis of
  // a full disk, before the close.
  if (f_lc_fflush(dst) != 0) lc_error_escribiendo_fichero(dst);
  return !estado.fallo;
}

int i_copia(int argc, char **argv) {
  std::vector<std::string> args;
  int r = lee_opciones(k_copia, argc, argv, "", {}, &args, [](int, const char *) { return true; });
  if (r >= 0) return r;
  if (args.size() != 2) return uso_incorrecto(k_copia, args.size() < 2 ? "SRC and DST are needed" : "too many arguments");
  std::string destino_8 = args[1];
  DatosFichero de, a;
  const bool origen_existe = datos_de_ruta(args[0], &de);
#ifdef _WIN32
  const char *const separadores = "/\\";
#else
  const char *const separadores = "/";
#endif
  const auto separa = [&](char c) { return std::strchr(separadores, c) != nullptr; };
  if (datos_de_ruta(destino_8, &a) && a.directorio) {
    // Into the directory, under the source's own name.
    std::string base = args[0];
    while (base.size() > 1 && separa(base.back())) base.pop_back();
    const size_t corte = base.find_last_of(separadores);
    base = base.substr(corte == std::string::npos ? 0 : corte + 1);
    if (!separa(destino_8.back())) destino_8 += '/';
    destino_8 += base;
  }
  if (origen_existe && datos_de_ruta(destino_8, &a) && a.dispositivo == de.dispositivo && a.numero == de.numero) {
    std::fprintf(stderr, "zuzive copy: '%s' and '%s' are the same file\n", args[0].c_str(), destino_8.c_str());
    return SALIDA_FALLO;
  }
  // "DIR/" names a directory: one that is missing is not made (as cp).
  if (separa(destino_8.back()) && !(datos_de_ruta(destino_8, &a) && a.directorio)) {
    std::fprintf(stderr, "zuzive copy: cannot create '%s': %s\n", destino_8.c_str(), std::strerror(ENOTDIR));
    return SALIDA_FALLO;
  }
#ifdef _WIN32
  const bool destino_existia = datos_de_ruta(destino_8, &a);
#else
  struct stat enlace{};
  const bool destino_existia = lstat(destino_8.c_str(), &enlace) == 0;
#endif
  const std::u16string origen = ancho(args[0]);
  const std::u16string destino = ancho(destino_8);

  Estado estado;
  zuzive_pon_sumidero(i_sumidero, &estado);
  int salida = SALIDA_FALLO;
  // The quiet members: the copy gives up instead of prompting.
  FILE *src = f_lc_fopen_seguro(origen.c_str(), u"rb", k_modulo, __LINE__);
  if (!src) {
    informa_no_abre("copy", args[0], "rb", errno);
  } else {
    // This process alone: a file that another copy writes is refused.
    int16_t abierto = FALSO;
    errno = 0;
    FILE *dst = f_lc_fopen_modo_escritura_u(destino.c_str(), u"wb", CIERTO, &abierto, k_modulo, __LINE__);
    if (!dst) {
      // The library's sharing rule answers EACCES as well; a file that the
      // user may write is then in use by another open of it.
      const int e = errno;
      if (e == EACCES && se_puede_escribir(destino_8))
        std::fprintf(stderr, "zuzive copy: %s is in use by another process (opened through the library)\n",
                     destino_8.c_str());
      else
        informa_no_abre("copy", destino_8, "wb", e ? e : EBUSY);
    } else {
      // Only a regular file is removed after a failure: a device or a pipe
      // named as DST stays.
      DatosFichero f;
      const bool regular = datos_de_flujo(dst, &f) && f.regular;
#ifdef _WIN32
      // (Windows files have no permission bits to give; the C runtime's
      // signal() is all there is to catch Ctrl+C with)
      (void)destino_existia;
      using Previa = void (*)(int);
      Previa antes[3] = {};
      const std::u16string destino_w = ancho(destino_8);
      if (regular) {
        estado.a_quitar = destino_8.c_str();
        s_a_quitar = reinterpret_cast<const wchar_t *>(destino_w.c_str());
        s_hay_a_quitar = 1;
        for (int i = 0; i < 3; ++i) antes[i] = signal(k_senyales[i], i_al_senyal);
      }
#else
      // A new file gets SRC's permission bits less the umask, as cp gives.
      if (regular && !destino_existia && origen_existe) {
        const mode_t mascara = umask(0);
        umask(mascara);
        fchmod(fileno(dst), de.permisos & ~mascara);
      }
      struct sigaction antes[3], nueva{};
      if (regular) {
        estado.a_quitar = destino_8.c_str();
        s_a_quitar = destino_8.c_str();
        s_hay_a_quitar = 1;
        nueva.sa_handler = i_al_senyal;
        sigemptyset(&nueva.sa_mask);
        for (int i = 0; i < 3; ++i) sigaction(k_senyales[i], &nueva, &antes[i]);
      }
#endif
      estado.abierto = fichero_abierto(dst);
      bool bien = i_traslada(src, dst, estado);
      lc_fclose(dst);
      estado.abierto = FicheroAbierto{};
      bien = bien && !estado.fallo;
      if (bien) {
        salida = SALIDA_OK;
      } else if (regular) {
        quita_fichero(destino_8);
      }
      if (regular) {
        s_hay_a_quitar = 0;
#ifdef _WIN32
        for (int i = 0; i < 3; ++i) signal(k_senyales[i], antes[i]);
#else
        for (int i = 0; i < 3; ++i) sigaction(k_senyales[i], &antes[i], nullptr);
#endif
      }
      estado.a_quitar = nullptr;
    }
    lc_fclose(src);
  }
  zuzive_pon_sumidero(nullptr, nullptr);
  return salida;
}

}  // namespace
}  // namespace zztool
