// Shared memory segments over the shared-object protocol: the options that
// make a segment (zero when new, any size not below the one asked for) and the tell between a creation that failed and an
// existing segment that could not be opened.
#include "segmento.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "objeto_compartido.h"
#include "llamadas.h"
#include "plataforma.h"
#include "base_windows.h"

namespace zuzive::plataforma {
namespace {

constexpr const char *k_clase = "shm";

// A new object is zero already; one taken over from users that all died
// holds their bytes, and a segment that nobody had open any more is new.
bool i_inicializa(void *memoria, size_t tam, bool reclamado, void *) {
  if (reclamado) std::memset(memoria, 0, tam);
  return true;
}

bool i_existe_fichero(std::string_view nombre) {
  // Quiet: the creation that asks has had the directory's report already.
  int dir = directorio_privado(false);
  if (dir < 0) return false;
  struct stat st;
  return llamadas().fstatat(dir, nombre_fichero_segmento(nombre).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::string nombre_fichero_segmento(std::string_view nombre) { return nombre_fichero_objeto(k_clase, nombre); }

creacion_segmento crea_segmento(std::string_view nombre, uint32_t tamanyo, segmento **s) {
  opciones_objeto op;
  op.tam = tamanyo;
  op.tam_exacto = false;
  op.inicializa = i_inicializa;
  bool existia = false;
  *s = abre_objeto(k_clase, nombre, op, &existia);
  if (*s) return existia ? creacion_segmento::existia : creacion_segmento::nuevo;
  // The protocol does not say which half failed; the name still being
  // there (a segment too small, a file that is not one) tells it.
  const uint32_t codigo = GetLastError();
  const bool hay = tamanyo != 0 && i_existe_fichero(nombre);
  SetLastError(codigo);
  return hay ? creacion_segmento::fallo_existia : creacion_segmento::fallo;
}

segmento *abre_segmento(std::string_view nombre) {
  opciones_objeto op;
  op.tam = 0;
  op.tam_exacto = false;
  op.solo_abrir = true;
  return abre_objeto(k_clase, nombre, op, nullptr);
}

void *vista_segmento(segmento *s, uint32_t n) {
  if (!objeto_vigente(s)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (tam_objeto(s) < n) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return memoria_objeto(s);
}

size_t tam_segmento(const segmento *s) { return tam_objeto(s); }

bool cierra_segmento(segmento *s) { return cierra_objeto(s); }

}  // namespace zuzive::plataforma
