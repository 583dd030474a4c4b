// The end of a stream's life in the checked layer (closing, closing at the
// end of the file, closing what a trappable context opened) and region locks
// on open files.
#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "comun/marco.h"
#include "env.h"
#include "flujos.h"
#include "messages/mensajes.h"
#include "videruzorado.h"
#include "base_windows.h"
#include "zuzive/interno.h"
#include "zuzive_cierre.h"
#include "zuzive_paso.h"
#include "zuzive_posicion.h"

namespace {

// Holds the library mutex for a scope, unless the caller already holds it.
class Guarda {
 public:
  explicit Guarda(bool tomar) : mutex_(tomar ? i_entra_mutex_libreria() : nullptr) {}
  ~Guarda() {
    if (mutex_) i_sal_mutex_libreria(&mutex_);
  }
  Guarda(const Guarda &) = delete;
  Guarda &operator=(const Guarda &) = delete;

 private:
  vxmutex_t *mutex_;
};

// Takes the stream's own lock, waiting for whoever has it: another thread's
// stdio call on it, or a flush of the library's streams, each of which holds
// it for one flush. (Tried, not waited for, since the Windows backend's
// stream lock has only the form that does not wait.)
void i_toma_flujo(FILE *stream) {
  for (unsigned intento = 0; !zuzive::plataforma::intenta_tomar_flujo(stream); ++intento) {
    if (intento < 64)
      std::this_thread::yield();
    else
      zz_duerme_ms(1);
  }
}

}  // namespace

void i_cierra_fichero(FILE *stream, int16_t bloquear) {
  // The entry is taken out and its name handed over to this close in one
  // holding of the library mutex: the name reported is that of the entry
  // that goes, and no copy of it is made. The flush and the close come
  // after, outside it (a stream out of the registry is no other call's to
  // flush), so that a slow device or a failure's report never holds it.
  // The stream's own lock is held from before its entry goes until its
  // buffer is flushed: out of the registry and not held, another thread's
  // flush of every stream (the last step of f_lc_fflushall) could write the
  // buffer first, and a write lost there would be that flush's, reported
  // without the file's name, while this close passed for a success. Taken
  // before the library mutex: f_lc_fflushall, which holds that mutex, only
  // tries stream locks and lets the mutex go between tries.
  if (stream) i_toma_flujo(stream);
  char16_t *quitado = nullptr;
  {
    Guarda g(bloquear == CIERTO);
    i_quita_fichero(stream, FALSO, &quitado);
  }
  auto nombre = ZZ_ANCHO_PROPIO(quitado);
  i_olvida_lectura_pendiente(stream);
  // glibc drops a stream's buffer when its flush fails, and the fclose that
  // follows then succeeds: the flush's failure is the close's failure, or
  // data that never reached the file would pass for written.
  // A null stream's flush is the flush of every stream: not this close's.
  bool fallo = f_lc_fflush(stream) != 0 && stream;
  int error_c = errno;
  // (Given back before the close, which frees the stream.)
  if (stream) zuzive::plataforma::suelta_flujo(stream);
  // A write lost earlier by a call that could only answer -1 is this
  // close's failure too.
  int error_perdida = 0;
  const bool perdida = i_toma_escritura_perdida(stream, &error_perdida);
  if (!fallo && perdida) {
    fallo = true;
    error_c = error_perdida;
  }
  if (stream) {
    if (vxstdc_fclose(stream) != 0) {
      if (!fallo) error_c = errno;
      fallo = true;
    }
  }
  if (fallo) {
    // The disk check reads errno as the failure left it.
    errno = error_c;
    i_sale_si_error_disco(nombre);
    i_avisa_error_fichero(nousar_msglocal_original_u(msg_53994), nombre);
  }
}

int i_bloquea_zona(FILE *fichero, int64_t offset, int origin, int32_t nbytes, int16_t bloquear) {
  if (!ZZ_NO_NULO(fichero)) return 0;
  i_vacia_o_informa(fichero);
  // A failed seek is reported by the seek; the lock would then cover bytes
  // the caller did not name, so nothing is locked.
  if (i_fseek_i64(fichero, offset, origin) != 0) return 0;
  const int fd = vxstdc__fileno(fichero);
  if (nbytes == 0) nbytes = 1;
  const int modo = bloquear ? VXSTDC_LK_NBLCK : VXSTDC_LK_UNLCK;

  // The lock runs from the descriptor's position, which the stream's
  // buffering may keep apart from the stream's: the descriptor is brought to
  // the stream's position for the call and put back afterwards.
  const int64_t iPosOrig = vxstdc__telli64(fd);
  ZZ_COMPRUEBA(iPosOrig >= 0);
  const int64_t fPosOrig = cio_telli64(fichero);
  ZZ_COMPRUEBA(fPosOrig >= 0);
  const bool movido = iPosOrig != fPosOrig;
  if (movido) {
    int64_t iPos = vxstdc__lseeki64(fd, fPosOrig, SEEK_SET);
    ZZ_COMPRUEBA(iPos == fPosOrig);
  }
  const int res = vxstdc__locking(fd, modo, nbytes);
  if (movido) {
    const int error_c = errno;
    int64_t iPos = vxstdc__lseeki64(fd, iPosOrig, SEEK_SET);
    ZZ_COMPRUEBA(iPos == iPosOrig);
    errno = error_c;
  }
  return res == 0 ? 1 : 0;
}

extern "C" {

ZUZIVE_API void lc_fclose(FILE *stream) {
  ZZ_FRONTERA_VOID({ i_cierra_fichero(stream, CIERTO); });
}

ZUZIVE_API void lc_fclose_al_final(FILE *stream) {
  ZZ_FRONTERA_VOID({
    const int64_t posicion = zuzive_ftell_i64(stream);
    auto nombre = ZZ_ANCHO_PROPIO(widestr_copia(i_nombre_fichero(stream, CIERTO)));
    lc_fclose(stream);
    const int64_t longitud = cdir_longitud64_fichero_u(nombre);
    if (longitud != posicion && env_esta_definido_ENPRUEBA() == CIERTO) assert_aviso(nombre);
  });
}

ZUZIVE_API void zuzive_cierra_ficheros_abierto_en_contexto_trapable(void) {
  ZZ_FRONTERA_VOID({
    Guarda g(true);
    if (i_contextos_trapables_abiertos() == 0)
      error_interno("s_en_contexto_trapable > 0", ZUZIVE_MODULO, __LINE__, 0);

    std::vector<i_entrada_vista> entradas(16);
    size_t n;
    while ((n = i_copia_entradas(entradas.data(), entradas.size())) >= entradas.size())
      entradas.resize(entradas.size() * 2);
    entradas.resize(n);

    // The walk of the registry itself: closing an entry moves the last one
    // into its place, which is looked at next, so the streams close in the
    // order the registry's own walk would close them.
    const uint32_t hilo = GetCurrentThreadId();
    std::vector<FILE *> cerrados;
    for (size_t i = 0; i < entradas.size();) {
      if (entradas[i].contexto_trapable != 0 && entradas[i].thread_id == hilo) {
        FILE *f = entradas[i].file;
        // A stream entered twice is closed once; its second entry only goes.
        if (std::find(cerrados.begin(), cerrados.end(), f) == cerrados.end()) {
          i_cierra_fichero(f, FALSO);
          cerrados.push_back(f);
        } else {
          i_quita_fichero(f, FALSO);
        }
        entradas[i] = entradas.back();
        entradas.pop_back();
      } else {
        ++i;
      }
    }
  });
}

ZUZIVE_API int lc_bloquea_zona_fichero(FILE *fichero, int64_t offset, int origin, int32_t nbytes) {
  return i_bloquea_zona(fichero, offset, origin, nbytes, CIERTO);
}

ZUZIVE_API int lc_desbloquea_zona_fichero(FILE *fichero, int64_t offset, int origin, int32_t nbytes) {
  return i_bloquea_zona(fichero, offset, origin, nbytes, FALSO);
}

}  // extern "C"
