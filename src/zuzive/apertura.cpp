// The f_lc_fopen family: opening with the directory step, retries, prompts
// and waits, and the open-failure report; each stream it opens is entered in
// the open-file registry.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <atomic>
#include <cerrno>

#include "comun/marco.h"
#include "ficheros.h"
#include "messages/mensajes.h"
#include "plataforma.h"
#include "rovezer.h"
#include "unicode.h"
#include "videruzorado.h"
#include "vxlongpath.h"
#include "base_windows.h"
#include "zuzive/apertura_interno.h"
#include "zuzive/interno.h"
#include "zuzive_apertura.h"

namespace {

std::atomic<bool> s_avisar_creacion_directorio{false};

// A wide text this module owns, released on every way out (a sink may
// throw from a prompt).
class Texto {
 public:
  explicit Texto(char16_t *t = nullptr) noexcept : t_(t) {}
  ~Texto() {
    if (t_) widestr_destruye(&t_);
  }
  Texto(const Texto &) = delete;
  Texto &operator=(const Texto &) = delete;
  void pon(char16_t *t) noexcept {
    if (t_) widestr_destruye(&t_);
    t_ = t;
  }
  const char16_t *get() const noexcept { return t_; }

 private:
  char16_t *t_;
};

// "REDAZOZI" set and "PARARTEST" not: nobody is there to answer a prompt.
bool i_desatendido() { return vxstdc_getenv("REDAZOZI") != nullptr && vxstdc_getenv("PARARTEST") == nullptr; }

const char *i_modulo(const char *modulo) { return modulo ? modulo : ""; }

// The checks every member makes; false when it cannot go on.
bool i_comprueba(const char16_t *nombre, const char16_t *modo, const char *modulo) {
  bool bien = ZZ_NO_NULO(nombre);
  bien = ZZ_NO_NULO(modo) && bien;
  ZZ_NO_NULO(modulo);
  return bien;
}

}  // namespace

namespace zuzive::detail {
void pon_aviso_creacion_directorio(bool avisar) { s_avisar_creacion_directorio.store(avisar); }
}  // namespace zuzive::detail

void i_crea_directorio_si_falta(const char16_t *nombre, const char16_t *modo) {
  if (!nombre || !modo) return;
  if (widestr_nousar_es_subcadena(modo, u"w", ZUZIVE_MODULO, __LINE__) != CIERTO) return;
  Texto dir(cdir_ruta_acceso_directorio_fichero_UNICODE(nombre));
  if (widestr_es_cadena_vacia(dir.get()) == CIERTO) return;
  // A network drive that is still waking up shows its directories late: give
  // it 4 seconds before concluding that the directory is really missing.
  bool existe = false;
  for (int pregunta = 0; pregunta < 8; ++pregunta) {
    if (cdir_existe_directorio_UNICODE(dir.get()) == CIERTO) {
      existe = true;
      break;
    }
    zz_duerme_ms(500);
  }
  if (existe) return;
  if (s_avisar_creacion_directorio.load()) {
    Texto aviso(copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53998), dir.get()));
    vxaviso_aviso_interno_como_error_u(aviso.get());
  }
  // Not checked: if the directory cannot be made, the open that follows
  // fails and is handled there.
  cdir_crea_directorios_fichero_UNICODE(nombre);
}

char16_t *i_texto_ultimo_error(const char16_t *mensaje) {
  const uint32_t codigo = GetLastError();
  Texto sistema(strgetlasterror_texto_cod_error(codigo));
  return copiaforu_nousar_formatea(u"%s, %s", mensaje ? mensaje : u"", sistema.get());
}

void i_resultado_apertura(FILE *f, const char16_t *nombre, const char16_t *modo, const char *modulo, int linea,
                          int16_t silencioso, int16_t preguntar, uint32_t segundos) {
  if (f) {
    i_registra_fichero(f, nombre, modo, i_modulo(modulo), linea);
    return;
  }
  // The failed open left errno and the last error; the diagnosis reads the
  // first and gives both back, the text below reads the second.
  Texto texto;
  char16_t *de_disco = nullptr;
  if (nombre && i_diagnostica_disco(nombre, &de_disco) == FALSO) {
    texto.pon(de_disco);
  } else {
    const uint32_t ultimo = GetLastError();
    zuzive::detail::Ancho modulo_ancho(modulo, ZUZIVE_MODULO, __LINE__);
    Texto mensaje(copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53988), nombre, modo,
                                            static_cast<const char16_t *>(modulo_ancho), linea));
    SetLastError(ultimo);
    texto.pon(i_texto_ultimo_error(mensaje.get()));
  }
  if (silencioso != CIERTO)
    assert_aviso(texto.get());
  else if (preguntar == CIERTO)
    assert_reintentar_automaticamente_u(texto.get(), segundos);
}

namespace {

// From this attempt on an unattended run warns at each failure, and paces
// its attempts: nobody is there to answer, so a log a line a second stays
// readable, no core is burnt, and a file freed later is still opened.
constexpr uint32_t k_intentos_callados = 1000;
constexpr uint32_t k_pausa_desatendida_ms = 1000;

FILE *i_fopen_u(const char16_t *nombre, const char16_t *modo, const char *modulo, int linea) {
  // What never opens is reported once and gives null: retrying would only
  // go on for ever. A null or empty name, a mode the opener does not take,
  // and a directory (told by the first attempt, which fails with EISDIR).
  if (!i_comprueba(nombre, modo, modulo)) return nullptr;
  if (!ZZ_COMPRUEBA(widestr_longitud(nombre) > 0)) return nullptr;
  if (!zuzive::plataforma::modo_de_flujo_valido(zuzive::detail::a_utf8(modo).c_str())) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    i_resultado_apertura(nullptr, nombre, modo, modulo, linea, FALSO, FALSO, 0);
    return nullptr;
  }
  const bool desatendido = i_desatendido();
  i_crea_directorio_si_falta(nombre, modo);
  uint32_t intentos = 0;
  uint32_t segundos = 10;
  for (;;) {
    errno = 0;
    FILE *f = vxlongpath_wfopen(nombre, modo);
    if (!f && errno == EISDIR) {
      i_resultado_apertura(nullptr, nombre, modo, modulo, linea, FALSO, FALSO, 0);
      return nullptr;
    }
    if (!f && intentos == 0) {
      // Most failures are another program's brief hold: half a second
      // settles them without troubling anyone.
      zz_duerme_ms(500);
      intentos = 1;
      continue;
    }
    if (desatendido)
      i_resultado_apertura(f, nombre, modo, modulo, linea, intentos < k_intentos_callados ? CIERTO : FALSO, FALSO,
                           segundos);
    else
      i_resultado_apertura(f, nombre, modo, modulo, linea, CIERTO, CIERTO, segundos);
    if (f) return f;
    if (desatendido && intentos >= k_intentos_callados) zz_duerme_ms(k_pausa_desatendida_ms);
    ++intentos;
    if (intentos % 10 == 0) segundos += 10;
  }
}

FILE *i_fopen_en_varios_intentos_u(const char16_t *nombre, const char16_t *modo, const char *modulo, int linea) {
  if (!i_comprueba(nombre, modo, modulo)) return nullptr;
  i_crea_directorio_si_falta(nombre, modo);
  FILE *f;
  for (int intento = 1; !(f = vxlongpath_wfsopen(nombre, modo, VXLONGPATH_SH_DENYRW)); ++intento) {
    vxstdc_wprintf(u"\rEsperando a que este libre %s...%d ", nombre, intento);
    // Wait for the wall clock to move on by 2 whole seconds (1 to 2 seconds
    // of real time), looking at it every 50 ms instead of spinning.
    const int64_t desde = vxstdc__time64(nullptr);
    while (vxstdc__difftime64(vxstdc__time64(nullptr), desde) < 2.0) zuzive::plataforma::dormir_real_ms(50);
  }
  i_resultado_apertura(f, nombre, modo, modulo, linea, FALSO, FALSO, 0);
  return f;
}

FILE *i_fopen_modo_escritura_u(const char16_t *nombre, const char16_t *modo, int16_t exclusivo, int16_t *resultado,
                               const char *modulo, int linea) {
  const bool hay_resultado = ZZ_NO_NULO(resultado);
  if (hay_resultado) *resultado = FALSO;
  if (!i_comprueba(nombre, modo, modulo)) return nullptr;
  i_crea_directorio_si_falta(nombre, modo);
  FILE *f = vxlongpath_wfsopen(nombre, modo, exclusivo != FALSO ? VXLONGPATH_SH_DENYRW : VXLONGPATH_SH_DENYWR);
  if (!f) return nullptr;
  if (hay_resultado) *resultado = CIERTO;
  i_registra_fichero(f, nombre, modo, i_modulo(modulo), linea);
  return f;
}

FILE *i_fopen_un_solo_intento_u(const char16_t *nombre, const char16_t *modo, const char *modulo, int linea) {
  if (!i_comprueba(nombre, modo, modulo)) return nullptr;
  i_crea_directorio_si_falta(nombre, modo);
  FILE *f = vxlongpath_wfsopen(nombre, modo, VXLONGPATH_SH_DENYRW);
  if (f) i_registra_fichero(f, nombre, modo, i_modulo(modulo), linea);
  return f;
}

FILE *i_fopen_seguro(const char16_t *nombre, const char16_t *modo, const char *modulo, int linea) {
  if (!i_comprueba(nombre, modo, modulo)) return nullptr;
  for (int intento = 1;; ++intento) {
    FILE *f = vxlongpath_wfopen(nombre, modo);
    if (f) {
      i_registra_fichero(f, nombre, modo, i_modulo(modulo), linea);
      return f;
    }
    if (intento == 3) return nullptr;
    zz_duerme_ms(300);
  }
}

}  // namespace

extern "C" {

ZUZIVE_API FILE *f_lc_fopen_u(const char16_t *nombre, const char16_t *modo, const char *modulo, int linea) {
  return ZZ_FRONTERA(static_cast<FILE *>(nullptr), { return i_fopen_u(nombre, modo, modulo, linea); });
}

ZUZIVE_API FILE *f_lc_fopen(const char *nombre, const char *modo, const char *modulo, int linea) {
  return ZZ_FRONTERA(static_cast<FILE *>(nullptr),
                     { return i_fopen_u(ZZ_ANCHO(nombre), ZZ_ANCHO(modo), modulo, linea); });
}

ZUZIVE_API FILE *f_lc_fopen_en_varios_intentos_u(const char16_t *nombre, const char16_t *modo, const char *modulo,
                                                 int linea) {
  return ZZ_FRONTERA(static_cast<FILE *>(nullptr),
                     { return i_fopen_en_varios_intentos_u(nombre, modo, modulo, linea); });
}

ZUZIVE_API FILE *f_lc_fopen_en_varios_intentos(const char *nombre, const char *modo, const char *modulo, int linea) {
  return ZZ_FRONTERA(static_cast<FILE *>(nullptr), {
    return i_fopen_en_varios_intentos_u(ZZ_ANCHO(nombre), ZZ_ANCHO(modo), modulo, linea);
  });
}

ZUZIVE_API FILE *f_lc_fopen_modo_escritura_u(const char16_t *nombre, const char16_t *modo, int16_t exclusivo,
                                             int16_t *resultado, const char *modulo, int linea) {
  return ZZ_FRONTERA(static_cast<FILE *>(nullptr), {
    return i_fopen_modo_escritura_u(nombre, modo, exclusivo, resultado, modulo, linea);
  });
}

ZUZIVE_API FILE *f_lc_fopen_modo_escritura(const char *nombre, const char *modo, int16_t exclusivo,
                                           int16_t *resultado, const char *modulo, int linea) {
  return ZZ_FRONTERA(static_cast<FILE *>(nullptr), {
    return i_fopen_modo_escritura_u(ZZ_ANCHO(nombre), ZZ_ANCHO(modo), exclusivo, resultado, modulo, linea);
  });
}

ZUZIVE_API FILE *f_lc_fopen_un_solo_intento_u(const char16_t *nombre, const char16_t *modo, const char *modulo,
                                              int linea) {
  return ZZ_FRONTERA(static_cast<FILE *>(nullptr),
                     { return i_fopen_un_solo_intento_u(nombre, modo, modulo, linea); });
}

ZUZIVE_API FILE *f_lc_fopen_seguro(const char16_t *nombre, const char16_t *modo, const char *modulo, int linea) {
  return ZZ_FRONTERA(static_cast<FILE *>(nullptr), { return i_fopen_seguro(nombre, modo, modulo, linea); });
}

ZUZIVE_API void zuzive_no_avisar_creacion_directorio(void) {
  ZZ_FRONTERA_VOID({
    s_avisar_creacion_directorio.store(false);
    asertwin_no_cancelar_al_reintentar();
  });
}

}  // extern "C"
