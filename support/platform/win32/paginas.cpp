// Whole pages on Windows: reservations of VirtualAlloc, committed at once
// (the system gives a page memory only once touched), decommitted by runs
// and released whole once nothing of them is committed; a reservation that
// grows moves.
#include "paginas.h"

#include <cstring>

#include "objetos.h"

namespace zuzive::plataforma {
namespace {

// The reservation that holds p: its base and length, 0 when p is in none.
size_t i_reserva_de(const void *p, void *&base) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(p, &info, sizeof info) == 0 || info.State == MEM_FREE) return 0;
  base = info.AllocationBase;
  size_t largo = 0;
  for (auto *c = static_cast<const char *>(base);; c += info.RegionSize) {
    if (VirtualQuery(c, &info, sizeof info) == 0 || info.AllocationBase != base) break;
    largo += info.RegionSize;
  }
  return largo;
}

// Whether some page of the reservation is still committed.
bool i_algo_comprometido(void *base, size_t largo) {
  MEMORY_BASIC_INFORMATION info{};
  for (auto *c = static_cast<char *>(base); c < static_cast<char *>(base) + largo; c += info.RegionSize) {
    if (VirtualQuery(c, &info, sizeof info) == 0) return false;
    if (info.State == MEM_COMMIT) return true;
  }
  return false;
}

}  // namespace

size_t tam_pagina() {
  static const size_t pagina = [] {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return static_cast<size_t>(si.dwPageSize);
  }();
  return pagina;
}

void *reserva_paginas(size_t n) { return VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void libera_paginas(void *p, size_t n) {
  void *base = nullptr;
  const size_t largo = i_reserva_de(p, base);
  if (largo == 0) return;
  if (p == base && n >= largo) {
    VirtualFree(base, 0, MEM_RELEASE);
    return;
  }
  VirtualFree(p, n, MEM_DECOMMIT);
  if (!i_algo_comprometido(base, largo)) VirtualFree(base, 0, MEM_RELEASE);
}

void *cambia_paginas(void *p, size_t viejo, size_t nuevo) {
  if (nuevo == viejo) return p;
  if (nuevo < viejo) {
    VirtualFree(static_cast<char *>(p) + nuevo, viejo - nuevo, MEM_DECOMMIT);
    return p;
  }
  void *m = reserva_paginas(nuevo);
  if (!m) return nullptr;
  std::memcpy(m, p, viejo);
  libera_paginas(p, viejo);
  return m;
}

// Large pages need a privilege that applications do not have: no advice.
void aconseja_paginas_grandes(void *, size_t) {}

void aconseja_paginas_prescindibles(void *p, size_t n) {
  // The pages' contents may go: the system takes them back instead of
  // writing them to the paging file.
  (void)VirtualAlloc(p, n, MEM_RESET, PAGE_READWRITE);
}

bool pagina_mapeada(const void *p) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(p, &info, sizeof info) == 0) return true;
  return info.State == MEM_COMMIT;
}

}  // namespace zuzive::plataforma
