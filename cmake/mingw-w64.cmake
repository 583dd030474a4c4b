# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64-posix),
# the programs run under Wine (wine64) through cmake/wine-run.sh:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers: their C++ runtime has std::thread (over winpthread).
set(ZZ_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZZ_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZZ_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZZ_MINGW}-windres)

# Headers and libraries come from the mingw-w64 tree only; programs that run
# during the build are the machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${ZZ_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread) is linked into every
# executable and into the DLL, so each binary needs only the system's DLLs and
# runs from any folder, under Wine or on Windows, with nothing copied beside
# it. The C interface passes no C++ object between the DLL and its callers,
# and the C heap (msvcrt's) is one for all of them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the programs under Wine, in a prefix of the
# build tree's own (made at its first use; tools/test.sh --windows makes it
# and keeps its server running for the whole test run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
