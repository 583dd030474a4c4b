/* vxlongpath: the long-path library. Wide-character file access for names
   of any length: streams opened with sharing modes, file attributes and the
   short form of a path. A wide name reaches the system as its UTF-8 form
   (lossless, see unicode.h), unchanged otherwise. Nothing here reports:
   every failure leaves errno and the calling thread's last error
   (GetLastError, base_windows.h) for the caller. All calls are thread-safe. */
#ifndef VXLONGPATH_H
#define VXLONGPATH_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Sharing modes of vxlongpath_wfsopen: others may neither read nor write
   the file while it is open (16), or may read but not write it (32). Any
   other value (0 among them) denies nothing. */
#define VXLONGPATH_SH_DENYRW 0x10
#define VXLONGPATH_SH_DENYWR 0x20

/* The C runtime's _wfopen: vxlongpath_wfsopen denying nothing. */
FILE *vxlongpath_wfopen(const char16_t *nombre, const char16_t *modo);

/* The C runtime's _wfsopen. The stream or null. The sharing rule is kept
   among every open made through this library, in this process and in
   others (not against programs that open the file by other means): an open
   succeeds only if its access (reading for r and +, writing for w, a and +)
   is allowed by every open already made, and every open already made has
   access that its sharing mode allows. A refused open gives last error 32
   (errno EACCES) and leaves the file as it was ("w" truncates only once the
   open is granted, and only regular files). Modes: r, w, a, each with an
   optional '+', and the modifiers b t x c n N S R T; another mode gives
   last error 87 (errno EINVAL), as does a null name or mode. A directory is
   refused (errno EISDIR). The stream's descriptor is close-on-exec. Close
   it with vxstdc_fclose (lc_fclose for a registered stream), which ends its
   sharing; a plain fclose leaves its sharing in force until the descriptor
   number is given out again to an open of this library. Advisory locks
   taken on the file by other means (fcntl, lockf, flock) play no part:
   sharing is kept apart from the file, in the user's private directory.
   When that cannot be used, an open that writes or denies anything is
   refused and a read-only one granted on this process's opens alone; the
   first such open of the process reports it (informa_aviso_comparticion). */
FILE *vxlongpath_wfsopen(const char16_t *nombre, const char16_t *modo, int modo_comparticion);

/* The attribute record of vxlongpath_GetFileAttributesExW. Times are in
   100-nanosecond units since 1601-01-01 (UTC). */
#define VXLONGPATH_ATRIBUTO_SOLO_LECTURA 0x01u
#define VXLONGPATH_ATRIBUTO_DIRECTORIO 0x10u
#define VXLONGPATH_ATRIBUTO_NORMAL 0x80u
typedef struct vxlongpath_atributos_t {
  uint32_t dwFileAttributes;
  uint64_t ftCreationTime; /* the last status change: Linux keeps no birth time for every file system */
  uint64_t ftLastAccessTime;
  uint64_t ftLastWriteTime;
  uint32_t nFileSizeHigh; /* the size's high and low 32-bit halves */
  uint32_t nFileSizeLow;
} vxlongpath_atributos_t;
/* The standard information level, the only one there is. */
#define VXLONGPATH_GetFileExInfoStandard 0

/* Attributes of the named file or directory (links followed). Non-zero on
   success, with *datos written; 0 on failure with the last error set (2 for
   a missing file, 3 when a directory on the way is missing, 87 for a null
   name or record or another level); *datos is then left as it was. */
int vxlongpath_GetFileAttributesExW(const char16_t *nombre, int nivel, vxlongpath_atributos_t *datos);

/* The short form of a path, as the system's GetShortPathNameW: Linux names
   have no short forms, so the short form of an existing path is the path
   itself. Returns its length (without the terminator) when it fits in the
   buffer of tam wide characters (buffer may be the path itself), else the
   size needed with the terminator, writing nothing; 0 on failure (a missing
   path, a null path; last error set). */
uint32_t vxlongpath_GetShortPathNameW(const char16_t *ruta, char16_t *buffer, uint32_t tam);

ZUZIVE_EXTERN_C_END

#ifdef __cplusplus
#include "ficheros.h"

namespace zuzive::detail {
/* The report of an open that could not be checked against other processes
   (the platform gives it once in the process, to the open that met it
   first): an internal error "comprobacion entre procesos" of module
   "plataforma" naming the file's sharing object and the cause. Nothing
   when a.hay is false. Keeps errno and the last error. */
void informa_aviso_comparticion(const zuzive::plataforma::aviso_comparticion &a);
}  // namespace zuzive::detail
#endif

#endif
