// Positioning, telling, sizes by name and by stream, and length changes, in
// their three strengths: raising, user-facing (lc_fseek, lc_ftell) and quiet.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <cerrno>
#include <cstdint>

#include "comun/marco.h"
#include "flujos.h"
#include "messages/mensajes.h"
#include "videruzorado.h"
#include "vxlongpath.h"
#include "base_windows.h"
#include "zuzive/interno.h"
#include "zuzive_posicion.h"

namespace {

// The size halves of the named file; false with the last error set.
bool i_atributos(const char16_t *nombre, vxlongpath_atributos_t *atributos) {
  return vxlongpath_GetFileAttributesExW(nombre, VXLONGPATH_GetFileExInfoStandard, atributos) != 0;
}

int64_t i_tam64(const vxlongpath_atributos_t &a) {
  return static_cast<int64_t>((static_cast<uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
}

}  // namespace

int i_fseek_i64(FILE *stream, int64_t offset, int origin) {
  if (!ZZ_NO_NULO(stream)) return -1;
  ZZ_COMPRUEBA(origin == SEEK_CUR || origin == SEEK_SET || origin == SEEK_END);
  i_vacia_o_informa(stream);
  int res = vxstdc__fseeki64(stream, offset, origin);
  ZZ_COMPRUEBA(res == 0);
  return res;
}

extern "C" {

ZUZIVE_API void zuzive_fseek_i64(FILE *stream, int64_t offset, int origin) { i_fseek_i64(stream, offset, origin); }

ZUZIVE_API int64_t cio_telli64(FILE *file) {
  if (!ZZ_NO_NULO(file)) return -1;
  return vxstdc__ftelli64(file);
}

ZUZIVE_API int64_t zuzive_ftell_i64(FILE *stream) {
  // A missing stream is its own report, not also a failed tell.
  if (!ZZ_NO_NULO(stream)) return -1;
  int64_t res = vxstdc__ftelli64(stream);
  ZZ_COMPRUEBA(res != -1L);
  return res;
}

ZUZIVE_API int lc_fseek_sin_error(FILE *stream, int32_t offset, int origin) {
  if (!ZZ_NO_NULO(stream)) return -1;
  if (!i_vacia_o_recuerda(stream)) return -1;
  return vxstdc_fseek(stream, offset, origin);
}

ZUZIVE_API void lc_fseek(FILE *stream, int32_t offset, int origin) {
  // A failed flush on the way is a lost write, reported as one, not as a
  // failed positioning.
  if (stream) ZZ_FRONTERA_VOID({ i_vacia_o_informa(stream); });
  if (lc_fseek_sin_error(stream, offset, origin) == 0) return;
  ZZ_FRONTERA_VOID({
    // The disk check reads errno as the seek left it; the name lookup takes
    // the library mutex and may move it.
    const int error_c = errno;
    const char16_t *nombre = i_nombre_fichero(stream, CIERTO);
    errno = error_c;
    i_sale_si_error_disco(nombre);
    auto texto = ZZ_ANCHO_PROPIO(copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53989),
                                                           static_cast<int>(offset), origin, nombre));
    vxaviso_aviso_interno_como_error_u(texto);
    error_interno_msg_u(u"zuzive_lc_fseek", ZUZIVE_MODULO, __LINE__, texto, FALSO);
  });
}

ZUZIVE_API int32_t lc_ftell(FILE *stream) {
  if (!ZZ_NO_NULO(stream)) return -1;
  int64_t pos = vxstdc__ftelli64(stream);
  if (pos > INT32_MAX) {
    // The 32-bit ftell cannot tell this position: it fails as such a call
    // fails where long is 32 bits wide.
    errno = EOVERFLOW;
    pos = -1;
  }
  if (pos == -1) {
    ZZ_FRONTERA_VOID({
      i_avisa_error_fichero(nousar_msglocal_original_u(msg_53997), i_nombre_fichero(stream, CIERTO));
    });
  }
  return static_cast<int32_t>(pos);
}

ZUZIVE_API uint32_t cdir_longitud_fichero_u(const char16_t *nombre) {
  if (!ZZ_NO_NULO(nombre)) return 0;
  return ZZ_FRONTERA(static_cast<uint32_t>(0), {
    vxlongpath_atributos_t atributos{};
    if (!i_atributos(nombre, &atributos)) {
      auto razon = ZZ_ANCHO_PROPIO(strgetlasterror_texto_cod_error(GetLastError()));
      auto texto = ZZ_ANCHO_PROPIO(copiaforu_nousar_formatea(u"%s, %s", nombre, razon.get()));
      error_interno_msg_u(u"res != 0", ZUZIVE_MODULO, __LINE__, texto, FALSO);
      return static_cast<uint32_t>(0);
    }
    ZZ_COMPRUEBA_MSG_U(atributos.nFileSizeHigh == 0, u"atributos.nFileSizeHigh == 0", nombre);
    return atributos.nFileSizeLow;
  });
}

ZUZIVE_API uint32_t cdir_longitud_fichero(const char *nombre) {
  return ZZ_FRONTERA(static_cast<uint32_t>(0), { return cdir_longitud_fichero_u(ZZ_ANCHO(nombre)); });
}

ZUZIVE_API int64_t cdir_longitud64_fichero_u(const char16_t *nombre) {
  if (!ZZ_NO_NULO(nombre)) return 0;
  vxlongpath_atributos_t atributos{};
  if (!i_atributos(nombre, &atributos)) {
    error_interno_msg_u(u"res != 0", ZUZIVE_MODULO, __LINE__, nombre, FALSO);
    return 0;
  }
  return i_tam64(atributos);
}

ZUZIVE_API int16_t cdir_longitud_fichero_seguro_u(const char16_t *nombre, uint32_t *tamanyo) {
  bool bien = ZZ_NO_NULO(nombre);
  bien = ZZ_NO_NULO(tamanyo) && bien;
  if (!bien) return FALSO;
  vxlongpath_atributos_t atributos{};
  if (!i_atributos(nombre, &atributos)) {
    *tamanyo = 0;
    return FALSO;
  }
  *tamanyo = atributos.nFileSizeLow;
  return CIERTO;
}

ZUZIVE_API int16_t cdir_longitud64_fichero_seguro_u(const char16_t *nombre, int64_t *tamanyo,
                                                    char16_t **texto_error) {
  bool bien = ZZ_NO_NULO(nombre);
  bien = ZZ_NO_NULO(tamanyo) && bien;
  if (!bien) return FALSO;
  return ZZ_FRONTERA(FALSO, {
    vxlongpath_atributos_t atributos{};
    if (!i_atributos(nombre, &atributos)) {
      const uint32_t codigo = GetLastError();
      *tamanyo = 0;
      if (texto_error) *texto_error = copiaforu_nousar_formatea(u"GetLastError(): %x", codigo);
      return FALSO;
    }
    *tamanyo = i_tam64(atributos);
    if (texto_error) *texto_error = nullptr;
    return CIERTO;
  });
}

ZUZIVE_API int64_t cdir_longitud_fichero_puntero(FILE *fich) {
  if (!ZZ_NO_NULO(fich)) return -1;
  int64_t longitud = vxstdc__filelengthi64(vxstdc__fileno(fich));
  ZZ_COMPRUEBA(longitud >= 0L);
  return longitud;
}

ZUZIVE_API void cdir_cambia_longitud_fichero(FILE *pfichero, int32_t nueva_longitud) {
  if (!ZZ_NO_NULO(pfichero)) return;
  ZZ_COMPRUEBA(nueva_longitud >= 0);
  int res_chsize = vxstdc__chsize(vxstdc__fileno(pfichero), nueva_longitud);
  ZZ_COMPRUEBA(res_chsize==0);
}

ZUZIVE_API void cdir_cambia_longitud_fichero64(FILE *pfichero, int64_t nueva_longitud) {
  if (!ZZ_NO_NULO(pfichero)) return;
  ZZ_COMPRUEBA(nueva_longitud >= 0);
  int res_chsize = vxstdc__chsize_s(vxstdc__fileno(pfichero), nueva_longitud);
  ZZ_COMPRUEBA(res_chsize==0);
}

ZUZIVE_API int cdir_cambia_longitud_fichero_con_comprobacion(FILE *pfichero, int32_t nueva_longitud) {
  if (!ZZ_NO_NULO(pfichero)) return -1;
  ZZ_COMPRUEBA(nueva_longitud >= 0);
  return vxstdc__chsize(vxstdc__fileno(pfichero), nueva_longitud);
}

ZUZIVE_API double lc_tamanyo_fichero(FILE *fichero) {
  if (!ZZ_NO_NULO(fichero)) return -1.0;
  int64_t longitud = vxstdc__filelengthi64(vxstdc__fileno(fichero));
  return longitud < 0 ? -1.0 : static_cast<double>(longitud);
}

ZUZIVE_API double lc_tamanyo_fichero_por_nombre(const char16_t *nombre) {
  // Not a registered stream: it lives for this call only and is closed with
  // the plain fclose.
  FILE *f = vxlongpath_wfsopen(nombre, u"rb", VXLONGPATH_SH_DENYWR);
  if (!f) return 0.0;
  // Only a regular file has a size; a FIFO or a device answers as a file
  // that cannot be opened.
  if (!zuzive::plataforma::es_fichero_regular(f)) {
    vxstdc_fclose(f);
    return 0.0;
  }
  double tam = lc_tamanyo_fichero(f);
  vxstdc_fclose(f);
  return tam;
}

}  // extern "C"
