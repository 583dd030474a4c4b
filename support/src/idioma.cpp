// The language slot of the messages: set by the application, or read from
// the environment at each query (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
#include "idioma.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "idioma_interno.h"

namespace {

std::atomic<int> s_ranura_fijada{-1};

struct Idioma {
  const char *prefijo;
  int ranura;
};

// Longest prefixes first: "pt_BR" before "pt", "es_ES" before "es_".
constexpr Idioma k_idiomas[] = {
    {"es_ES", 0}, {"pt_BR", 2}, {"es_", 6}, {"fr", 1}, {"pt", 3},  {"ca", 4},  {"it", 5},  {"en", 8},
    {"gl", 9},    {"bg", 10},   {"ro", 11}, {"zh", 12}, {"de", 13}, {"ru", 18}, {"th", 25}, {"cs", 26},
    {"hr", 27},   {"hu", 30},   {"pl", 31}, {"tr", 33}, {"ja", 39},
};

bool i_empieza(const std::string &s, const char *p) { return s.compare(0, std::strlen(p), p) == 0; }

}  // namespace

namespace zuzive::detail {
void idioma_pon_ranura(int ranura) { s_ranura_fijada.store((ranura >= 0 && ranura <= 40) ? ranura : -1); }
}  // namespace zuzive::detail

extern "C" {

int idioma_ranura_de_locale(const char *locale) {
  if (!locale || !*locale) return 8;
  std::string s(locale);
  // LANGUAGE may list several languages; the first one counts.
  if (auto dos_puntos = s.find(':'); dos_puntos != std::string::npos) s.resize(dos_puntos);
  if (s == "es") return 0;
  for (const auto &i : k_idiomas) {
    size_t n = std::strlen(i.prefijo);
    // A two-letter language matches "xx" or "xx_..." / "xx.", not "xxy".
    if (i_empieza(s, i.prefijo) && (i.prefijo[n - 1] == '_' || n == 5 || s.size() == n || s[n] == '_' ||
                                    s[n] == '.' || s[n] == '@'))
      return i.ranura;
  }
  return 8;
}

int idioma_ranura_actual(void) {
  int fijada = s_ranura_fijada.load();
  if (fijada >= 0) return fijada;
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *valor = std::getenv(v);
    if (valor && *valor) return idioma_ranura_de_locale(valor);
  }
  return 8;
}

}  // extern "C"
