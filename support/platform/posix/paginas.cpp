// Whole pages on POSIX: private anonymous mappings, grown by mremap (page
// tables move, bytes are not copied), advised for transparent huge pages or
// lazy freeing, and asked about with mincore.
#include "paginas.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace zuzive::plataforma {

size_t tam_pagina() {
  static const size_t pagina = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return pagina;
}

void *reserva_paginas(size_t n) {
  void *m = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return m == MAP_FAILED ? nullptr : m;
}

void libera_paginas(void *p, size_t n) { ::munmap(p, n); }

void *cambia_paginas(void *p, size_t viejo, size_t nuevo) {
  void *m = ::mremap(p, viejo, nuevo, MREMAP_MAYMOVE);
  return m == MAP_FAILED ? nullptr : m;
}

void aconseja_paginas_grandes(void *p, size_t n) {
#ifdef MADV_HUGEPAGE
  (void)::madvise(p, n, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void aconseja_paginas_prescindibles(void *p, size_t n) {
#ifdef MADV_FREE
  (void)::madvise(p, n, MADV_FREE);
#else
  (void)p;
  (void)n;
#endif
}

bool pagina_mapeada(const void *p) {
  unsigned char residente = 0;
  return ::mincore(const_cast<void *>(p), 1, &residente) == 0 || errno != ENOMEM;
}

}  // namespace zuzive::plataforma
