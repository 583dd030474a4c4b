/* sha1: SHA-1 (FIPS 180) of a text and HMAC-SHA-1 (RFC 2104) of a message
   under a key. Messages and keys are zero-terminated 8-bit texts whose bytes
   before the terminator are used. Text results are 40 lower-case
   hexadecimal digits, new and owned by the caller, who releases them with
   zuzive_libera_texto. No state between calls; any thread may call them. */
#ifndef ZUZIVE_SHA1_H
#define ZUZIVE_SHA1_H

#include "zuzive_tipos.h"
#include "fichmem.h"

ZUZIVE_EXTERN_C_BEGIN

/* SHA-1 of msg. A null msg is reported as "(msg) != NULL" and gives null. */
ZUZIVE_API char *sha1_generar_sha1(const char *msg);

/* HMAC-SHA-1 of msg under key (message first). A key longer than 64 bytes
   is replaced by its SHA-1, as RFC 2104 says; the empty key is allowed. A
   null msg or key is reported ("(msg) != NULL", "(key) != NULL", each on
   its own) and gives null. */
ZUZIVE_API char *sha1_generar_hmacsha1(const char *msg, const char *key);

/* The same HMAC-SHA-1 as its 20 raw bytes (the hash words H0..H4, each
   big-endian): a new memory file of length 20, owned by the caller, who
   releases it with fichmem_destruye. Null after a reported null msg or key. */
ZUZIVE_API fichmem_t *sha1_generar_hmacsha1_raw(const char *msg, const char *key);

ZUZIVE_EXTERN_C_END

#endif
