// Memory straight from the system, in whole pages: the large blocks of the
// tracked memory (vezurev) are mappings of their own.
#ifndef ZZ_PLATAFORMA_PAGINAS_H
#define ZZ_PLATAFORMA_PAGINAS_H

#include <cstddef>

namespace zuzive::plataforma {

// The size of a page; every length and address below is a multiple of it.
size_t tam_pagina();

// n bytes of new memory of this process alone, readable and writable and
// all zero until written; null when the address space or the memory cannot
// be had. Pages cost memory only once touched.
void *reserva_paginas(size_t n);
// Gives back n bytes from p: a whole reservation or any run of its pages.
void libera_paginas(void *p, size_t n);
// The reservation p of `viejo` bytes with `nuevo` bytes instead, moved when
// it cannot grow in place (its bytes go with it, the pages added are zero);
// null when that cannot be had, the reservation then untouched.
void *cambia_paginas(void *p, size_t viejo, size_t nuevo);

// Advice only, which the system may ignore: back these pages with large
// pages where it can (fewer faults on a first touch at memory speed) ...
void aconseja_paginas_grandes(void *p, size_t n);
// ... or take them back whenever it is short of memory, as zero pages, unless
// they are written again first (memory kept for reuse).
void aconseja_paginas_prescindibles(void *p, size_t n);

// False only when the page at p (a page boundary) is known to be no memory
// of the process at all, as a released reservation is.
bool pagina_mapeada(const void *p);

}  // namespace zuzive::plataforma

#endif
