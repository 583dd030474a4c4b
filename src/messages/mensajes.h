/* The library's message catalogue: thirteen messages, 53986 to 53998, each
   in 41 language slots. Internal to the library (not exported): the file
   functions pass a filling function to the vazavere lookups when they
   report. */
#ifndef ZZ_MENSAJES_H
#define ZZ_MENSAJES_H

#include "vazavere.h"

ZUZIVE_EXTERN_C_BEGIN

/* Each writes every field of *m (file name, line, tag length 7, the 41 text
   pointers and the closing null); allocates nothing and always writes the
   same values. A null m is reported as an internal error. Any thread. */
void msg_53986(msglocal_t *m); /* network resource: %s path */
void msg_53987(msglocal_t *m); /* disk full: %c drive letter or blank */
void msg_53988(msglocal_t *m); /* open failed: %s name, %s mode, %s module, %d line */
void msg_53989(msglocal_t *m); /* seek failed: %d offset, %d origin, %s name */
void msg_53990(msglocal_t *m); /* read into NULL: %d count, %d size, %s name, %s module, %d line */
void msg_53991(msglocal_t *m); /* short read: %d count, %d size, %s name, %d read, %s module, %d line */
void msg_53992(msglocal_t *m); /* write from NULL: %d count, %d size, %s name, %s module, %d line */
void msg_53993(msglocal_t *m); /* short write: %d count, %d size, %s name, %s module, %d line */
void msg_53994(msglocal_t *m); /* close failed (followed by the name) */
void msg_53995(msglocal_t *m); /* read error (followed by the name); "ficheros.msg" */
void msg_53996(msglocal_t *m); /* write error (followed by the name) */
void msg_53997(msglocal_t *m); /* position error (followed by the name) */
void msg_53998(msglocal_t *m); /* directory about to be created: %s */

ZUZIVE_EXTERN_C_END

#ifdef __cplusplus
#include <array>
namespace zuzive::detail {
struct mensaje_catalogo {
  int32_t id;
  msglocal_rellena_t rellena;
};
/* Every message of the catalogue, in id order. */
extern const std::array<mensaje_catalogo, 13> k_catalogo;
}  // namespace zuzive::detail
#endif

#endif
