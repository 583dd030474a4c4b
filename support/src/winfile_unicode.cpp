// winfile by wide name: the names become UTF-8 here, the system's side is
// the platform's (winfile.h); the reports of the opens and writes are made
// here, in the library's language.
#include "winfile_unicode.h"

#include <string>

#include "dorudar.h"
#include "idioma_textos.h"
#include "unicode.h"
#include "vxassert.h"
#include "vxlongpath.h"
#include "base_windows.h"

namespace pl = zuzive::plataforma;

namespace {

constexpr const char *k_modulo = "winfile";

winfile_handle i_abre(const char16_t *nombre, pl::apertura_fichero como) {
  if (nombre == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  pl::aviso_comparticion aviso;
  winfile_handle h = pl::abre_fichero(zuzive::detail::a_utf8(nombre).c_str(), como, &aviso);
  zuzive::detail::informa_aviso_comparticion(aviso);
  return h;
}

winfile_handle i_abre_escritura(const char16_t *nombre, pl::apertura_fichero como) {
  winfile_handle h = i_abre(nombre, como);
  return h ? h : WINFILE_HANDLE_INVALIDO;
}

// Reports the failure of the last call on the name, in the library's
// language, with the system's text of the last error.
void i_informa(zuzive::detail::texto_propio que_id, const char16_t *nombre) {
  uint32_t codigo = GetLastError();
  const std::u16string que = zuzive::detail::de_utf8(zuzive::detail::texto(que_id));
  char16_t *sistema = strgetlasterror_texto_cod_error(codigo);
  char16_t *mensaje = copiaforu_nousar_formatea(u"%s %s: %s", que.c_str(), nombre ? nombre : u"(null)", sistema);
  error_interno_msg_u(u"winfile", k_modulo, __LINE__, mensaje, FALSO);
  widestr_nousar_destruye(&mensaje, k_modulo, __LINE__);
  widestr_nousar_destruye(&sistema, k_modulo, __LINE__);
  SetLastError(codigo);
}

}  // namespace

extern "C" {

winfile_handle winfile_abre_fichero_lectura(const char16_t *nombre) {
  return i_abre(nombre, pl::apertura_fichero::lectura);
}

winfile_handle winfile_abre_fichero_lectura_compartida(const char16_t *nombre) {
  return i_abre(nombre, pl::apertura_fichero::lectura_compartida);
}

winfile_handle winfile_abre_fichero_escritura(const char16_t *nombre) {
  winfile_handle h = i_abre_escritura(nombre, pl::apertura_fichero::escritura);
  if (h == WINFILE_HANDLE_INVALIDO) i_informa(zuzive::detail::texto_propio::no_abre_para_escribir, nombre);
  return h;
}

winfile_handle winfile_abre_fichero_escritura_seguro(const char16_t *nombre) {
  return i_abre_escritura(nombre, pl::apertura_fichero::escritura);
}

winfile_handle winfile_abre_fichero_append_escritura_seguro(const char16_t *nombre) {
  return i_abre_escritura(nombre, pl::apertura_fichero::anadido);
}

void winfile_graba_buffer(winfile_handle fichero, const char16_t *nombre, const void *bytes, uint32_t n) {
  if (!winfile_graba_buffer_seguro(fichero, bytes, n)) i_informa(zuzive::detail::texto_propio::no_escribe_en, nombre);
}

}  // extern "C"
