// The opening family's own steps, for the module and its tests.
#ifndef ZZ_ZUZIVE_APERTURA_INTERNO_H
#define ZZ_ZUZIVE_APERTURA_INTERNO_H

#include <cstdio>

#include "zuzive_tipos.h"

// With a 'w' in the mode: makes sure the file's directory exists, asking up
// to 8 times 500 ms apart before it creates it. Reports nothing.
void i_crea_directorio_si_falta(const char16_t *nombre, const char16_t *modo);
// An open stream is entered in the registry; a failed open (null stream) is
// diagnosed and its text shown as a warning (silencioso FALSO), as a retry
// prompt of `segundos` (silencioso and preguntar CIERTO) or not at all.
void i_resultado_apertura(FILE *f, const char16_t *nombre, const char16_t *modo, const char *modulo, int linea,
                          int16_t silencioso, int16_t preguntar, uint32_t segundos);
// A new text "message, system text of the calling thread's last error".
char16_t *i_texto_ultimo_error(const char16_t *mensaje);

namespace zuzive::detail {
// Turns on (or off) the warning, message 53998, that the directory step
// gives before it creates a directory. Off at start;
// zuzive_no_avisar_creacion_directorio turns it off.
void pon_aviso_creacion_directorio(bool avisar);
}  // namespace zuzive::detail

#endif
