// Internals of the instance claims, reachable from the tests.
#ifndef ZZ_MULTIINST_INTERNO_H
#define ZZ_MULTIINST_INTERNO_H

namespace zuzive::detail {

// The object name of a resource: a new wide text (widestr_destruye), the
// identifier upper-cased with every backslash turned into an underscore.
char16_t *i_nombre_de_recurso(const char16_t *id_recurso);

}  // namespace zuzive::detail

#endif
