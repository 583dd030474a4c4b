// The stdio pass-throughs: the standard calls under the library's names.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "comun/marco.h"
#include "flujos.h"
#include "videruzorado.h"
#include "base_windows.h"
#include "zuzive/interno.h"
#include "zuzive_paso.h"

namespace {

struct FlujoFallido {
  zuzive::detail::AnchoPropio nombre;
  int error_c;
};

// The library's own streams are flushed one by one, so that a failure is
// known with its file's name and goes through the disk check; each is
// flushed under the library mutex, which keeps another thread's close from
// freeing it meanwhile (a close takes its stream out of the registry before
// it flushes). A stream another thread holds locked (the stream's own lock)
// is not waited for under the mutex, where its owner may be waiting for that
// mutex: it is tried again after the others, the mutex left between tries,
// until its owner lets it go or closes it (that close reports its own
// failure).
// The reports wait until the mutex is left.
std::vector<FlujoFallido> i_vacia_registrados() {
  std::vector<FlujoFallido> fallidos;
  std::vector<FILE *> esperan;
  for (unsigned intento = 0;; ++intento) {
    vxmutex_t *mutex = i_entra_mutex_libreria();
    std::vector<i_entrada_vista> entradas(16);
    size_t n;
    while ((n = i_copia_entradas(entradas.data(), entradas.size())) >= entradas.size())
      entradas.resize(entradas.size() * 2);
    entradas.resize(n);
    std::vector<FILE *> siguen;
    for (size_t i = 0; i < entradas.size(); ++i) {
      FILE *f = entradas[i].file;
      bool visto = false;
      for (size_t j = 0; j < i; ++j) visto = visto || entradas[j].file == f;
      if (visto) continue;
      // After the first walk, only the streams that were held are tried.
      if (intento > 0 && std::find(esperan.begin(), esperan.end(), f) == esperan.end()) continue;
      if (!zuzive::plataforma::intenta_tomar_flujo(f)) {
        siguen.push_back(f);
        continue;
      }
      if (zuzive::plataforma::bytes_pendientes(f) != 0 && vxstdc_fflush(f) != 0) {
        const int error_c = errno;
        fallidos.push_back({ZZ_ANCHO_PROPIO(widestr_copia(i_nombre_fichero(f, FALSO))), error_c});
      }
      zuzive::plataforma::suelta_flujo(f);
    }
    i_sal_mutex_libreria(&mutex);
    esperan.swap(siguen);
    if (esperan.empty()) break;
    // A few turns of the processor first: a stream is mostly held for a
    // single call.
    if (intento < 64)
      std::this_thread::yield();
    else
      zz_duerme_ms(1);
  }
  return fallidos;
}

}  // namespace

extern "C" {

// A read right after a write empties the buffer first, and glibc drops it
// when that flush fails: the reads flush it themselves, and a failure is
// kept for the close. So does an explicit flush that fails, whose answer
// the caller may pass over.
ZUZIVE_API int f_getc_sin_error(FILE *stream) {
  i_vacia_o_recuerda(stream);
  return vxstdc_fgetc(stream);
}
ZUZIVE_API int f_lc_fgetc(FILE *stream) {
  i_vacia_o_recuerda(stream);
  return vxstdc_getc(stream);
}
ZUZIVE_API int f_lc_feof(FILE *stream) { return vxstdc_feof(stream); }
ZUZIVE_API int f_lc_ferror(FILE *stream) { return vxstdc_ferror(stream); }
ZUZIVE_API int f_lc_fflush(FILE *stream) {
  const int r = vxstdc_fflush(stream);
  if (r != 0) i_recuerda_escritura_perdida(stream, errno);
  return r;
}

ZUZIVE_API int f_lc_fflushall(void) {
  return ZZ_FRONTERA(0, {
    std::vector<FlujoFallido> fallidos = i_vacia_registrados();
    for (const FlujoFallido &f : fallidos) i_informa_escritura_perdida(f.nombre, f.error_c);
    // Then every other stream of the process, under the C library's own lock.
    const bool bien = vxstdc_fflush(nullptr) == 0;
    if (!bien) {
      // A stream the library did not open lost its pending output: there is
      // no name to give, but the loss is not passed over.
      i_informa_escritura_perdida(u"(no abierto con zuzive)", errno);
    }
    return vxstdc_cuenta_flujos();
  });
}

ZUZIVE_API int f_lc_fgetpos(FILE *stream, fpos_t *pos) { return vxstdc_fgetpos(stream, pos); }
ZUZIVE_API int f_lc_fsetpos(FILE *stream, fpos_t *pos) {
  if (!i_vacia_o_recuerda(stream)) return -1;
  return vxstdc_fsetpos(stream, pos);
}
ZUZIVE_API char *f_lc_fgets(char *buffer, int32_t capacidad, FILE *stream) {
  i_vacia_o_recuerda(stream);
  return vxstdc_fgets(buffer, capacidad, stream);
}
ZUZIVE_API int f_lc_fputc(int8_t c, FILE *stream) { return vxstdc_fputc(static_cast<int>(c), stream); }
// rewind clears the error indicator and answers nothing: a failed flush on
// its way is reported here or never.
ZUZIVE_API void f_lc_rewind(FILE *stream) {
  ZZ_FRONTERA_VOID({ i_vacia_o_informa(stream); });
  vxstdc_rewind(stream);
}
ZUZIVE_API int f_lc_setvbuf(FILE *stream) {
  if (!i_vacia_o_recuerda(stream)) return EOF;
  return vxstdc_setvbuf(stream, nullptr, _IONBF, 0);
}

ZUZIVE_API void f_lc_ungetc(int c, FILE *stream) {
  int resp = vxstdc_ungetc(c, stream);
  ZZ_COMPRUEBA(resp == c);
}

}  // extern "C"
