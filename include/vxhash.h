/* vxhash: checksums, one-at-a-time hashes, SHA-256, HMAC-SHA-256 and the
   keyed security hash. The values of the checksums, of the one-at-a-time
   hashes and of the security hash are stored and exchanged by applications:
   each is fixed bit for bit and never changes between versions. */
#ifndef ZUZIVE_VXHASH_H
#define ZUZIVE_VXHASH_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* ---- Checksums and one-at-a-time hashes --------------------------------
   Pure functions of the bytes (each read as 0..255, in order); they keep
   nothing and may run on any number of threads at once. A byte count of 0
   returns the starting value without reading the buffer. */

/* Sum of the bytes modulo 2^32 (not the polynomial CRC-32). A null
   bitsArchivo is reported as "(bitsArchivo) != NULL" and gives 0. */
ZUZIVE_API uint32_t vxhash_calcula_crc32(const void *bitsArchivo, uint64_t longitud);

/* Position-weighted sum modulo 2^32: byte b at index i adds b * i, or i when
   b is 0 (so index 0 adds nothing). Not a polynomial CRC. A null
   bitsArchivo is reported and gives 0. */
ZUZIVE_API uint32_t vxhash_calcular_CRC(const void *bitsArchivo, uint64_t longitud);

/* Jenkins' one-at-a-time hash, 32-bit, starting from 0. A null bitsArchivo
   is reported and gives 0. */
ZUZIVE_API uint32_t vxhash_calcula_JenkinsOAAT32(const void *bitsArchivo, uint64_t longitud);

/* Murmur one-at-a-time hash, 32-bit, starting from 0x12345678. A null
   bitsArchivo is reported and gives 0x12345678. */
ZUZIVE_API uint32_t vxhash_calcula_murmurOAAT32(const void *bitsArchivo, uint64_t longitud);

/* Murmur one-at-a-time hash, 64-bit, starting from 0x0749E3E6989DF617. */
ZUZIVE_API uint64_t vxhash_calcula_murmurOAAT64(const void *bitsArchivo, uint64_t longitud);

/* Carries the 64-bit murmur hash h on over the bytes. It has no final
   mixing, so feeding a buffer in pieces (each call given the previous
   result) equals one call over the whole. The two 64-bit functions check
   nothing: bitsArchivo may be null only with a count of 0. */
ZUZIVE_API uint64_t vxhash_update_murmurOAAT64(uint64_t h, const void *bitsArchivo, uint64_t longitud);

/* ---- SHA-256 and HMAC-SHA-256 -------------------------------------------
   Digests come from the system's cryptography provider (libcrypto). A text
   result is the digest in lower-case hexadecimal, two digits per byte (64
   characters for SHA-256), new and owned by the caller, who releases it
   with zuzive_libera_texto. Empty input is not hashed: a null or empty text,
   a byte count of 0 or an empty message gives null, with no report. A
   failing provider gives null, with no report. Any thread may call these
   at any time; nothing is shared between calls. */

/* SHA-256 of the bytes of the text before its terminating zero. */
ZUZIVE_API char *vxhash_sha256(const char *texto);

/* SHA-256 of n bytes. */
ZUZIVE_API char *vxhash_sha256_buffer(const void *datos, uint32_t n);

/* HMAC-SHA-256 of the message's bytes under the key's lclave bytes (used as
   they are: zero bytes allowed, no terminator needed; a key of length 0 is
   the empty key). Key first, message last. */
ZUZIVE_API char *vxhash_sha256_hmac(const void *clave, uint32_t lclave, const char *mensaje);

/* The same digest as raw bytes: a new buffer released with zuzive_libera,
   its length (32) in *tamanyo; null with *tamanyo = 0 when there is no
   digest. A null tamanyo is reported as "(tamanyo) != NULL" and gives null. */
ZUZIVE_API uint8_t *vxhash_sha256_hmac_raw(const void *clave, uint32_t lclave, const char *mensaje,
                                           uint32_t *tamanyo);

/* The keyed security hash of a number and two texts, in hexadecimal (64
   characters). Only the first text's case is ignored: it is folded to
   lower case as UTF-8 with the library's wide case rules (Latin letters
   with accents, Greek and Cyrillic too, so "MUÑOZ" and "muñoz" give one
   result; ASCII folds A-Z to a-z as always). Null when either text is null
   or empty. */
ZUZIVE_API char *vxhash_calcula_hash_seguridad(int64_t numero, const char *texto1, const char *texto2);

ZUZIVE_EXTERN_C_END

#endif
