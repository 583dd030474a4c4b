// The DLL's entry. The DLL pins itself as it loads: FreeLibrary never frees
// it, as -z nodelete keeps the shared object on POSIX. Threads keep calls
// into its code for as long as they live (the end of a thread that held a
// mutex gives its records up, a thread's C++ and pthread-local values are
// destroyed, the claims' thread waits for work), and a host may unload it
// while such a thread still runs: that code must still be there when the
// thread ends.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD motivo, LPVOID) {
  if (motivo == DLL_PROCESS_ATTACH) {
    HMODULE propio = nullptr;
    // (a function of the DLL's own names the module)
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&DllMain), &propio);
  }
  return TRUE;
}
