/* fichmem: memory files. A memory file is a file's contents held in memory:
   one non-empty block of bytes with its length, owned by the memory file.
   Made from bytes, strings, Base64 or hexadecimal text, files on disk or
   other memory files; read and written at byte positions; compared,
   searched between markers, saved and loaded.

   Conventions of every function here:
   - A failed argument or state check is reported through the diagnostics
     library (module "fichmem (ZUZIVE.DLL)", the condition text as written)
     and the call returns without effect: creators give null, readers 0 or
     FALSO. No memory file of length 0 is ever made, no byte outside the
     contents is read or written, no null pointer is followed.
   - Whoever gets a memory file, buffer or text from a creator owns it:
     memory files are released with fichmem_destruye, buffers with
     zuzive_libera, texts with zuzive_libera_texto (zuzive_memoria.h).
   - Positions are unsigned 32-bit byte offsets (the first 4 GiB can be
     addressed); run sizes are 64-bit. Values lie little-endian, unaligned.
   - No lock and no shared state: distinct memory files may be used on
     different threads at once; one memory file shared between threads
     needs the caller's own locking (reading and comparing only read). */
#ifndef ZUZIVE_FICHMEM_H
#define ZUZIVE_FICHMEM_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* The memory file record. The fields may be read; change them only through
   the functions below. */
typedef struct fichmem_t {
  uint8_t *bitsArchivo; /* first content byte; never null */
  uint64_t longitud;    /* number of content bytes; never 0 */
  void *mapeo;          /* null for an owned buffer; set when bitsArchivo is a
                           read-only mapped view of a file (fichmem_crea_virual_de_fichero) */
} fichmem_t;

/* ---- Creation and destruction ---------------------------------------------
   Buffer shapes: the copying creators hold exactly longitud bytes;
   fichmem_crea_desde_cadena keeps the string's terminating 0 after the
   contents; memory files read from disk and assembled ones have one 0 byte
   after the contents; hand-overs and decoded texts hold what was given. */

/* A copy of longitud bytes (longitud > 0, bytes not null). */
ZUZIVE_API fichmem_t *fichmem_crea(const void *bytes, uint64_t longitud);
ZUZIVE_API fichmem_t *fichmem_crea32(const void *bytes, uint32_t longitud);
/* A copy of the string's bytes, terminator excluded; an empty string is
   refused ("num_bytes > 0"). */
ZUZIVE_API fichmem_t *fichmem_crea_de_cadena(const char *cadena);
/* Takes the string in *cadena over (it must be a tracked block, e.g. from
   a zuzive function or the string library); longitud is its length and
   *cadena is left null. On a failed check nothing is taken over and the
   variable keeps its string. */
ZUZIVE_API fichmem_t *fichmem_crea_desde_cadena(char **cadena);
/* The bytes that the Base64 (RFC 4648, padded) or lower/upper-case
   hexadecimal text decodes to. Text that is not valid is reported and gives
   null; text that decodes to nothing is refused ("longitud > 0"). */
ZUZIVE_API fichmem_t *fichmem_crea_desde_cadena_base64(const char *texto);
ZUZIVE_API fichmem_t *fichmem_crea_desde_cadena_hexadecimal(const char *texto);
/* Takes the tracked buffer in *bitsArchivo over, without copying; it must
   hold at least longitud bytes. *bitsArchivo is left null. On a failed
   check nothing is taken over and the variable keeps its buffer. */
ZUZIVE_API fichmem_t *fichmem_crea_original(uint8_t **bitsArchivo, uint64_t longitud);
ZUZIVE_API fichmem_t *fichmem_crea_original32(uint8_t **bitsArchivo, uint32_t longitud);
/* A copy in an owned buffer (mapeo null), also of a mapped memory file. */
ZUZIVE_API fichmem_t *fichmem_copia(const fichmem_t *fichmem);
/* A new buffer of exactly longitud bytes holding the contents. */
ZUZIVE_API uint8_t *fichmem_copia_contenido(const fichmem_t *fichmem);
/* A new buffer of longitud + 1 bytes: the contents (zero bytes included)
   and a 0 byte. */
ZUZIVE_API char *fichmem_copia_contenido_como_cadena(const fichmem_t *fichmem);
/* Releases the memory file in *fichmem with its bytes (unmapping a mapped
   view and dropping its hold on the file) and leaves *fichmem null. */
ZUZIVE_API void fichmem_destruye(fichmem_t **fichmem);

/* ---- Positioned access ------------------------------------------------------
   A run must lie inside the contents: posicion + size <= longitud (a run
   ending exactly at longitud is accepted), size > 0, buffer not null. The
   _u forms count size in 16-bit characters, posicion still in bytes. A
   mapped memory file is read-only: writes into it are refused with the
   report "fichmem->mapeo == NULL". */
ZUZIVE_API void fichmem_escribe_buffer(fichmem_t *fichmem, uint32_t posicion, const void *buffer, uint64_t size);
ZUZIVE_API void fichmem_escribe_buffer_u(fichmem_t *fichmem, uint32_t posicion, const char16_t *buffer,
                                         uint64_t size);
/* Writes the value's 4 bytes, little-endian, at any byte position. */
ZUZIVE_API void fichmem_escribe_ulong_en_posicion(fichmem_t *fichmem, uint32_t posicion, uint32_t valor);
ZUZIVE_API void fichmem_lee_buffer(const fichmem_t *fichmem, uint32_t posicion, void *buffer, uint64_t size);
ZUZIVE_API void fichmem_lee_buffer_u(const fichmem_t *fichmem, uint32_t posicion, char16_t *buffer, uint64_t size);
/* The little-endian value at posicion; 0 after a failed check. */
ZUZIVE_API uint32_t fichmem_lee_ulong_en_posicion(const fichmem_t *fichmem, uint32_t posicion);
ZUZIVE_API uint16_t fichmem_lee_ushort_en_posicion(const fichmem_t *fichmem, uint32_t posicion);

/* ---- Comparison, checksum and text forms ---------------------------------- */

/* CIERTO when both have the same length and the same bytes. */
ZUZIVE_API int16_t fichmem_sonIguales(const fichmem_t *fichmem1, const fichmem_t *fichmem2);
/* The byte sum of the contents (vxhash_calcula_crc32). */
ZUZIVE_API uint32_t fichmem_calcula_crc32(const fichmem_t *fichmem);
/* New Base64 (padded, no line breaks) or lower-case hexadecimal text of the
   contents; for memory files shorter than 4 GiB (a longer one is refused
   with the report "fichmem->longitud <= 0xFFFFFFFF" and gives null). */
ZUZIVE_API char *fichmem_convierte_a_cadena_base64(const fichmem_t *fichmem);
ZUZIVE_API char *fichmem_convierte_a_cadena_hexadecimal(const fichmem_t *fichmem);

/* ---- Loading and saving -------------------------------------------------------
   Every opening takes part in the library's sharing rule: a file that a
   mapped memory file holds cannot be written through the library until the
   memory file is destroyed.

   Through the library's checked streams (zuzive.h): the opening retries
   until the file opens (showing prompts; so a file held by a mapped view is
   waited for), failures are shown and raised by the stream layer, a full
   disk ends the process with exit code 4. Nothing to test on return. */

/* The file (created, or emptied) holds exactly the memory file's bytes. */
ZUZIVE_API void fichmem_graba(const char *nombreFichero, const fichmem_t *fichmem);
/* The file holds the bytes of fichmem, then of each of fichmem2, fichmem3,
   fichmem4 that is given, with nothing between. The optional ones may be
   null only from the end: a gap is reported ("(fichmem2) != NULL",
   "(fichmem3) != NULL") and the given ones are written in order all the
   same. A fichmem that fails its check leaves the file untouched. */
ZUZIVE_API void fichmem_graba_varios(const char16_t *nombreFichero, const fichmem_t *fichmem,
                                     const fichmem_t *fichmem2, const fichmem_t *fichmem3,
                                     const fichmem_t *fichmem4);
/* The whole file in a new memory file (owned buffer with a 0 byte after the
   contents). An empty file is reported ("longitud > 0", with the name) and
   gives null; so does a missing one (after the size query's own report). A
   file of 4 GiB or more is reported by the size query and gives null. A
   directory is reported ("(atributos.dwFileAttributes &
   FILE_ATTRIBUTE_DIRECTORY) == 0", with the name) and gives null at once. */
ZUZIVE_API fichmem_t *fichmem_lee_unicode(const char16_t *nombreFichero);
/* The same with an 8-bit name (converted to the wide name). */
ZUZIVE_API fichmem_t *fichmem_lee(const char *nombreFichero);

/* Through the Unicode library's file operations: one attempt. The _seguro
   forms and fichmem_crea_virual_de_fichero report nothing of their own and
   answer FALSO or null on failure. Their writes take 32-bit counts: a
   memory file of 4 GiB or more is refused with the report
   "fichmem->longitud <= 0xFFFFFFFF" (and FALSO). */

/* Writes the memory file into a new (or emptied) file; failures after the
   opening are reported by the writer. */
ZUZIVE_API void fichmem_graba_unicode(const char16_t *nombreFichero, const fichmem_t *fichmem);
/* CIERTO when the file was created (or emptied) and all bytes written. */
ZUZIVE_API int16_t fichmem_graba_unicode_seguro(const char16_t *nombreFichero, const fichmem_t *fichmem);
/* CIERTO when all bytes were appended to the end of the file (made if
   missing; its directory must exist). */
ZUZIVE_API int16_t fichmem_append_unicode_seguro(const char16_t *nombreFichero, const fichmem_t *fichmem);
/* The whole file in a new memory file (owned buffer with a 0 byte after the
   contents), or null when it cannot be opened or read, is empty, or is
   4 GiB or larger. A short read is reported ("leidos == longitud"). */
ZUZIVE_API fichmem_t *fichmem_lee_unicode_seguro(const char16_t *nombreFichero);
/* A read-only mapped view of the whole file, or null (missing or empty
   file, no mapping). Nothing is read at creation. While the memory file
   lives it holds the file against writers that go through this library
   (they are refused as on a sharing violation), so the view cannot shrink
   under its reader; writes from outside the library are not prevented. */
ZUZIVE_API fichmem_t *fichmem_crea_virual_de_fichero(const char16_t *nombreFichero);

/* ---- Assembly, release at exit, field lookup ------------------------------ */

/* A supplier of a constant piece: returns a memory file that it keeps
   (never null); the assembler only reads it. */
typedef const fichmem_t *(*fncptr_dame_contenido_const)(void);

/* fichmem_genera_contenidoN(fichmem, f1, ..., fN): *fichmem must be null;
   calls f1..fN once each, in order, before anything is copied, then puts
   into *fichmem a new memory file holding the pieces one after another
   (one allocation, a 0 byte after the last). A null callback or piece is
   reported and leaves *fichmem null. Members: N = 2..18, 24, 35, 39, 53. */
#define FICHMEM_GENERA_MIEMBROS(X) \
  X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(24) X(35) X(39) X(53)

/* Parameter lists f1..fN, built by repetition. */
#define FICHMEM_I_P(i) fncptr_dame_contenido_const f##i
#define FICHMEM_I_R1(m) m(1)
#define FICHMEM_I_R2(m) FICHMEM_I_R1(m), m(2)
#define FICHMEM_I_R3(m) FICHMEM_I_R2(m), m(3)
#define FICHMEM_I_R4(m) FICHMEM_I_R3(m), m(4)
#define FICHMEM_I_R5(m) FICHMEM_I_R4(m), m(5)
#define FICHMEM_I_R6(m) FICHMEM_I_R5(m), m(6)
#define FICHMEM_I_R7(m) FICHMEM_I_R6(m), m(7)
#define FICHMEM_I_R8(m) FICHMEM_I_R7(m), m(8)
#define FICHMEM_I_R9(m) FICHMEM_I_R8(m), m(9)
#define FICHMEM_I_R10(m) FICHMEM_I_R9(m), m(10)
#define FICHMEM_I_R11(m) FICHMEM_I_R10(m), m(11)
#define FICHMEM_I_R12(m) FICHMEM_I_R11(m), m(12)
#define FICHMEM_I_R13(m) FICHMEM_I_R12(m), m(13)
#define FICHMEM_I_R14(m) FICHMEM_I_R13(m), m(14)
#define FICHMEM_I_R15(m) FICHMEM_I_R14(m), m(15)
#define FICHMEM_I_R16(m) FICHMEM_I_R15(m), m(16)
#define FICHMEM_I_R17(m) FICHMEM_I_R16(m), m(17)
#define FICHMEM_I_R18(m) FICHMEM_I_R17(m), m(18)
#define FICHMEM_I_R19(m) FICHMEM_I_R18(m), m(19)
#define FICHMEM_I_R20(m) FICHMEM_I_R19(m), m(20)
#define FICHMEM_I_R21(m) FICHMEM_I_R20(m), m(21)
#define FICHMEM_I_R22(m) FICHMEM_I_R21(m), m(22)
#define FICHMEM_I_R23(m) FICHMEM_I_R22(m), m(23)
#define FICHMEM_I_R24(m) FICHMEM_I_R23(m), m(24)
#define FICHMEM_I_R25(m) FICHMEM_I_R24(m), m(25)
#define FICHMEM_I_R26(m) FICHMEM_I_R25(m), m(26)
#define FICHMEM_I_R27(m) FICHMEM_I_R26(m), m(27)
#define FICHMEM_I_R28(m) FICHMEM_I_R27(m), m(28)
#define FICHMEM_I_R29(m) FICHMEM_I_R28(m), m(29)
#define FICHMEM_I_R30(m) FICHMEM_I_R29(m), m(30)
#define FICHMEM_I_R31(m) FICHMEM_I_R30(m), m(31)
#define FICHMEM_I_R32(m) FICHMEM_I_R31(m), m(32)
#define FICHMEM_I_R33(m) FICHMEM_I_R32(m), m(33)
#define FICHMEM_I_R34(m) FICHMEM_I_R33(m), m(34)
#define FICHMEM_I_R35(m) FICHMEM_I_R34(m), m(35)
#define FICHMEM_I_R36(m) FICHMEM_I_R35(m), m(36)
#define FICHMEM_I_R37(m) FICHMEM_I_R36(m), m(37)
#define FICHMEM_I_R38(m) FICHMEM_I_R37(m), m(38)
#define FICHMEM_I_R39(m) FICHMEM_I_R38(m), m(39)
#define FICHMEM_I_R40(m) FICHMEM_I_R39(m), m(40)
#define FICHMEM_I_R41(m) FICHMEM_I_R40(m), m(41)
#define FICHMEM_I_R42(m) FICHMEM_I_R41(m), m(42)
#define FICHMEM_I_R43(m) FICHMEM_I_R42(m), m(43)
#define FICHMEM_I_R44(m) FICHMEM_I_R43(m), m(44)
#define FICHMEM_I_R45(m) FICHMEM_I_R44(m), m(45)
#define FICHMEM_I_R46(m) FICHMEM_I_R45(m), m(46)
#define FICHMEM_I_R47(m) FICHMEM_I_R46(m), m(47)
#define FICHMEM_I_R48(m) FICHMEM_I_R47(m), m(48)
#define FICHMEM_I_R49(m) FICHMEM_I_R48(m), m(49)
#define FICHMEM_I_R50(m) FICHMEM_I_R49(m), m(50)
#define FICHMEM_I_R51(m) FICHMEM_I_R50(m), m(51)
#define FICHMEM_I_R52(m) FICHMEM_I_R51(m), m(52)
#define FICHMEM_I_R53(m) FICHMEM_I_R52(m), m(53)

#define FICHMEM_I_DECLARA(n) ZUZIVE_API void fichmem_genera_contenido##n(fichmem_t **fichmem, FICHMEM_I_R##n(FICHMEM_I_P));
FICHMEM_GENERA_MIEMBROS(FICHMEM_I_DECLARA)
#undef FICHMEM_I_DECLARA

/* Has the memory file that *fichmem holds when the exit callbacks run
   destroyed then (the variable left null); a null variable by then is left
   alone. The variable must live until process exit. */
ZUZIVE_API void fichmem_registra_atexit_contenido(fichmem_t **fichmem);

/* Field lookup between two markers, each of which must occur exactly once
   (overlapping occurrences count). Positions are byte offsets; the out-
   values are written whatever the answer but mean something only with
   CIERTO. A memory file of 4 GiB or more answers FALSO.

   _variable: markers as bytes with their sizes; CIERTO when both occur
   once and at least one byte lies between them; *pos_valor is the first
   byte after the start marker, *tam_valor the field's size in bytes.
   A marker of size 0 is reported ("tam_masc > 0") with its text: up to
   its terminator or its first 256 bytes (then "..."), whichever comes
   first, so that many bytes may be read from it; the answer is FALSO. */
ZUZIVE_API int16_t fichmem_dame_posicion_buffer_variable(const fichmem_t *fichmem, const void *mascara_inicio,
                                                         uint64_t tam_mascara_inicio, const void *mascara_fin,
                                                         uint64_t tam_mascara_fin, uint32_t *pos_valor,
                                                         uint64_t *tam_valor);
/* _constante_u: markers as zero-terminated wide strings (their 16-bit
   characters as little-endian bytes, found at any byte offset); CIERTO
   when both occur once and the end marker begins exactly tam_valor
   characters after the start marker ends. *pos_valor is the first byte
   after the start marker. */
ZUZIVE_API int16_t fichmem_dame_posicion_buffer_constante_u(const fichmem_t *fichmem, const char16_t *mascara_inicio,
                                                            const char16_t *mascara_fin, uint64_t tam_valor,
                                                            uint32_t *pos_valor);

ZUZIVE_EXTERN_C_END

#endif
