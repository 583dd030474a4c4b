// The message box of vxassert_caja_mensaje_u on Windows
// (support/src/caja_windows.cpp), built alone with the environment query it
// asks: shown with its title and text, closed by its OK button, and never
// shown in a test run.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "caja_windows.h"

namespace {

// The box titled titulo once it is there; null when the call came back
// without one, or after a minute (the test fails instead of hanging).
HWND i_espera_caja(const wchar_t *titulo, const std::future<int16_t> &llamada) {
  for (int i = 0; i < 6000; ++i) {
    if (HWND h = FindWindowW(L"#32770", titulo)) return h;
    if (llamada.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return nullptr;
  }
  return nullptr;
}

std::wstring i_texto_de_la_caja(HWND caja) {
  // The text of a message box is its static control 0xFFFF.
  wchar_t b[256] = {};
  GetDlgItemTextW(caja, 0xFFFF, b, 256);
  return b;
}

TEST(CajaWindows, SeMuestraConSuTituloYTextoYVuelveAlAceptar) {
  _putenv_s("ENPRUEBA", "");
  const std::wstring titulo = L"zuzive prueba " + std::to_wstring(GetCurrentProcessId());
  std::u16string titulo16(titulo.begin(), titulo.end());
  auto r = std::async(std::launch::async,
                      [&] { return caja_windows_muestra_u(titulo16.c_str(), u"No se han cerrado: a.txt ñ"); });
  HWND caja = i_espera_caja(titulo.c_str(), r);
  if (caja == nullptr && r.wait_for(std::chrono::seconds(0)) == std::future_status::ready && r.get() == FALSO)
    GTEST_SKIP() << "no desktop to show a box on (Wine without a display)";
  ASSERT_NE(caja, nullptr);
  EXPECT_EQ(i_texto_de_la_caja(caja), L"No se han cerrado: a.txt \u00f1");
  PostMessageW(caja, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_EQ(r.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(r.get(), CIERTO);
}

TEST(CajaWindows, EnUnaPruebaNoSeMuestra) {
  _putenv_s("ENPRUEBA", "1");
  EXPECT_EQ(caja_windows_muestra_u(u"t", u"no espera"), FALSO);
  _putenv_s("ENPRUEBA", "");
}

}  // namespace
