// `zuzive copy SRC DST`: a copy through the checked file layer (open, read
// and write in pieces, close), with the library's own localized reports when
// something fails.
#include <cstdio>
#include <string>
#include <vector>

#include "comandos.h"
#include "dorudar.h"
#include "messages/mensajes.h"
#include "unicode.h"
#include "winbase.h"
#include "zuzive.h"

namespace zztool {
namespace {

constexpr const char *k_modulo = "zuzive copy";
constexpr size_t k_pieza = size_t{4} << 20;

int i_copia(const std::vector<std::string> &args);

const Comando k_copia{
    "copy", "copy a file through the checked file layer",
    "usage: zuzive copy SRC DST\n"
    "Copies SRC to DST through the library's checked file functions: SRC is\n"
    "opened for reading, DST created for this process alone (a missing\n"
    "directory of it is waited for 4 seconds, as for a slow network drive, then\n"
    "made), the bytes go across in pieces of 4 MiB, and both are closed\n"
    "with the checks of a close. A failure is shown as the library reports it,\n"
    "in the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), and the\n"
    "incomplete DST is removed. A progress bar is shown on standard error when\n"
    "it is a terminal and the copy is large.\n"
    "Exit codes: 0 copied, 1 failed, 2 bad usage; a full disk ends the copy\n"
    "with the library's code 4 after its message.\n",
    i_copia};
ZZ_COMANDO(k_copia);

// The library's reports, one line each on standard error; an internal error
// means the copy failed.
struct Estado {
  bool fallo = false;
  std::string ultimo;
};

void i_sumidero(const zuzive_informe *inf, void *ctx) {
  auto *e = static_cast<Estado *>(ctx);
  if (inf->tipo == ZUZIVE_INFORME_ERROR_INTERNO || inf->tipo == ZUZIVE_INFORME_AVISO_COMO_ERROR) e->fallo = true;
  if (inf->tipo == ZUZIVE_INFORME_SALIDA) return;
  std::string texto = inf->mensaje && *inf->mensaje ? inf->mensaje : inf->condicion ? inf->condicion : "";
  // A message is shown, then raised with the same text: once is enough.
  if (texto.empty() || texto == e->ultimo) return;
  e->ultimo = texto;
  std::fprintf(stderr, "zuzive copy: %s%s\n", inf->tipo == ZUZIVE_INFORME_AVISO ? "warning: " : "", texto.c_str());
}

// The open-failure message of the catalogue, with the system's reason.
void i_no_abre(const std::u16string &nombre, const char16_t *modo, int linea) {
  const uint32_t codigo = GetLastError();
  char16_t *modulo = unicode_convierte_ANSI_a_UNICODE(k_modulo);
  char16_t *razon = strgetlasterror_texto_cod_error(codigo);
  char16_t *texto =
      copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53988), nombre.c_str(), modo, modulo, linea);
  std::fprintf(stderr, "zuzive copy: %s, %s\n", zuzive::detail::a_utf8(texto).c_str(),
               zuzive::detail::a_utf8(razon).c_str());
  widestr_nousar_destruye(&texto, k_modulo, __LINE__);
  widestr_nousar_destruye(&razon, k_modulo, __LINE__);
  widestr_nousar_destruye(&modulo, k_modulo, __LINE__);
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
  return true;
}

int i_copia(const std::vector<std::string> &args) {
  if (args.size() != 2) return uso_incorrecto(k_copia, args.size() < 2 ? "SRC and DST are needed" : "too many arguments");
  const std::u16string origen = zuzive::detail::de_utf8(args[0]);
  const std::u16string destino = zuzive::detail::de_utf8(args[1]);

  Estado estado;
  zuzive_pon_sumidero(i_sumidero, &estado);
  int salida = SALIDA_FALLO;
  // The quiet members: the copy gives up instead of prompting.
  FILE *src = f_lc_fopen_seguro(origen.c_str(), u"rb", k_modulo, __LINE__);
  if (!src) {
    i_no_abre(origen, u"rb", __LINE__);
  } else {
    // This process alone: the same file as SRC (open for reading) is
    // refused instead of being emptied under the copy.
    int16_t abierto = FALSO;
    FILE *dst = f_lc_fopen_modo_escritura_u(destino.c_str(), u"wb", CIERTO, &abierto, k_modulo, __LINE__);
    if (!dst) {
      i_no_abre(destino, u"wb", __LINE__);
    } else {
      bool bien = i_traslada(src, dst, estado);
      lc_fclose(dst);
      bien = bien && !estado.fallo;
      if (bien) {
        salida = SALIDA_OK;
      } else {
        std::remove(args[1].c_str());
      }
    }
    lc_fclose(src);
  }
  zuzive_pon_sumidero(nullptr, nullptr);
  return salida;
}

}  // namespace
}  // namespace zztool
