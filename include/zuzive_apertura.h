/* zuzive: opening files.

   Every member opens a C stream and enters it in the open-file registry
   under the calling module's name and line; the stream is closed with the
   library's closing functions, which take it out again. Names and modes are
   wide (UTF-16) in the _u forms and in f_lc_fopen_seguro, 8-bit (UTF-8) in
   the others; the mode is a C fopen mode ("rb", "wb", "a+t", ...).

   Sharing: 16 means that while the stream is open no other open through
   this library may read or write the file, 32 that others may read but not
   write it; the members that use a sharing mode say so. The rule holds
   between threads and between processes, but not against programs that
   open the file by other means.

   When the check against other processes cannot be made (the process has
   no descriptor left, the user's private directory cannot be used or has
   no room, a file that is not the library's sits under the name it keeps
   for the file), an open that writes or uses sharing mode 16 or 32 fails
   with the cause as its last error (5 for a directory or entry that is not
   the user's own), and the first such case of a process is reported; an
   open that only reads, with no sharing restriction, is still granted (it
   takes nothing from anybody, and another user who squats the directory
   name must not be able to deny every read). The rule within the process
   holds as ever.

   fork: a child inherits its parent's streams but not their sharing. The
   parent's restriction lasts while the parent holds the stream, and is
   given up by its close (lc_fclose) even while the child still has the
   stream open. If the parent is killed, its restriction stays until the
   forked children that inherited its descriptors have exited too.

   Directory step: every member but f_lc_fopen_seguro, given a mode with a
   'w', first makes sure that the file's directory (the name up to its last
   '/') exists: it asks up to 8 times, 500 ms apart (giving a slow network
   drive time to appear), then creates the missing directories.

   FIFOs: an open never waits for the other end. A FIFO opened for reading
   before any writer has it open reads end of file at once; one opened for
   writing with no reader fails. A stream opened for writing on anything but
   a regular file has no buffer: each write goes to the system at once.

   Threads: any thread; the members hold no lock of their own between
   attempts. Blocking: the members that retry sleep on the calling thread. */
#ifndef ZUZIVE_APERTURA_H
#define ZUZIVE_APERTURA_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Opens without a sharing restriction and never gives up: after a first
   failure it waits 500 ms and tries again silently, then shows each failure
   as a retry prompt that starts again by itself after 10 seconds for the
   first nine prompts, 20 for the next ten, 30 for the next ten, and so on.
   The failure text is the open-failure message with the system's reason,
   or the full-disk or network-resource message. In an unattended run
   (environment variable "REDAZOZI" set and "PARARTEST" not) the first
   999 retries follow each other without pause or message; from the
   thousandth on each failure is a warning and the next attempt follows one
   second later, for as long as it takes, so that a file freed later is
   still opened. Returns an open stream, except for what can never open:
   a null name or mode ("(nombre) != NULL", "(modo) != NULL"), an empty
   name ("widestr_longitud(nombre) > 0"), a mode that is not r, w or a with
   the modifiers of the opener ("", "q", "rbx": the open-failure warning)
   and a directory (the open-failure warning after the first attempt). Each
   is reported once and null is returned at once, without a retry. A user
   who stops at a prompt ends the program through the diagnostics
   library. */
ZUZIVE_API FILE *f_lc_fopen_u(const char16_t *nombre, const char16_t *modo, const char *modulo, int linea);
ZUZIVE_API FILE *f_lc_fopen(const char *nombre, const char *modo, const char *modulo, int linea);

/* Opens with sharing mode 16 (this process alone), waiting for as long as
   it takes: after each failure it writes "\rEsperando a que este libre
   NAME...N " to standard output (N = 1, 2, 3 ...) and tries again 1 to 2
   seconds later. Returns only with an open stream; a null name or mode is
   reported and gives null. */
ZUZIVE_API FILE *f_lc_fopen_en_varios_intentos_u(const char16_t *nombre, const char16_t *modo, const char *modulo,
                                                 int linea);
ZUZIVE_API FILE *f_lc_fopen_en_varios_intentos(const char *nombre, const char *modo, const char *modulo, int linea);

/* One attempt, with sharing mode 16 when exclusivo is CIERTO and 32
   (others may still read) when it is FALSO. Stores CIERTO or FALSO at
   *resultado and returns the stream or null; reports nothing but a null
   argument ("(resultado) != NULL": it then goes on without storing). */
ZUZIVE_API FILE *f_lc_fopen_modo_escritura_u(const char16_t *nombre, const char16_t *modo, int16_t exclusivo,
                                             int16_t *resultado, const char *modulo, int linea);
ZUZIVE_API FILE *f_lc_fopen_modo_escritura(const char *nombre, const char *modo, int16_t exclusivo,
                                           int16_t *resultado, const char *modulo, int linea);

/* One attempt with sharing mode 16; the stream or null, without a report. */
ZUZIVE_API FILE *f_lc_fopen_un_solo_intento_u(const char16_t *nombre, const char16_t *modo, const char *modulo,
                                              int linea);

/* No directory step and no sharing restriction: up to 3 attempts, 300 ms
   apart; the stream, or null after the third failure, without a report. */
ZUZIVE_API FILE *f_lc_fopen_seguro(const char16_t *nombre, const char16_t *modo, const char *modulo, int linea);

/* Keeps the directory step from warning before it creates a directory (it
   does not warn by default), and lets the retry prompts of f_lc_fopen_u no
   longer offer to cancel. */
ZUZIVE_API void zuzive_no_avisar_creacion_directorio(void);

ZUZIVE_EXTERN_C_END

#endif
