// Internal interface between the modules of the checked file layer: the
// open-file registry with the library mutex, and the disk diagnosis.
#ifndef ZZ_ZUZIVE_INTERNO_H
#define ZZ_ZUZIVE_INTERNO_H

#include <cstdio>

#include "zuzive_tipos.h"

struct vxmutex_t;

// ---- open-file registry (registro.cpp) ----------------------------------

// The library mutex "zuzive_mutex", made once (also under a race).
vxmutex_t *i_dame_mutex_libreria();
// The library mutex, entered by the calling thread.
vxmutex_t *i_entra_mutex_libreria();
// Leaves it and sets the caller's handle to null.
void i_sal_mutex_libreria(vxmutex_t **mutex);

// Enters a stream that an opening function opened. Takes the library mutex.
void i_registra_fichero(FILE *file, const char16_t *filename, const char16_t *modo, const char *modulo, int linea);
// Takes a stream out of the registry; bloquear = FALSO when the caller holds
// the library mutex. With `nombre`, the caller is given the name it was
// opened under (what i_nombre_fichero says of it, the caller's to release).
void i_quita_fichero(FILE *file, int16_t bloquear, char16_t **nombre = nullptr);
// The name a stream was opened under, "(fichero NULL)" or
// "(no abierto con zuzive)". Owned by the registry.
const char16_t *i_nombre_fichero(FILE *file, int16_t bloquear);
// True when the stream is in the registry (the library opened it).
bool i_fichero_registrado(FILE *file, int16_t bloquear);

// Walks the registry entries holding the library mutex (which the caller
// must already hold): the callback gets each entry's stream, its
// trappable-context mark and its thread id.
struct i_entrada_vista {
  FILE *file;
  uint32_t contexto_trapable;
  uint32_t thread_id;
};
// Copies the entries out, for a caller that holds the library mutex.
size_t i_copia_entradas(i_entrada_vista *destino, size_t capacidad);
// The number of trappable-read contexts open now (s_en_contexto_trapable),
// for a caller that holds the library mutex.
uint32_t i_contextos_trapables_abiertos();

// ---- disk diagnosis (disco.cpp) -------------------------------------------

// CIERTO when no disk problem was found (*mensaje_error_disco = null);
// FALSO with a new message (the caller releases it) on a full disk or a
// network resource. Reads errno as the failed operation left it.
int16_t i_diagnostica_disco(const char16_t *nomfich, char16_t **mensaje_error_disco);
// Returns only if no disk problem was found; else shows the message and ends
// the process with exit code 4.
void i_sale_si_error_disco(const char16_t *nomfich);
// Shows "%s %s" (message, blank, file name) and raises it as an internal error.
void i_avisa_error_fichero(const char16_t *mensaje, const char16_t *nomfich);

// ---- writing (escritura.cpp) -------------------------------------------------

// A call that empties the stream's buffer on its way (a seek, a rewind, a
// change of buffering) first flushes what is pending itself: glibc drops the
// buffer when that flush fails, and the call after it would hide the loss.
// Both answer true when nothing was pending or it reached the file.
// Reports a failed flush as the write failure it is: the fatal disk check
// (exit code 4), else message 53996 with the file name.
bool i_vacia_o_informa(FILE *stream);
// Reports nothing: the failure is kept for the stream, and its close reports
// it; errno is left as the flush left it.
bool i_vacia_o_recuerda(FILE *stream);
// Keeps a write failure of the stream (a quiet call's failed flush or short
// write) for its close to report; errno is left as error_c.
void i_recuerda_escritura_perdida(FILE *stream, int error_c);
// A failed flush of the stream, with errno as it left it: the disk check,
// then message 53996 with the name.
void i_informa_escritura_perdida(const char16_t *nombre, int error_c);
// True (with the flush's errno) when a write of the stream was lost without
// a report; the mark goes with the answer.
bool i_toma_escritura_perdida(FILE *stream, int *error_c);

// ---- reading (lectura.cpp) ---------------------------------------------------

// Forgets what lc_fgetws kept for the stream's next line (a closed stream's
// address may come back for another).
void i_olvida_lectura_pendiente(FILE *stream);

// ---- positioning (posicion.cpp) ---------------------------------------------

// zuzive_fseek_i64 with its checks and reports, answering the seek's result
// (0 on success; -1 for a null stream).
int i_fseek_i64(FILE *stream, int64_t offset, int origin);

// ---- closing and region locks (cierre.cpp) ----------------------------------

// Takes the stream out of the registry, flushes and closes it; a failed flush
// or close runs the fatal disk check, else is reported with the file name.
// bloquear = FALSO when the caller holds the library mutex.
void i_cierra_fichero(FILE *stream, int16_t bloquear);
// Locks (bloquear = CIERTO) or unlocks count bytes from offset/origin without
// waiting; 1 on success, 0 if not. The stream is left at the range's start.
int i_bloquea_zona(FILE *fichero, int64_t offset, int origin, int32_t nbytes, int16_t bloquear);

#endif
