// rovezer: the directory library: the file layer's hook, and the directory
// queries and creation the opening and transfer functions rely on.
#define ZUZIVE_MODULO "rovezer"
#include "rovezer.h"

#include <atomic>
#include <string>

#include "dorudar.h"
#include "ficheros.h"
#include "unicode.h"
#include "vxassert.h"

namespace {
std::atomic<rovezer_func_comprobar_t> s_comprobar{nullptr};

#ifdef _WIN32
constexpr bool k_estilo_windows = true;
#else
constexpr bool k_estilo_windows = false;
#endif

// The length of the directory part of the n code units of s, always a
// prefix of it: up to the last separator, without the separators before it,
// the root kept ("/", and with the Windows style "C:\"). 0 when there is no
// separator. Separators are '/', and with the Windows style '\' too.
template <class C>
size_t i_longitud_directorio(const C *s, size_t n, bool windows) {
  const auto separa = [windows](C c) { return c == C('/') || (windows && c == C('\\')); };
  const auto letra = [](C c) { return (c >= C('A') && c <= C('Z')) || (c >= C('a') && c <= C('z')); };
  size_t raiz = 0;
  if (n > 0 && separa(s[0]))
    raiz = 1;
  else if (windows && n >= 3 && letra(s[0]) && s[1] == C(':') && separa(s[2]))
    raiz = 3;
  size_t p = n;  // one past the last separator
  while (p > 0 && !separa(s[p - 1])) --p;
  if (p == 0) return 0;
  size_t fin = p - 1;
  while (fin > raiz && separa(s[fin - 1])) --fin;
  return fin < raiz ? raiz : fin;
}

// "a/b/c" -> "a/b"; "/c" -> "/"; "c" -> "".
std::string i_directorio_de(const std::string &nombre) {
  return nombre.substr(0, i_longitud_directorio(nombre.data(), nombre.size(), k_estilo_windows));
}
}  // namespace

using zuzive::detail::a_utf8;

extern "C" {
size_t rovezer_longitud_directorio_u(const char16_t *nombre, int estilo_windows) {
  return i_longitud_directorio(nombre, std::char_traits<char16_t>::length(nombre), estilo_windows != 0);
}

void rovezer_set_func_comprobar_fichero_no_esta_abierto(rovezer_func_comprobar_t f) { s_comprobar.store(f); }
rovezer_func_comprobar_t rovezer_func_comprobar_fichero_no_esta_abierto(void) { return s_comprobar.load(); }

char16_t *cdir_ruta_acceso_directorio_fichero_UNICODE(const char16_t *nombre) {
  if (!nombre) {
    error_interno("(nombre) != NULL", ZUZIVE_MODULO, __LINE__, 0);
    return widestr_copia(u"");
  }
  // Cut on the wide text itself: the name's code units stay exactly as given.
  std::u16string d(nombre, rovezer_longitud_directorio_u(nombre, k_estilo_windows));
  return widestr_copia(d.c_str());
}

int16_t cdir_existe_directorio_UNICODE(const char16_t *directorio) {
  if (!directorio) {
    error_interno("(directorio) != NULL", ZUZIVE_MODULO, __LINE__, 0);
    return FALSO;
  }
  return zuzive::plataforma::es_directorio(a_utf8(directorio).c_str()) ? CIERTO : FALSO;
}

int16_t cdir_crea_directorios_UNICODE(const char16_t *nombre, int directorio_incluido) {
  if (!nombre) {
    error_interno("(nombre) != NULL", ZUZIVE_MODULO, __LINE__, 0);
    return FALSO;
  }
  std::string n = a_utf8(nombre);
  std::string d = directorio_incluido ? n : i_directorio_de(n);
  if (d.empty()) return CIERTO;  // a bare file name: its directory is the current one
  return zuzive::plataforma::crea_directorios(d) ? CIERTO : FALSO;
}

int16_t cdir_crea_directorios_fichero_UNICODE(const char16_t *nombre) {
  if (!nombre) {
    error_interno("(nombre) != NULL", ZUZIVE_MODULO, __LINE__, 0);
    return FALSO;
  }
  return cdir_crea_directorios_UNICODE(nombre, 0);
}

int16_t cdir_existe_fichero(const char *nombre) {
  if (!nombre) {
    error_interno("(nombre) != NULL", ZUZIVE_MODULO, __LINE__, 0);
    return FALSO;
  }
  return zuzive::plataforma::existe_no_directorio(nombre) ? CIERTO : FALSO;
}
}
