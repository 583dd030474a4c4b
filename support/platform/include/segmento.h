// Named shared memory segments of this user: objects of the shared-object
// protocol (objeto_compartido.h) of class "shm", their blocks reserved at
// creation, zero when new or reclaimed from dead users, and removed when
// their last user closes them or dies.
#ifndef ZZ_PLATAFORMA_SEGMENTO_H
#define ZZ_PLATAFORMA_SEGMENTO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuzive::plataforma {

// This process's reference to a segment. Every reference of one process to
// one segment shares a single mapping of the whole segment.
struct ObjetoCompartido;
using segmento = ObjetoCompartido;

enum class creacion_segmento {
  nuevo,         // made now, all zero
  existia,       // it existed: opened, contents kept
  fallo,         // could not be made (last error set)
  fallo_existia  // it exists but could not be opened (last error set)
};

// Makes the segment of that name and size, or opens the existing one (which
// must hold at least tamanyo bytes). *s is the reference, null after a
// failure. Size 0 fails with last error 87. Reports nothing.
creacion_segmento crea_segmento(std::string_view nombre_utf8, uint32_t tamanyo, segmento **s);

// Opens an existing segment of any size; null with last error 2 when there
// is none (a segment whose users all died is none). Reports nothing.
segmento *abre_segmento(std::string_view nombre_utf8);

// The first n bytes of the segment (all of it when n is 0), valid until the
// reference is closed; null with last error 5 when the segment is shorter.
void *vista_segmento(segmento *s, uint32_t n);
size_t tam_segmento(const segmento *s);

// Closes the reference; the last one of the process unmaps the segment, and
// the last user of all removes it. False with the last error when a system
// call failed (the reference is gone all the same).
bool cierra_segmento(segmento *s);

// The segment's file name in the private directory.
std::string nombre_fichero_segmento(std::string_view nombre_utf8);

}  // namespace zuzive::plataforma

#endif
