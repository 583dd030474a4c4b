// `zuzive messages [LANGUAGE|SLOT]`: the thirteen catalogue messages as a
// user of the chosen language, or of the current one, sees them.
#include <cstdio>
#include <string>

#include "comandos.h"
#include <zuzive/zuzive.h>
#include <zuzive/zuzive_mensajes.h>

namespace zztool {
namespace {

// Prints the library's message catalogue in one language slot, taken from a slot number, a
// language name or, with no argument, the library's answer for a null name. The command's record
// needs the handler's address and the handler names the record in its usage errors, hence this
// declaration ahead of both.
int i_mensajes(int argc, char **argv);

const Comando k_mensajes{
    "messages", "print the thirteen file-error messages in a language",
    "usage: zuzive messages [LANGUAGE | SLOT]\n"
    "Prints each message of the catalogue, its id first, as the library shows it\n"
    "in the language LANGUAGE (a language or locale name: de, pt_BR, fr_FR.UTF-8,\n"
    "...), in language slot SLOT (0 to 40: 0 Spanish, 1 French, 8 English, 13\n"
    "German, ...), or in the current language (LANGUAGE, LC_ALL, LC_MESSAGES,\n"
    "LANG). The first line names the slot. The %s, %d and %c in a text are what\n"
    "each report fills in. A name the catalogue has no language for is refused.\n",
    i_mensajes};
ZZ_COMANDO(k_mensajes);

// The two-character limit keeps std::stoi from overflowing. "07" gives 7; "41" is stored in
// *ranura and then refused, so the value counts only on true.
bool i_ranura(const std::string &s, int *ranura) {
  if (s.empty() || s.size() > 2) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *ranura = std::stoi(s);
  return *ranura <= 40;
}

int i_mensajes(int argc, char **argv) {
  std::vector<std::string> args;
  int r = lee_opciones(k_mensajes, argc, argv, "", {}, &args, [](int, const char *) { return true; });
  if (r >= 0) return r;
  if (args.size() > 1) return uso_incorrecto(k_mensajes, "too many arguments");
  int ranura = zuzive_ranura_idioma(nullptr);
  if (!args.empty()) {
    const std::string &a = args[0];
    const bool cifras = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
    // Text that is all digits is judged only as a slot, so "123" is refused without being tried as
    // a language name.
    if (cifras ? !i_ranura(a, &ranura) : a.empty() || (ranura = zuzive_ranura_idioma(a.c_str())) < 0)
      return uso_incorrecto(k_mensajes, "expected a language name (de, pt_BR, ...) or a slot number from 0 to 40, not '" +
                                            a + "'");
  }
  zuzive_pon_idioma(ranura);
  std::printf("language slot %d\n", ranura);
  // Both ends are included: 53998 - 53986 + 1 = 13 messages. Each text is an argument, not the
  // format, so its own %s or %d is printed as it stands.
  for (int32_t id = 53986; id <= 53998; ++id) std::printf("%d %s\n", static_cast<int>(id), utf8(zuzive_mensaje_u(id)).c_str());
  zuzive_pon_idioma(-1);
  return SALIDA_OK;
}

}  // namespace
}  // namespace zztool
