// The setter behind zuzive_pon_idioma.
#ifndef ZZ_IDIOMA_INTERNO_H
#define ZZ_IDIOMA_INTERNO_H
namespace zuzive::detail {
// 0..40 fixes the slot; -1 follows the environment again; anything else
// fixes English (8).
void idioma_pon_ranura(int ranura);
}  // namespace zuzive::detail
#endif
