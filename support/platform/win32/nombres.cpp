// Kernel names of the backend's named objects (objetos.h).
#include <algorithm>

#include "objetos.h"
#include "utf.h"

namespace zuzive::plataforma {
namespace {

// CreateMutexW and its kin take names of at most MAX_PATH characters.
constexpr size_t k_max_nombre = MAX_PATH - 1;
constexpr size_t k_fin = 16;

// Folds only ASCII A to Z, in both arguments, so the match doesn't depend on the locale.
bool i_empieza(std::u16string_view n, std::u16string_view prefijo) {
  if (n.size() < prefijo.size()) return false;
  for (size_t i = 0; i < prefijo.size(); ++i) {
    char16_t a = n[i], b = prefijo[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

bool i_alto(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool i_bajo(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace


std::wstring nombre_kernel(const char *clase, std::u16string_view nombre, bool con_ambito) {
  std::u16string ambito = u"Local\\";
  if (con_ambito) {
    for (std::u16string_view p : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")})
      if (i_empieza(nombre, p)) {
        ambito = std::u16string(nombre.substr(0, p.size()));
        nombre.remove_prefix(p.size());
        break;
      }
  }
  std::u16string cabeza = ambito + u"zuzive." + zuzive::detail::de_utf8(clase) + u".";
  std::u16string resto;
  resto.reserve(nombre.size());
  for (char16_t c : nombre) {
    // '%' is escaped too, or a\b and a literal a%5Cb would share a name; the second becomes
    // a%255Cb.
    if (c == u'\\')
      resto += u"%5C";
    else if (c == u'%')
      resto += u"%25";
    else
      resto.push_back(c);
  }
  // Measured after escaping, where one backslash already counts as three units.
  if (cabeza.size() + resto.size() > k_max_nombre) {
    // The digest covers the head and the whole escaped rest, so long names differing only in the
    // dropped middle still get different digests, barring a collision.
    const std::u16string resumen = resumen_128(cabeza, resto);
    size_t fin = k_fin;
    // A tail starting on a low surrogate would split a pair, so it gives up that unit and the
    // beginning gains it.
    if (i_bajo(resto[resto.size() - fin])) --fin;
    // Unsigned: the head must stay short enough for this not to wrap. The 2 is for the two '~'.
    size_t principio = k_max_nombre - cabeza.size() - resumen.size() - 2 - fin;
    if (principio > 0 && i_alto(resto[principio - 1])) --principio;
    resto = resto.substr(0, principio) + u"~" + resumen + u"~" + resto.substr(resto.size() - fin);
  }
  return ancho(cabeza + resto);
}

std::wstring nombre_kernel_utf8(const char *clase, std::string_view nombre_utf8, bool con_ambito) {
  return nombre_kernel(clase, zuzive::detail::de_utf8(nombre_utf8), con_ambito);
}

std::string utf8_de_ancho(std::wstring_view s) {
  std::u16string u(s.begin(), s.end());
  return zuzive::detail::a_utf8(u);
}

}  // namespace zuzive::plataforma
