// vazavere: the two message lookups. The record is filled on the caller's
// stack and the answer points into the message's constant texts, so a lookup
// shares nothing with any other call and its result never goes stale.
#define ZUZIVE_MODULO "vazavere"
#include "vazavere.h"

#include "idioma.h"
#include "vxassert.h"

namespace {

constexpr int k_ranura_ingles = 8;
constexpr int k_ranura_espanol = 0;

const char16_t *i_texto_de_ranura(const msglocal_t &m, int ranura) {
  if (ranura < 0 || ranura >= MSGLOCAL_NUM_RANURAS) ranura = k_ranura_ingles;
  if (m.textos[ranura]) return m.textos[ranura];
  if (m.textos[k_ranura_ingles]) return m.textos[k_ranura_ingles];
  return m.textos[k_ranura_espanol];
}

// Skips the tag only when the text really opens with one of that length: a
// record with a wrong length must not send the caller past the end or into
// the middle of a character.
const char16_t *i_sin_etiqueta(const char16_t *texto, int32_t longitud_id) {
  if (!texto) return u"";
  if (longitud_id <= 0 || texto[0] != u'<') return texto;
  for (int32_t i = 1; i < longitud_id; ++i) {
    if (texto[i] == u'\0') return texto;
  }
  return texto[longitud_id - 1] == u'>' ? texto + longitud_id : texto;
}

const char16_t *i_busca(msglocal_rellena_t rellena, int linea) {
  if (!rellena) {
    error_interno("(rellena) != NULL", ZUZIVE_MODULO, linea, 0);
    return u"";
  }
  msglocal_t m{};
  rellena(&m);
  return i_sin_etiqueta(i_texto_de_ranura(m, idioma_ranura_actual()), m.longitud_id);
}

}  // namespace

extern "C" const char16_t *nousar_msglocal_original_u(msglocal_rellena_t rellena) {
  return i_busca(rellena, __LINE__);
}

extern "C" const char16_t *nousar_original_u(msglocal_rellena_t rellena) {
  return i_busca(rellena, __LINE__);
}
