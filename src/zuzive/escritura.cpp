// Checked writing: writes in 10 MiB pieces, the fatal disk check and the
// localized report of a short write, and the caller's write error report.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

#include "comun/marco.h"
#include "env.h"
#include "flujos.h"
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

zuzive::detail::AnchoPropio i_texto(msglocal_rellena_t mensaje, size_t size, size_t count, const char16_t *nombre,
                                    const char *modulo, int linea) {
  auto modulo_w = ZZ_ANCHO_PROPIO(unicode_convierte_ANSI_a_UNICODE(modulo ? modulo : ""));
  return ZZ_ANCHO_PROPIO(copiaforu_nousar_formatea(nousar_msglocal_original_u(mensaje),
                                                   cambtipo_size_t_a_unsigned_long(count),
                                                   cambtipo_size_t_a_unsigned_long(size), nombre, modulo_w.get(),
                                                   linea));
}

void i_informa(const char16_t *identificador, zuzive::detail::AnchoPropio texto) {
  vxaviso_aviso_interno_como_error_u(texto);
  error_interno_msg_u(identificador, ZUZIVE_MODULO, __LINE__, texto, FALSO);
}

namespace pl = zuzive::plataforma;

// Streams whose pending output was lost by a call that could only answer -1.
// The stream's file is kept with each so that a stream closed by other
// means, whose address comes back for another file, is not taken for it.
struct Perdida {
  FILE *stream;
  pl::identidad_fichero fichero;
  int error_c;
};

// Never destroyed: a thread may still close a stream while the process
// exits.
std::mutex s_mutex_perdidas;
std::vector<Perdida> &s_perdidas = *new std::vector<Perdida>;

// Flushes what is pending; false (errno as the flush left it) when it failed.
bool i_vacia(FILE *stream) {
  if (!stream || pl::bytes_pendientes(stream) == 0) return true;
  return vxstdc_fflush(stream) == 0;
}

}  // namespace

void i_informa_escritura_perdida(const char16_t *nombre, int error_c) {
  errno = error_c;
  i_sale_si_error_disco(nombre);
  i_avisa_error_fichero(nousar_msglocal_original_u(msg_53996), nombre);
}

bool i_vacia_o_informa(FILE *stream) {
  if (i_vacia(stream)) return true;
  const int error_c = errno;
  i_informa_escritura_perdida(i_nombre_fichero(stream, CIERTO), error_c);
  errno = error_c;
  return false;
}

bool i_vacia_o_recuerda(FILE *stream) {
  if (i_vacia(stream)) return true;
  i_recuerda_escritura_perdida(stream, errno);
  return false;
}

void i_recuerda_escritura_perdida(FILE *stream, int error_c) {
  if (!stream) return;
  Perdida p{stream, {}, error_c};
  if (pl::identidad_de_flujo(stream, &p.fichero)) {
    std::lock_guard<std::mutex> l(s_mutex_perdidas);
    bool ya = false;
    for (const Perdida &q : s_perdidas) ya = ya || q.stream == stream;
    if (!ya) s_perdidas.push_back(p);
  }
  errno = error_c;
}

bool i_toma_escritura_perdida(FILE *stream, int *error_c) {
  if (!stream) return false;
  Perdida p{};
  {
    // The common close finds nothing here, and asks the system nothing.
    std::lock_guard<std::mutex> l(s_mutex_perdidas);
    size_t i = 0;
    while (i < s_perdidas.size() && s_perdidas[i].stream != stream) ++i;
    if (i == s_perdidas.size()) return false;
    p = s_perdidas[i];
    s_perdidas[i] = s_perdidas.back();
    s_perdidas.pop_back();
  }
  pl::identidad_fichero fichero{};
  if (!pl::identidad_de_flujo(stream, &fichero) || fichero != p.fichero) return false;
  *error_c = p.error_c;
  return true;
}

extern "C" {

ZUZIVE_API void f_lc_fwrite(const void *buffer, size_t size, size_t count, FILE *stream, const char *modulo,
                            int linea) {
  ZZ_FRONTERA_VOID({
    if (!buffer) {
      if ((size != 0 && count != 0) || env_esta_definido_ENPRUEBA() == CIERTO)
        i_informa(u"zuzive_f_lc_fwrite_1",
                  i_texto(msg_53992, size, count, i_nombre_fichero(stream, CIERTO), modulo, linea));
      ZZ_NO_NULO(buffer);
      return;
    }
    if (!ZZ_NO_NULO(stream)) return;
    // A block of more bytes than there are addresses is no block: its size
    // would wrap and a few bytes go out as if all had.
    if (!ZZ_COMPRUEBA(count == 0 || size <= SIZE_MAX / count)) return;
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
  const size_t escritos = vxstdc_fwrite(buffer, size, count, stream);
  // The caller may pass over the short count: the close reports it.
  if (escritos < count && size != 0) i_recuerda_escritura_perdida(stream, errno);
  return escritos;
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
