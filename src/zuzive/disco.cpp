// The disk diagnosis that tells a full disk or a network resource from other
// file failures, the fatal disk check and the shared "message file-name"
// report of the file functions, and the free-space queries under them.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <cerrno>
#include <limits>
#include <string>

#include "comun/marco.h"
#include "ficheros.h"
#include "messages/mensajes.h"
#include "plataforma.h"
#include "base_windows.h"
#include "zuzive/interno.h"
#include "zuzive_disco.h"

namespace pl = zuzive::plataforma;

namespace {

// Bytes the calling user may still write where the named file lives (the
// file system of its nearest existing directory), and its size; false when
// the query failed (a name that leads nowhere any more: a link loop, a
// directory gone), which says nothing of the space.
bool i_libres_para(const char16_t *nomfich, double *libres, double *total) {
  double libres_total = 0;
  *libres = 0;
  *total = -1;
  return lc_getdiskfreefrompath_Ex_u(nomfich, libres, total, &libres_total) == CIERTO;
}

uint32_t i_recorta32(uint64_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

}  // namespace

namespace {

// A name in the "\\server\share" form names a network resource, save a
// drive's path written in the long or device form ("\\?\Q:\f",
// "\\.\Q:\f"): that is on the drive, and a full disk there is a full disk.
// "\\?\UNC\server\share" stays a share.
bool i_es_de_red(const char16_t *n) {
  if (n[0] != u'\\' || n[1] != u'\\') return false;
  const bool prefijo = (n[2] == u'?' || n[2] == u'.') && n[3] == u'\\';
  const char16_t l = prefijo ? static_cast<char16_t>(n[4] | 0x20) : 0;
  return !(prefijo && l >= u'a' && l <= u'z' && n[5] == u':');
}

int16_t i_diagnostica(const char16_t *nomfich, char16_t **mensaje_error_disco, int error_c) {
  bool hay_nombre = ZZ_NO_NULO(nomfich);
  bool hay_salida = ZZ_NO_NULO(mensaje_error_disco);
  if (hay_nombre) ZZ_COMPRUEBA(widestr_longitud(nomfich) > 0);
  if (hay_salida) *mensaje_error_disco = nullptr;
  if (!hay_nombre || !hay_salida) return CIERTO;

  // The registry's placeholders, "(fichero NULL)" and "(no abierto con zuzive)".
  if (nomfich[0] == u'(') return CIERTO;

  if (i_es_de_red(nomfich)) {
    *mensaje_error_disco = copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53986), nomfich);
    return FALSO;
  }

  // The letter shown is that of the drive that holds the file (a blank
  // where names have no drive letters). The free space asked is that of
  // the file system that holds the file itself.
  double total = -1, libres = 0;
  const bool sabido = i_libres_para(nomfich, &libres, &total);
  // A file system with no blocks at all (/proc, /sys) holds no data that
  // could fill it: its 0 free bytes say nothing of a failure there.
  const bool sin_bloques = total == 0;
  // A quota that is used up is this system's "no space left for the user".
  if ((sabido && libres == 0 && !sin_bloques) || pl::codigo_de_errno(error_c) == ERROR_DISK_FULL) {
    *mensaje_error_disco = copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53987),
                                                      static_cast<int>(pl::letra_de_unidad(nomfich)));
    return FALSO;
  }
  return CIERTO;
}

}  // namespace

int16_t i_diagnostica_disco(const char16_t *nomfich, char16_t **mensaje_error_disco) {
  // errno as the failed operation left it, read before anything can move it;
  // both it and the last error are given back as they were, for the
  // caller's own report.
  const int error_c = errno;
  const uint32_t ultimo = GetLastError();
  int16_t r = i_diagnostica(nomfich, mensaje_error_disco, error_c);
  SetLastError(ultimo);
  errno = error_c;
  return r;
}

void i_sale_si_error_disco(const char16_t *nomfich) {
  auto mensaje = ZZ_ANCHO_PROPIO(nullptr);
  if (i_diagnostica_disco(nomfich, mensaje.direccion()) == CIERTO) return;
  vxaviso_aviso_interno_como_error_u(mensaje);
  mensaje.libera();  // the exit does not come back
  exit_error(4);
}

void i_avisa_error_fichero(const char16_t *mensaje, const char16_t *nomfich) {
  if (!ZZ_NO_NULO(mensaje)) mensaje = u"";
  if (!ZZ_NO_NULO(nomfich)) nomfich = u"";
  auto texto = ZZ_ANCHO_PROPIO(copiaforu_nousar_formatea(u"%s %s", mensaje, nomfich));
  vxaviso_aviso_interno_como_error_u(texto);
  error_interno_msg_u(u"", ZUZIVE_MODULO, __LINE__, texto, FALSO);
}

extern "C" {

ZUZIVE_API double lc_disco_libre(uint16_t unidad) {
  return ZZ_FRONTERA(0.0, {
    std::string raiz;
    if (!pl::raiz_de_unidad(unidad, &raiz)) return 0.0;
    double libres = 0, total = 0, libres_total = 0;
    if (lc_getdiskfreefrompath_Ex(raiz.empty() ? nullptr : raiz.c_str(), &libres, &total, &libres_total) != CIERTO)
      return 0.0;
    return libres;
  });
}

ZUZIVE_API int lc_getdiskfree(uint16_t unidad, uint32_t *clusters_totales, uint32_t *clusters_libres,
                              uint32_t *sectores_por_cluster, uint32_t *bytes_por_sector) {
  return ZZ_FRONTERA(0, {
    bool bien = ZZ_NO_NULO(clusters_totales);
    bien = ZZ_NO_NULO(clusters_libres) && bien;
    bien = ZZ_NO_NULO(sectores_por_cluster) && bien;
    bien = ZZ_NO_NULO(bytes_por_sector) && bien;
    if (!bien) return 0;
    std::string raiz;
    pl::espacio_disco e;
    if (!pl::raiz_de_unidad(unidad, &raiz) || !pl::espacio_libre(raiz.empty() ? nullptr : raiz.c_str(), &e)) return 0;
    uint64_t sector = (e.bloque % 512 == 0) ? 512 : e.bloque;
    *clusters_totales = i_recorta32(e.bloques);
    *clusters_libres = i_recorta32(e.libres_usuario);
    *sectores_por_cluster = i_recorta32(sector ? e.bloque / sector : 0);
    *bytes_por_sector = i_recorta32(sector);
    return 1;
  });
}

ZUZIVE_API int16_t lc_getdiskfreefrompath_Ex(const char *ruta, double *libres_usuario, double *total_bytes,
                                             double *libres_total) {
  return ZZ_FRONTERA(FALSO, {
    char16_t *ancho = utunicode_ANSI_a_UNICODE(ruta);
    int16_t r = lc_getdiskfreefrompath_Ex_u(ancho, libres_usuario, total_bytes, libres_total);
    utunicode_destruye_UNICODE(&ancho);
    return r;
  });
}

ZUZIVE_API int16_t lc_getdiskfreefrompath_Ex_u(const char16_t *ruta, double *libres_usuario, double *total_bytes,
                                               double *libres_total) {
  return ZZ_FRONTERA(FALSO, {
    bool bien = ZZ_NO_NULO(libres_usuario);
    bien = ZZ_NO_NULO(total_bytes) && bien;
    bien = ZZ_NO_NULO(libres_total) && bien;
    if (!bien) return FALSO;
    // Where the system this library was made for retries a failed query
    // with the path's short (8.3) form, there is nothing to retry here:
    // Linux names have no short forms and the query has no length limit of
    // its own. What does fail here is a path that does not exist yet (the
    // file about to be written); espacio_libre answers it for the nearest
    // existing directory above it, which is where the file would be made.
    pl::espacio_disco e;
    std::string r = ruta ? zuzive::detail::a_utf8(ruta) : std::string();
    if (!pl::espacio_libre(ruta ? r.c_str() : nullptr, &e)) return FALSO;
    *libres_usuario = static_cast<double>(e.libres_usuario * e.bloque);
    *total_bytes = static_cast<double>(e.bloques * e.bloque);
    *libres_total = static_cast<double>(e.libres * e.bloque);
    return CIERTO;
  });
}

}  // extern "C"
