/* The texts the library and its support libraries make themselves: the
   default sink's labels, the decoders' messages, the tracked-memory
   reports, the file layer's and the narrowing conversions' reports. (The catalogue messages, the condition texts and identifiers
   are not among them: those are fixed.) They follow the language slot of
   idioma.h, in English wherever a language has no text of its own. UTF-8
   texts, constant data: valid for the life of the process, never released.
   A text with printf conversions has the same conversions, in the same
   order, in every language. Thread-safe. */
#ifndef ZZ_IDIOMA_TEXTOS_H
#define ZZ_IDIOMA_TEXTOS_H

namespace zuzive::detail {

// One entry per text; a new text is a new entry here and a row in the
// table of idioma_textos.cpp, in the same place.
enum class texto_propio : int {
  etiqueta_error_interno,
  etiqueta_error_guardado,
  etiqueta_aviso,
  etiqueta_aviso_interno,
  etiqueta_reintento,
  etiqueta_mensaje,
  etiqueta_salida,
  etiqueta_informe,
  codigo_salida,            // " (code %d)"
  reintentando_en,          // "\rRetrying in %u s... "
  base64_longitud,
  base64_no_valido,
  hexadecimal_impar,
  hexadecimal_no_valido,
  sin_memoria,              // "out of memory for %zu bytes"
  bloques_vivos_al_salir,   // "vezurev: ...: %lld\n"
  excepcion_frontera,       // "exception at the library's boundary: %s"
  excepcion_desconocida,
  no_abre_para_escribir,    // "could not open for writing" (then the name)
  no_escribe_en,            // "could not write to" (then the name)
  valor_no_cabe_32,         // "the value %llu does not fit in 32 bits"
  negativo_no_cabe_32,      // "the value %lld does not fit in 32 unsigned bits"
  valor_no_cabe_64,         // "the value %llu does not fit in 64 signed bits"
  cuantos
};

// The text in the current language slot.
const char *texto(texto_propio t);
// The text in the given slot (0..40; any other: English).
const char *texto_en_ranura(texto_propio t, int ranura);
// The text in the table's language column (0 English, 1 Spanish, ...), or
// null past the last column; for the table's own checks.
const char *texto_de_lengua(texto_propio t, int lengua);
int lenguas_de_textos();

}  // namespace zuzive::detail

#endif
