// `zuzive messages [SLOT]`: the thirteen catalogue messages as a user of the
// chosen language slot, or of the current language, sees them.
#include <cstdio>
#include <string>

#include "comandos.h"
#include "idioma.h"
#include "messages/mensajes.h"
#include "unicode.h"
#include "zuzive.h"

namespace zztool {
namespace {

int i_mensajes(const std::vector<std::string> &args);

const Comando k_mensajes{
    "messages", "print the thirteen file-error messages in a language",
    "usage: zuzive messages [SLOT]\n"
    "Prints each message of the catalogue, its id first, as the library shows it\n"
    "in language slot SLOT (0 to 40: 0 Spanish, 1 French, 8 English, 13 German,\n"
    "...), or in the current language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).\n"
    "The %s, %d and %c in a text are what each report fills in.\n",
    i_mensajes};
ZZ_COMANDO(k_mensajes);

bool i_ranura(const std::string &s, int *ranura) {
  if (s.empty() || s.size() > 2) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *ranura = std::stoi(s);
  return *ranura <= 40;
}

int i_mensajes(const std::vector<std::string> &args) {
  if (args.size() > 1) return uso_incorrecto(k_mensajes, "too many arguments");
  int ranura = idioma_ranura_actual();
  if (!args.empty() && !i_ranura(args[0], &ranura))
    return uso_incorrecto(k_mensajes, "SLOT must be a number from 0 to 40, not '" + args[0] + "'");
  zuzive_pon_idioma(ranura);
  std::printf("language slot %d\n", ranura);
  for (const auto &m : zuzive::detail::k_catalogo) {
    // 53995 lives in the other message file, and has a lookup of its own.
    const char16_t *texto = m.id == 53995 ? nousar_original_u(m.rellena) : nousar_msglocal_original_u(m.rellena);
    std::printf("%d %s\n", static_cast<int>(m.id), zuzive::detail::a_utf8(texto).c_str());
  }
  zuzive_pon_idioma(-1);
  return SALIDA_OK;
}

}  // namespace
}  // namespace zztool
