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

// "a/b/c" -> "a/b"; "/c" -> "/"; "c" -> "".
std::string i_directorio_de(const std::string &nombre) {
  size_t barra = nombre.find_last_of('/');
  if (barra == std::string::npos) return std::string();
  std::string d = nombre.substr(0, barra);
  while (!d.empty() && d.back() == '/') d.pop_back();
  return d.empty() ? std::string("/") : d;
}
}  // namespace

using zuzive::detail::a_utf8;

extern "C" {
void rovezer_set_func_comprobar_fichero_no_esta_abierto(rovezer_func_comprobar_t f) { s_comprobar.store(f); }
rovezer_func_comprobar_t rovezer_func_comprobar_fichero_no_esta_abierto(void) { return s_comprobar.load(); }

char16_t *cdir_ruta_acceso_directorio_fichero_UNICODE(const char16_t *nombre) {
  if (!nombre) {
    error_interno("(nombre) != NULL", ZUZIVE_MODULO, __LINE__, 0);
    return widestr_copia(u"");
  }
  // Cut on the wide text itself: the name's code units stay exactly as given.
  const char16_t *ultima = nullptr;
  for (const char16_t *p = nombre; *p; ++p)
    if (*p == u'/') ultima = p;
  if (!ultima) return widestr_copia(u"");
  const char16_t *fin = ultima;
  while (fin > nombre && fin[-1] == u'/') --fin;
  if (fin == nombre) return widestr_copia(u"/");
  std::u16string d(nombre, static_cast<size_t>(fin - nombre));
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
