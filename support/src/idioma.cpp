// The language slot of the messages: set by the application, or read from
// the environment at each query (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
#include "idioma.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "idioma_interno.h"

namespace {

constexpr int k_ingles = 8;
std::atomic<int> s_ranura_fijada{-1};

// One row per language, and one per territory that has a slot of its own.
// territorio null: the bare language and every territory without a row of
// its own; "*": every territory without a row (the bare language excluded).
struct Idioma {
  const char *lengua;
  const char *territorio;
  int ranura;
};

constexpr Idioma k_idiomas[] = {
    {"es", "ES", 0}, {"es", "*", 6},     {"es", nullptr, 0}, {"pt", "BR", 2},    {"pt", nullptr, 3},
    {"fr", nullptr, 1}, {"ca", nullptr, 4}, {"it", nullptr, 5}, {"en", nullptr, 8}, {"gl", nullptr, 9},
    {"bg", nullptr, 10}, {"ro", nullptr, 11}, {"zh", nullptr, 12}, {"de", nullptr, 13}, {"ru", nullptr, 18},
    {"th", nullptr, 25}, {"cs", nullptr, 26}, {"hr", nullptr, 27}, {"hu", nullptr, 30}, {"pl", nullptr, 31},
    {"tr", nullptr, 33}, {"ja", nullptr, 39},
};

bool i_igual(std::string_view a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The slot of one locale name, language[_territory][.codeset][@modifier];
// -1 when the language has none. Only language and territory count.
int i_ranura_de_nombre(std::string_view nombre) {
  nombre = nombre.substr(0, nombre.find_first_of(".@"));
  const size_t raya = nombre.find('_');
  const std::string_view lengua = nombre.substr(0, raya);
  const bool con_territorio = raya != std::string_view::npos;
  const std::string_view territorio = con_territorio ? nombre.substr(raya + 1) : std::string_view();
  int ranura = -1;
  for (const auto &i : k_idiomas) {
    if (!i_igual(lengua, i.lengua)) continue;
    if (i.territorio == nullptr) {
      if (ranura < 0) ranura = i.ranura;
    } else if (con_territorio && (std::strcmp(i.territorio, "*") == 0 || i_igual(territorio, i.territorio))) {
      return i.ranura;  // rows of a territory come before the language's own row
    }
  }
  return ranura;
}

}  // namespace

namespace zuzive::detail {
// -1 follows the environment again; a slot outside 0..40 names no language
// the messages have, so it fixes English, as the message lookup does for it.
void idioma_pon_ranura(int ranura) {
  s_ranura_fijada.store(ranura == -1 ? -1 : (ranura >= 0 && ranura <= 40) ? ranura : k_ingles);
}
}  // namespace zuzive::detail

extern "C" {

int idioma_ranura_de_locale(const char *locale) {
  if (!locale) return k_ingles;
  // LANGUAGE lists languages by preference ("es:en"); the first one that
  // has a slot counts, as gettext takes the first it has a catalogue for.
  std::string_view lista(locale);
  while (!lista.empty()) {
    const size_t dos_puntos = lista.find(':');
    const int r = i_ranura_de_nombre(lista.substr(0, dos_puntos));
    if (r >= 0) return r;
    if (dos_puntos == std::string_view::npos) break;
    lista.remove_prefix(dos_puntos + 1);
  }
  return k_ingles;
}

int idioma_ranura_actual(void) {
  int fijada = s_ranura_fijada.load();
  if (fijada >= 0) return fijada;
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *valor = std::getenv(v);
    if (valor && *valor) return idioma_ranura_de_locale(valor);
  }
  return k_ingles;
}

}  // extern "C"
