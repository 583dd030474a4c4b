# Installation: headers (under include/zuzive/, for #include <zuzive/NAME.h>),
# the tool with its manual page, the shared library with its SONAME links, a CMake
# package (find_package(zuzive CONFIG) -> zuzive::zuzive) and zuzive.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

file(GLOB ZUZIVE_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${ZUZIVE_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zuzive)

# (On Windows the DLL goes to bin/ and its import library, which programs
# link against, to lib/.)
install(TARGETS zuzive EXPORT zuzive-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installed tool finds the library beside it, wherever the tree is moved.
set_target_properties(zuzive_tool PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS zuzive_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/zuzive.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(EXPORT zuzive-targets NAMESPACE zuzive:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zuzive)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zuzive-config.cmake.in
  ${PROJECT_BINARY_DIR}/zuzive-config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zuzive)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zuzive-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zuzive-config.cmake ${PROJECT_BINARY_DIR}/zuzive-config-version.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zuzive)

# The .pc file finds its prefix from where it lies, so the tree can move.
file(RELATIVE_PATH ZZ_PC_A_PREFIJO ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/zuzive.pc.in ${PROJECT_BINARY_DIR}/zuzive.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zuzive.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
