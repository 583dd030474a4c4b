# The export lists (tests/exports/*.txt): every line that starts with a name
# is a function the shared library exports; other lines are comments.
# Included by the build (for the Windows module-definition file) and by
# tests/check_exports.cmake, so that both read the lists the same way.

# Sets `salida` to the sorted names of every list in `carpeta`, and
# `ficheros_salida` (when given) to the lists read.
function(zz_lee_exportes carpeta salida)
  file(GLOB listas ${carpeta}/*.txt)
  set(nombres "")
  foreach(f ${listas})
    file(STRINGS ${f} de_f REGEX "^[A-Za-z_]")
    list(APPEND nombres ${de_f})
  endforeach()
  list(REMOVE_DUPLICATES nombres)
  list(SORT nombres)
  set(${salida} ${nombres} PARENT_SCOPE)
  if(ARGC GREATER 2)
    set(${ARGV2} ${listas} PARENT_SCOPE)
  endif()
endfunction()

# Writes the module-definition file of zuzive.dll: the DLL exports by name
# the functions of the lists, exactly those (as the version script does on
# Linux). Written again only when its text changes; the build is configured
# again when a list changes or one is added.
function(zz_escribe_def carpeta fichero_def)
  zz_lee_exportes(${carpeta} nombres listas)
  # (a list added or removed; a list changed)
  file(GLOB vigila CONFIGURE_DEPENDS ${carpeta}/*.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${listas})
  set(texto "LIBRARY zuzive.dll\nEXPORTS\n")
  foreach(n ${nombres})
    string(APPEND texto "  ${n}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${fichero_def} CONTENT "${texto}" @ONLY)
endfunction()
