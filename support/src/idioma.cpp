// The language slot of the messages: set by the application, or read at
// each query from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) on
// Linux and from the user's interface language on Windows.
#include "idioma.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <atomic>
#include <cctype>
#include <cstdint>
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

// Windows language identifiers: the primary language in the low 10 bits,
// the sublanguage (the territory, mostly) above them.
struct LenguaWindows {
  uint16_t primaria;
  const char *lengua;
};

constexpr LenguaWindows k_lenguas_windows[] = {
    {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x07, "de"}, {0x09, "en"}, {0x0a, "es"},
    {0x0c, "fr"}, {0x0e, "hu"}, {0x10, "it"}, {0x11, "ja"}, {0x15, "pl"}, {0x16, "pt"}, {0x18, "ro"},
    {0x19, "ru"}, {0x1a, "hr"}, {0x1e, "th"}, {0x1f, "tr"}, {0x56, "gl"},
};
constexpr uint16_t k_primaria_espanyol = 0x0a, k_primaria_portugues = 0x16, k_primaria_croata = 0x1a;

#ifdef _WIN32
static_assert(k_primaria_espanyol == LANG_SPANISH && k_primaria_portugues == LANG_PORTUGUESE &&
              k_primaria_croata == LANG_CROATIAN && SUBLANG_SPANISH == 1 && SUBLANG_SPANISH_MODERN == 3 &&
              SUBLANG_PORTUGUESE_BRAZILIAN == 1 && SUBLANG_PORTUGUESE == 2 && SUBLANG_CROATIAN_CROATIA == 1 &&
              SUBLANG_CROATIAN_BOSNIA_HERZEGOVINA_LATIN == 4 && LANG_GALICIAN == 0x56 && LANG_THAI == 0x1e);
#endif

// The locale name (language[_territory]) of a Windows language identifier,
// as far as the slots tell territories apart, or "" for a language that has
// no slot.
std::string_view i_nombre_de_langid(uint16_t langid) {
  const uint16_t primaria = langid & 0x3ff, sub = static_cast<uint16_t>(langid >> 10);
  if (primaria == k_primaria_espanyol) {
    // Spain's two sorts (traditional 1, modern 3); the bare language (0);
    // every other territory has the slot of Spanish outside Spain, for
    // which 419 (Latin America) stands.
    return sub == 0 ? "es" : (sub == 1 || sub == 3) ? "es_ES" : "es_419";
  }
  if (primaria == k_primaria_portugues) return sub == 1 ? "pt_BR" : "pt";
  // One primary language for Croatian, Serbian and Bosnian: only Croatian
  // (in Croatia, and Latin-script in Bosnia and Herzegovina) has a slot.
  if (primaria == k_primaria_croata) return sub == 1 || sub == 4 ? "hr" : "";
  for (const auto &l : k_lenguas_windows)
    if (l.primaria == primaria) return l.lengua;
  return "";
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

int idioma_ranura_de_langid(uint16_t langid) {
  const int r = i_ranura_de_nombre(i_nombre_de_langid(langid));
  return r >= 0 ? r : k_ingles;
}

int idioma_ranura_actual(void) {
  int fijada = s_ranura_fijada.load();
  if (fijada >= 0) return fijada;
#ifdef _WIN32
  return idioma_ranura_de_langid(GetUserDefaultUILanguage());
#else
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *valor = std::getenv(v);
    if (valor && *valor) return idioma_ranura_de_locale(valor);
  }
  return k_ingles;
#endif
}

}  // extern "C"
