// The library's own texts in each language it has them in: one table, one
// row per text, one column per language. A language is a column added here
// and its slots in i_lengua_de_ranura; a row may leave a language's cell
// null, which shows English.
#include "idioma_textos.h"

#include "idioma.h"

namespace zuzive::detail {
namespace {

enum lengua : int { k_ingles, k_espanol, k_lenguas };

struct Fila {
  texto_propio id;
  const char *textos[k_lenguas];
};

constexpr Fila k_textos[] = {
    {texto_propio::etiqueta_error_interno, {"internal error", "error interno"}},
    {texto_propio::etiqueta_error_guardado, {"saved error", "error guardado"}},
    {texto_propio::etiqueta_aviso, {"warning", "aviso"}},
    {texto_propio::etiqueta_aviso_interno, {"internal warning", "aviso interno"}},
    {texto_propio::etiqueta_reintento, {"retry", "reintento"}},
    {texto_propio::etiqueta_mensaje, {"message", "mensaje"}},
    {texto_propio::etiqueta_salida, {"exit", "salida"}},
    {texto_propio::etiqueta_informe, {"report", "informe"}},
    {texto_propio::codigo_salida, {" (code %d)", " (código %d)"}},
    {texto_propio::reintentando_en, {"\rRetrying in %u s... ", "\rReintentando en %u s... "}},
    {texto_propio::base64_longitud,
     {"the length of the Base64 text is not a multiple of 4", "la longitud del texto Base64 no es múltiplo de 4"}},
    {texto_propio::base64_no_valido, {"the text is not valid Base64", "el texto no es Base64 válido"}},
    {texto_propio::hexadecimal_impar,
     {"the hexadecimal text has an odd length", "el texto hexadecimal tiene una longitud impar"}},
    {texto_propio::hexadecimal_no_valido, {"the text is not valid hexadecimal", "el texto no es hexadecimal válido"}},
    {texto_propio::sin_memoria, {"out of memory for %zu bytes", "sin memoria para %zu bytes"}},
    {texto_propio::bloques_vivos_al_salir,
     {"vezurev: memory blocks still allocated at exit: %lld\n",
      "vezurev: bloques de memoria aún reservados al salir: %lld\n"}},
    {texto_propio::excepcion_frontera,
     {"exception at the library's boundary: %s", "excepción en la frontera de la biblioteca: %s"}},
    {texto_propio::excepcion_desconocida, {"unknown exception", "excepción desconocida"}},
    {texto_propio::no_abre_para_escribir, {"could not open for writing", "no se ha podido abrir para escribir"}},
    {texto_propio::no_escribe_en, {"could not write to", "no se ha podido escribir en"}},
    {texto_propio::valor_no_cabe_32, {"the value %llu does not fit in 32 bits", "el valor %llu no cabe en 32 bits"}},
    {texto_propio::negativo_no_cabe_32,
     {"the value %lld does not fit in 32 unsigned bits", "el valor %lld no cabe en 32 bits sin signo"}},
    {texto_propio::valor_no_cabe_64,
     {"the value %llu does not fit in 64 signed bits", "el valor %llu no cabe en 64 bits con signo"}},
};

constexpr bool i_tabla_en_orden() {
  if (sizeof k_textos / sizeof k_textos[0] != static_cast<size_t>(texto_propio::cuantos)) return false;
  for (size_t i = 0; i < sizeof k_textos / sizeof k_textos[0]; ++i)
    if (static_cast<size_t>(k_textos[i].id) != i || k_textos[i].textos[k_ingles] == nullptr) return false;
  return true;
}
static_assert(i_tabla_en_orden(), "one row per text, in the enum's order, each with its English text");

// The catalogue's slots that show the Spanish texts (Spain, the
// Latin-American wording and the slots that point to either) speak Spanish
// here too; every other slot, until it has a column, English.
lengua i_lengua_de_ranura(int ranura) {
  switch (ranura) {
    case 0: case 6: case 7: case 14: case 15: case 16: case 17:
    case 19: case 20: case 21: case 22: case 23: case 24:
      return k_espanol;
    default:
      return k_ingles;
  }
}

}  // namespace

const char *texto_de_lengua(texto_propio t, int l) {
  const int i = static_cast<int>(t);
  if (i < 0 || i >= static_cast<int>(texto_propio::cuantos) || l < 0 || l >= k_lenguas) return nullptr;
  return k_textos[i].textos[l];
}

int lenguas_de_textos() { return k_lenguas; }

const char *texto_en_ranura(texto_propio t, int ranura) {
  const char *r = texto_de_lengua(t, i_lengua_de_ranura(ranura));
  if (!r) r = texto_de_lengua(t, k_ingles);
  return r ? r : "";
}

const char *texto(texto_propio t) { return texto_en_ranura(t, idioma_ranura_actual()); }

}  // namespace zuzive::detail
