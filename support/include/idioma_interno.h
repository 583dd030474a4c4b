// The setter behind zuzive_pon_idioma.
#ifndef ZZ_IDIOMA_INTERNO_H
#define ZZ_IDIOMA_INTERNO_H
namespace zuzive::detail {
// 0..40 fixes the slot; anything else follows the environment again.
void idioma_pon_ranura(int ranura);
}  // namespace zuzive::detail
#endif
