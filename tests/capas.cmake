# The layers are the build's to enforce: a file of one layer that includes a
# header of a layer above it (or one that is private to another layer) does
# not compile. Each probe is a one-line source compiled with exactly the
# include folders and usage requirements of its layer's target; a probe that
# may see its header must build, one that may not must fail for that header.
set(ZZ_SONDAS
  # name             target             header                   seen
  "base_plataforma    zuzive_base        plataforma.h             NO"
  "plataforma_propia  zuzive_plataforma  base_windows.h           SI"
  "plataforma_base    zuzive_plataforma  utf.h                    SI"
  "plataforma_soporte zuzive_plataforma  vxassert.h               NO"
  "plataforma_modulo  zuzive_plataforma  messages/mensajes.h      NO"
  "soporte_interfaz   zuzive_soporte     plataforma.h             SI"
  "soporte_backend    zuzive_soporte     llamadas.h               NO"
  "soporte_modulo     zuzive_soporte     messages/mensajes.h      NO"
  "modulo_soporte     zuzive_objs        vezurev.h                SI"
  "modulo_backend     zuzive_objs        sistema.h                NO"
  "herramienta_api    zuzive_tool        zuzive/zuzive.h          SI"
  "herramienta_modulo zuzive_tool        md5/md5_nucleo.h         NO"
  "herramienta_soporte zuzive_tool       vezurev.h                NO"
  "herramienta_interfaz zuzive_tool      plataforma.h             NO")
foreach(s ${ZZ_SONDAS})
  string(REGEX REPLACE "[ \t]+" ";" campos "${s}")
  list(GET campos 0 nombre)
  list(GET campos 1 objetivo)
  list(GET campos 2 cabecera)
  list(GET campos 3 visto)
  set(fuente ${CMAKE_CURRENT_BINARY_DIR}/sondas/${nombre}.cpp)
  file(WRITE ${fuente} "#include \"${cabecera}\"\n")
  add_library(zz_sonda_${nombre} OBJECT EXCLUDE_FROM_ALL ${fuente})
  target_include_directories(zz_sonda_${nombre} PRIVATE $<TARGET_PROPERTY:${objetivo},INCLUDE_DIRECTORIES>)
  target_link_libraries(zz_sonda_${nombre} PRIVATE $<TARGET_PROPERTY:${objetivo},LINK_LIBRARIES>)
  add_test(NAME capas_${nombre}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target zz_sonda_${nombre})
  # One build at a time in the tree.
  set_tests_properties(capas_${nombre} PROPERTIES RESOURCE_LOCK zz_arbol_de_build)
  if(visto STREQUAL "NO")
    string(REPLACE "." "\\." patron "${cabecera}")
    set_tests_properties(capas_${nombre} PROPERTIES PASS_REGULAR_EXPRESSION "${patron}: No such file")
  endif()
endforeach()
