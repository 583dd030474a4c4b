/* The synchronisation headers from plain C11: one call into each family
   through the shared library. */
#include "zz_prueba_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include "multiinst.h"
#include "safemutex.h"
#include "vxcompartida.h"
#include "vxmutexrw.h"

/* Takes a resource claim, a shared memory segment, a global mutex and a read-write lock one after
   another, releasing each before the next is made. Each destroy or finish call takes the address
   of the pointer and must leave it NULL. */
int main(void) {
  zuzive_bool ok = FALSO;
  multiinst_recurso *claim = NULL;
  vxcompartida_t *seg;
  unsigned char *p;
  safemutex_t *m;
  vxmutexrw_t *rw;
  const char *dir = zz_crea_dir_temporal();

  /* A private object directory of this run's own. */
  CHECK(dir != NULL);
  /* This comes before the first claim, so that the objects made below can go to this run's
     directory. */
  CHECK(zz_pon_entorno("XDG_RUNTIME_DIR", dir) == 0);

  multiinst_iniciar_acceso_recurso_si_es_posible(u"c_consumidor", 0, &ok, &claim);
  CHECK(ok == CIERTO && claim != NULL);
  /* The claim is still held here, and a name differing only in case must count as the same
     resource. */
  CHECK(multiinst_es_posible_acceso_recurso(u"C_CONSUMIDOR", 0) == FALSO);
  multiinst_finalizar_acceso_recurso(&claim);
  CHECK(claim == NULL);

  seg = vxcompartida_nousar_crea_memoria_local(u"T", u"c", 16);
  CHECK(seg != NULL);
  p = (unsigned char *)vxcompartida_nousar_puntero_a_memoria_compartida(seg);
  CHECK(p != NULL && p[0] == 0 && p[15] == 0);
  vxcompartida_nousar_destruye(&seg);
  CHECK(seg == NULL);

  m = safemutex_crea_global(u"c");
  CHECK(m != NULL);
  safemutex_entra(m, 1);
  safemutex_sal(m, 1);
  safemutex_destruye(&m);
  CHECK(m == NULL);

  rw = vxmutexrw_crea("c_consumidor");
  CHECK(rw != NULL);
  vxmutexrw_lectura_entra(rw);
  CHECK(vxmutexrw_dame_num_lectores(rw) == 1);
  vxmutexrw_lectura_sal(rw);
  vxmutexrw_escritura_entra(rw);
  vxmutexrw_escritura_sal(rw);
  vxmutexrw_destruye(&rw);
  CHECK(rw == NULL);

  puts("c synchronisation consumer ok");
  return 0;
}
