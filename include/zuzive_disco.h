/* zuzive: free space of disks.

   This system has no drive letters: a drive number names no drive of its
   own, and every drive number (0 for the current drive, 1 for A, 3 for C,
   ...) is answered for the file system that holds the current directory.
   A path is answered for the file system that holds it, or, when it does
   not exist (yet), for that of its nearest existing directory: the place a
   file of that name would be made. None of these functions reports a
   failure: they answer it. Any thread; no state. */
#ifndef ZUZIVE_DISCO_H
#define ZUZIVE_DISCO_H

#include "zuzive_tipos.h"

ZUZIVE_EXTERN_C_BEGIN

/* Bytes the calling user may still write on the drive; 0 when they cannot
   be determined. */
ZUZIVE_API double lc_disco_libre(uint16_t unidad);

/* The drive's geometry in the order of the C runtime's disk-free record:
   total clusters, clusters free for the calling user, sectors per cluster,
   bytes per sector (a cluster is the file system's fragment size, a sector
   512 bytes when that divides it). Counts above 2^32 - 1 are given as
   2^32 - 1. Returns 1 with the four values written, 0 on failure with
   nothing written (also for a null address, which is reported). */
ZUZIVE_API int lc_getdiskfree(uint16_t unidad, uint32_t *clusters_totales, uint32_t *clusters_libres,
                              uint32_t *sectores_por_cluster, uint32_t *bytes_por_sector);

/* Bytes free for the calling user, total bytes and total free bytes of the
   file system holding the path (null: the current directory). CIERTO with
   the three written; FALSO with nothing written and the last error set
   (a null address is reported). The bytes free for the user may be fewer
   than the total free bytes (blocks kept for the administrator, quotas). */
ZUZIVE_API int16_t lc_getdiskfreefrompath_Ex(const char *ruta, double *libres_usuario, double *total_bytes,
                                             double *libres_total);
ZUZIVE_API int16_t lc_getdiskfreefrompath_Ex_u(const char16_t *ruta, double *libres_usuario, double *total_bytes,
                                               double *libres_total);

ZUZIVE_EXTERN_C_END

#endif
