// vxassert: every report of the library reaches one sink. The default sink
// writes one line per report to standard error; an application (or a test)
// installs its own through zuzive_pon_sumidero.
#include "vxassert.h"

#ifdef _WIN32
#include "caja_windows.h"
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "dorudar.h"
#include "idioma_textos.h"
#include "plataforma.h"
#include "unicode.h"
#include "vxassert_interno.h"
#include "base_windows.h"

namespace {

using zuzive::detail::texto;

// Function and context form one pair: pon_sumidero writes both and informa copies both under
// s_mutex_sumidero, so a report never joins one sink's function to another's context. A null f
// selects i_sumidero_por_defecto.
struct Sumidero {
  zuzive_sumidero f = nullptr;
  void *ctx = nullptr;
};

std::mutex s_mutex_sumidero;
Sumidero s_sumidero;
// Counts calls to vxassert_nousar_guarda_error_u; being atomic, it needs no mutex.
std::atomic<uint32_t> s_errores_guardados{0};
std::atomic<bool> s_no_cancelar{false};

const char *i_nombre_tipo(zuzive_tipo_informe t) {
  using zuzive::detail::texto_propio;
  switch (t) {
    case ZUZIVE_INFORME_ERROR_INTERNO: return texto(texto_propio::etiqueta_error_interno);
    case ZUZIVE_INFORME_ERROR_GUARDADO: return texto(texto_propio::etiqueta_error_guardado);
    case ZUZIVE_INFORME_AVISO: return texto(texto_propio::etiqueta_aviso);
    case ZUZIVE_INFORME_AVISO_COMO_ERROR: return texto(texto_propio::etiqueta_aviso_interno);
    case ZUZIVE_INFORME_REINTENTO: return texto(texto_propio::etiqueta_reintento);
    case ZUZIVE_INFORME_CAJA_MENSAJE: return texto(texto_propio::etiqueta_mensaje);
    case ZUZIVE_INFORME_SALIDA: return texto(texto_propio::etiqueta_salida);
  }
  // Reached for a value that matches no case, so a report of unknown type still gets a label.
  return texto(texto_propio::etiqueta_informe);
}

void i_sumidero_por_defecto(const zuzive_informe *inf) {
  std::string linea = "zuzive: ";
  linea += i_nombre_tipo(inf->tipo);
  if (inf->condicion && *inf->condicion) {
    linea += ": ";
    linea += inf->condicion;
  }
  // Without a module the line number is dropped too, so the 0 that assert_aviso passes is never
  // printed.
  if (inf->modulo) {
    linea += " [";
    linea += inf->modulo;
    linea += ":" + std::to_string(inf->linea) + "]";
  }
  if (inf->mensaje) {
    linea += ": ";
    linea += inf->mensaje;
  }
  if (inf->tipo == ZUZIVE_INFORME_SALIDA) {
    char codigo[64];
    // The format comes from the text table and must consume exactly one argument, the exit code;
    // snprintf cuts a longer text to fit the buffer.
    std::snprintf(codigo, sizeof codigo, texto(zuzive::detail::texto_propio::codigo_salida), inf->codigo_salida);
    linea += codigo;
  }
  linea += '\n';
  std::fputs(linea.c_str(), stderr);
  std::fflush(stderr);
  if (inf->tipo == ZUZIVE_INFORME_REINTENTO) {
    // The countdown goes through the replaceable sleep, so tests that replace
    // it do not wait.
    const char *formato = texto(zuzive::detail::texto_propio::reintentando_en);
    // Widest countdown text so far: going from 10 to 9 shortens the text, so the last width would
    // not be enough to blank the line.
    int ancho = 0;
    // With segundos = 3 this prints 3, 2 and 1 with a sleep after each, blocking the reporting
    // thread; 0 prints nothing.
    for (unsigned s = inf->segundos; s > 0; --s) {
      const int n = std::fprintf(stderr, formato, s);
      // A failed fprintf returns a negative count, which leaves the width as it was.
      if (n > ancho) ancho = n;
      std::fflush(stderr);
      zuzive::plataforma::dormir_ms(1000);
    }
    // Blanks over the widest line, less its opening carriage return.
    if (ancho > 1) std::fprintf(stderr, "\r%*s\r", ancho - 1, "");
  }
}

}  // namespace

namespace zuzive::detail {

// The report borrows the caller's strings, which may die once this returns, so a sink that keeps
// text must copy it. A null condition becomes "", while a null module or message stays null.
void informa(zuzive_tipo_informe tipo, const char *condicion, const char *modulo, int linea,
             const char *mensaje, unsigned segundos, int codigo) {
  // The caller's last error and errno must survive the report: callers read
  // them after it.
  uint32_t error = GetLastError();
  int e = errno;
  zuzive_informe inf{tipo, condicion ? condicion : "", modulo, linea, mensaje, segundos, codigo};
  Sumidero s;
  {
    // The lock covers only the copy. The sink runs unlocked, so it may report or install another
    // sink without deadlock.
    std::lock_guard<std::mutex> g(s_mutex_sumidero);
    s = s_sumidero;
  }
  if (s.f)
    s.f(&inf, s.ctx);
  else
    i_sumidero_por_defecto(&inf);
  SetLastError(error);
  errno = e;
}

// Passing a null f restores the default sink. A report that has already copied the old pair may
// still use it after this returns, so the old ctx must outlive such reports.
void pon_sumidero(zuzive_sumidero f, void *ctx) {
  std::lock_guard<std::mutex> g(s_mutex_sumidero);
  s_sumidero.f = f;
  s_sumidero.ctx = ctx;
}

}  // namespace zuzive::detail

using zuzive::detail::a_utf8;
using zuzive::detail::informa;

extern "C" {

void error_interno(const char *condicion, const char *modulo, int linea, int) {
  informa(ZUZIVE_INFORME_ERROR_INTERNO, condicion, modulo, linea, nullptr, 0, 0);
}

// A null message stays null, so the default sink leaves that part out; the converted strings live
// until informa returns.
void error_interno_msg_u(const char16_t *condicion, const char *modulo, int linea, const char16_t *mensaje,
                         int16_t) {
  std::string c = condicion ? a_utf8(condicion) : std::string();
  std::string m = mensaje ? a_utf8(mensaje) : std::string();
  informa(ZUZIVE_INFORME_ERROR_INTERNO, c.c_str(), modulo, linea, mensaje ? m.c_str() : nullptr, 0, 0);
}

void error_interno_msg(const char *condicion, const char *modulo, int linea, const char *mensaje, int16_t) {
  informa(ZUZIVE_INFORME_ERROR_INTERNO, condicion, modulo, linea, mensaje, 0, 0);
}

// Takes over the caller's message and destroys it through the pointer on leaving. The guard is
// built before the conversion, so a throw there releases it as well.
void error_interno_liberando_mensaje_u(char16_t **mensaje, const char *modulo, int linea, int) {
  // The message goes also when the sink throws.
  struct Libera {
    char16_t **p;
    ~Libera() {
      if (p) widestr_nousar_destruye(p, "vxassert", __LINE__);
    }
  } libera{mensaje};
  std::string m = (mensaje && *mensaje) ? a_utf8(*mensaje) : std::string();
  informa(ZUZIVE_INFORME_ERROR_INTERNO, "", modulo, linea, (mensaje && *mensaje) ? m.c_str() : nullptr, 0, 0);
}

void error_interno_default_error(const void *, const void *, const char *modulo, int linea, int16_t) {
  informa(ZUZIVE_INFORME_ERROR_INTERNO, "default", modulo, linea, nullptr, 0, 0);
}

void vxassert_nousar_guarda_error_u(const char16_t *categoria, const char *modulo, int linea,
                                    const char16_t *detalle) {
  // Counted before the report, so a sink that reads vxassert_errores_guardados already finds this
  // error included.
  s_errores_guardados.fetch_add(1, std::memory_order_relaxed);
  std::string c = categoria ? a_utf8(categoria) : std::string();
  std::string d = detalle ? a_utf8(detalle) : std::string();
  informa(ZUZIVE_INFORME_ERROR_GUARDADO, c.c_str(), modulo, linea, detalle ? d.c_str() : nullptr, 0, 0);
}

uint32_t vxassert_errores_guardados(void) { return s_errores_guardados.load(); }

// Null text becomes an empty message rather than a null one, so the default sink still writes the
// separator after the label.
void assert_aviso(const char16_t *texto) {
  std::string t = texto ? a_utf8(texto) : std::string();
  informa(ZUZIVE_INFORME_AVISO, "", nullptr, 0, t.c_str(), 0, 0);
}

void vxaviso_aviso_interno_como_error_u(const char16_t *texto) {
  std::string t = texto ? a_utf8(texto) : std::string();
  informa(ZUZIVE_INFORME_AVISO_COMO_ERROR, "", nullptr, 0, t.c_str(), 0, 0);
}

// Only the default sink waits out the seconds; an installed one receives the number and decides
// for itself.
void assert_reintentar_automaticamente_u(const char16_t *texto, uint32_t segundos) {
  std::string t = texto ? a_utf8(texto) : std::string();
  informa(ZUZIVE_INFORME_REINTENTO, "", nullptr, 0, t.c_str(), segundos, 0);
}

void asertwin_no_cancelar_al_reintentar(void) { s_no_cancelar.store(true); }
int16_t asertwin_es_no_cancelar_al_reintentar(void) { return s_no_cancelar.load() ? CIERTO : FALSO; }

// The title travels as the condition, so the default sink prints it before the text.
void vxassert_caja_mensaje_u(const char16_t *titulo, const char16_t *texto) {
  std::string c = titulo ? a_utf8(titulo) : std::string();
  std::string t = texto ? a_utf8(texto) : std::string();
  informa(ZUZIVE_INFORME_CAJA_MENSAJE, c.c_str(), nullptr, 0, t.c_str(), 0, 0);
#ifdef _WIN32
  // The sink has had the report; then the system's box, as the user sees it.
  (void)caja_windows_muestra_u(titulo, texto);
#endif
}

void exit_error(int codigo) {
  informa(ZUZIVE_INFORME_SALIDA, "", nullptr, 0, nullptr, 0, codigo);
  // Flushes all output streams before std::exit runs the exit handlers and static destructors, so
  // pending output does not depend on their finishing.
  std::fflush(nullptr);
  std::exit(codigo);
}

}  // extern "C"
