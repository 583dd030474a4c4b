# The installed tree of the Windows build, used as an application would:
# installed into a temporary prefix, a C and a C++ consumer cross-built
# against it with CMake (find_package) and a C consumer with the compiler
# alone (headers and import library), each run under Wine with zuzive.dll
# copied beside it.
#   cmake -DBUILD=... -DSRC=... -DWORK=... -DWINE_RUN=... -DWINEPREFIX=... -DCC=... -P instalacion_windows.cmake
foreach(v BUILD SRC WORK WINE_RUN WINEPREFIX CC)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} not given")
  endif()
endforeach()

function(ejecuta)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(salida "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefijo ${WORK}/prefix)
ejecuta(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefijo})
foreach(f bin/zuzive.dll bin/zuzive.exe lib/libzuzive.dll.a include/zuzive/zuzive.h lib/cmake/zuzive/zuzive-config.cmake)
  if(NOT EXISTS ${prefijo}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# Runs PROGRAM under Wine and expects EXPECTED in what it prints.
function(corre programa esperado)
  get_filename_component(dir ${programa} DIRECTORY)
  file(COPY ${prefijo}/bin/zuzive.dll DESTINATION ${dir})
  ejecuta(${WINE_RUN} ${WINEPREFIX} ${programa})
  string(FIND "${salida}" "${esperado}" donde)
  if(donde EQUAL -1)
    message(FATAL_ERROR "${programa} printed \"${salida}\", not \"${esperado}\"")
  endif()
endfunction()

# With CMake: the package's imported target. The toolchain keeps package
# searches inside the mingw-w64 tree, so the package is named by its folder.
ejecuta(${CMAKE_COMMAND} -S ${SRC}/tests/consumidores -B ${WORK}/cm -G Ninja
        -DCMAKE_TOOLCHAIN_FILE=${SRC}/cmake/mingw-w64.cmake
        -Dzuzive_DIR=${prefijo}/lib/cmake/zuzive)
ejecuta(${CMAKE_COMMAND} --build ${WORK}/cm)
corre(${WORK}/cm/consumidor_c.exe "installed C consumer ok")
corre(${WORK}/cm/consumidor_cpp.exe "installed C++ consumer ok")

# With the compiler alone: the headers under include/zuzive and the import
# library.
file(MAKE_DIRECTORY ${WORK}/cc)
ejecuta(${CC} -std=c11 -Wall -Werror ${SRC}/tests/consumidores/consumidor.c -I${prefijo}/include
        -L${prefijo}/lib -lzuzive -o ${WORK}/cc/consumidor.exe)
corre(${WORK}/cc/consumidor.exe "installed C consumer ok")

# The installed tool runs with the DLL beside it.
ejecuta(${WINE_RUN} ${WINEPREFIX} ${prefijo}/bin/zuzive.exe version)
if(NOT salida MATCHES "^zuzive [0-9]+\\.[0-9]+\\.[0-9]+")
  message(FATAL_ERROR "zuzive.exe version printed \"${salida}\"")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "installed tree consumers ok")
