// The wide formatter with the message catalogue's formats and arbitrary
// argument texts: it must neither crash nor read past its arguments, and a
// text argument must come out unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dorudar.h"
#include "mensajes.h"
#include "unicode.h"
#include "vazavere.h"
#include "zuzive_soporte.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  size_t cual = data[0] % 13;
  int ranura = data[1] % 41;
  std::u16string arg;
  for (size_t i = 2; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c) arg.push_back(c);
  }
  zuzive_pon_idioma(ranura);
  msglocal_t m;
  zuzive::detail::k_catalogo[cual].rellena(&m);
  const char16_t *fmt = m.textos[ranura] + m.longitud_id;
  // The conversions of the text, in order; each pattern gets arguments of
  // the types it names.
  std::string patron;
  for (const char16_t *p = fmt; *p; ++p)
    if (*p == u'%' && p[1]) patron.push_back(static_cast<char>(*++p));
  const char16_t *a = arg.c_str();
  int n = static_cast<int>(size);
  char16_t *r = nullptr;
  if (patron.empty()) r = copiaforu_nousar_formatea(fmt);
  else if (patron == "s") r = copiaforu_nousar_formatea(fmt, a);
  else if (patron == "c") r = copiaforu_nousar_formatea(fmt, static_cast<int>(data[1]));
  else if (patron == "sssd") r = copiaforu_nousar_formatea(fmt, a, a, a, n);
  else if (patron == "dds") r = copiaforu_nousar_formatea(fmt, n, -n, a);
  else if (patron == "ddssd") r = copiaforu_nousar_formatea(fmt, n, -n, a, a, n);
  else if (patron == "ddsdsd") r = copiaforu_nousar_formatea(fmt, n, -n, a, n, a, n);
  else std::abort();  // a translation changed the conversions
  widestr_nousar_destruye(&r, "fuzz", __LINE__);
  char16_t *s = copiaforu_nousar_formatea(u"%s %s", fmt, arg.c_str());
  std::u16string esperado = std::u16string(fmt) + u" " + arg;
  if (esperado != s) std::abort();
  widestr_nousar_destruye(&s, "fuzz", __LINE__);
  zuzive_pon_idioma(-1);
  return 0;
}
