// The message box of the Windows build: MessageBoxW on the UTF-16 texts as
// they are (char16_t and wchar_t are both UTF-16 there).
#include "caja_windows.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "env.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide texts of Windows are UTF-16");

extern "C" int16_t caja_windows_muestra_u(const char16_t *titulo, const char16_t *texto) {
  if (env_esta_definido_ENPRUEBA()) return FALSO;
  // Task-modal and in front: the box comes with no window of the
  // application's own to belong to, often while the process ends.
  const UINT estilo = MB_OK | MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND;
  const int r = MessageBoxW(nullptr, texto ? reinterpret_cast<const wchar_t *>(texto) : L"",
                            titulo ? reinterpret_cast<const wchar_t *>(titulo) : nullptr, estilo);
  // (0 when it could not be shown; some implementations answer -1)
  return r > 0 ? CIERTO : FALSO;
}
