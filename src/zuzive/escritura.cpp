// Checked writing: writes in 10 MiB pieces, the fatal disk check and the
// localized report of a short write, and the caller's write error report.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <cerrno>

#include "comun/marco.h"
#include "env.h"
#include "messages/mensajes.h"
#include "rivuzeve.h"
#include "videruzorado.h"
#include "zuzive/interno.h"
#include "zuzive_escritura.h"

namespace {

constexpr size_t k_trozo = 0xA00000;  // 10 MiB: no single C-runtime write passes more

// True when everything went out.
bool i_escribe(const void *buffer, size_t size, size_t count, FILE *stream) {
  const size_t total = size * count;
  if (total < k_trozo) return vxstdc_fwrite(buffer, size, count, stream) == count;
  auto *p = static_cast<const unsigned char *>(buffer);
  const size_t trozos = total / k_trozo;
  const size_t resto = total - trozos * k_trozo;
  uint64_t escritos = 0, esperados = 0;
  // A short piece leaves the stream's error indicator set and the later
  // pieces fail at once; they are still asked for, and the sum decides.
  for (size_t i = 0; i < trozos; ++i, p += k_trozo) {
    escritos += vxstdc_fwrite(p, 1, k_trozo, stream);
    esperados += k_trozo;
  }
  if (resto != 0) {
    escritos += vxstdc_fwrite(p, 1, resto, stream);
    esperados += resto;
  }
  return escritos == esperados;
}

char16_t *i_texto(msglocal_rellena_t mensaje, size_t size, size_t count, const char16_t *nombre,
                  const char *modulo, int linea) {
  char16_t *modulo_w = unicode_convierte_ANSI_a_UNICODE(modulo ? modulo : "");
  char16_t *texto = copiaforu_nousar_formatea(nousar_msglocal_original_u(mensaje),
                                              cambtipo_size_t_a_unsigned_long(count),
                                              cambtipo_size_t_a_unsigned_long(size), nombre, modulo_w, linea);
  widestr_destruye(&modulo_w);
  return texto;
}

void i_informa(const char16_t *identificador, char16_t *texto) {
  vxaviso_aviso_interno_como_error_u(texto);
  error_interno_msg_u(identificador, ZUZIVE_MODULO, __LINE__, texto, FALSO);
  widestr_destruye(&texto);
}

}  // namespace

extern "C" {

ZUZIVE_API void f_lc_fwrite(const void *buffer, size_t size, size_t count, FILE *stream, const char *modulo,
                            int linea) {
  ZZ_FRONTERA_VOID({
    if (!buffer) {
      if (size * count != 0 || env_esta_definido_ENPRUEBA() == CIERTO)
        i_informa(u"zuzive_f_lc_fwrite_1",
                  i_texto(msg_53992, size, count, i_nombre_fichero(stream, CIERTO), modulo, linea));
      ZZ_NO_NULO(buffer);
      return;
    }
    if (!ZZ_NO_NULO(stream)) return;
    if (i_escribe(buffer, size, count, stream)) return;
    // The disk check reads errno as the write left it; the name lookup
    // takes the library mutex and may move it.
    const int error_c = errno;
    const char16_t *nombre = i_nombre_fichero(stream, CIERTO);
    errno = error_c;
    i_sale_si_error_disco(nombre);
    i_informa(u"zuzive_f_lc_fwrite_2", i_texto(msg_53993, size, count, nombre, modulo, linea));
  });
}

ZUZIVE_API size_t f_lc_fwrite_sin_errores(const void *buffer, size_t size, size_t count, FILE *stream) {
  // The quiet form reports nothing, but a missing stream or buffer writes
  // nothing rather than crashing in the C runtime.
  if (!stream || (!buffer && size && count)) return 0;
  return vxstdc_fwrite(buffer, size, count, stream);
}

ZUZIVE_API void lc_error_escribiendo_fichero(FILE *stream) {
  ZZ_FRONTERA_VOID({
    const int error_c = errno;
    const char16_t *nombre = i_nombre_fichero(stream, CIERTO);
    errno = error_c;
    i_sale_si_error_disco(nombre);
    i_avisa_error_fichero(nousar_msglocal_original_u(msg_53996), nombre);
  });
}

}  // extern "C"
