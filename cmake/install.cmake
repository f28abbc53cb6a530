# What `cmake --install` (and `make install PREFIX=...`) puts in place:
#   bin/                                   the programs
#   lib/librylpack.a, lib/libvilopack.a    the static libraries
#   include/rylpack/<module>/<module>.h    the public headers only (see
#   include/vilopack/<module>/vilo_...h    bandtools_library)
#   lib/cmake/bandtools/                   find_package(bandtools) with the
#                                          targets bandtools::rylpack and
#                                          bandtools::vilopack
#   lib/pkgconfig/rylpack.pc, vilopack.pc  the same for pkg-config
include(CMakePackageConfigHelpers)

# The programs a user runs; a new program is one more line here.
set(BANDTOOLS_PROGRAMS
  bandplus
  bandminus
  rylcat
  rylinfo
  rylpng
  rylconv
)
install(TARGETS ${BANDTOOLS_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS rylpack vilopack EXPORT bandtoolsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/bandtools)
install(EXPORT bandtoolsTargets NAMESPACE bandtools:: DESTINATION ${_cmakedir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/bandtoolsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/bandtoolsConfig.cmake INSTALL_DESTINATION ${_cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/bandtoolsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/bandtoolsConfig.cmake
  ${PROJECT_BINARY_DIR}/bandtoolsConfigVersion.cmake DESTINATION ${_cmakedir})

# The .pc files find the prefix from their own place (${pcfiledir}), so that
# `cmake --install --prefix` elsewhere than the configured prefix, and a
# moved tree, still point at the installed headers and libraries.
set(_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(BANDTOOLS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _pc_up "/${_pcdir}" "/")
  string(REGEX REPLACE "/$" "" _pc_up "${_pc_up}")
  set(BANDTOOLS_PC_PREFIX "\${pcfiledir}/${_pc_up}")
endif()
foreach(_pc rylpack vilopack)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${_pc}.pc DESTINATION ${_pcdir})
endforeach()

# Installs into a scratch prefix and builds a small program against the
# installed tree, once through find_package and once through pkg-config.
if(BANDTOOLS_TESTS)
  set(_consumer_flags "")
  if(BANDTOOLS_SANITIZE)
    # The installed libraries carry the sanitizers' calls.
    set(_consumer_flags "-fsanitize=address,undefined -fno-sanitize-recover=all")
  endif()
  add_test(NAME install_tree
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${PROJECT_BINARY_DIR}/install-test
      -DCXX=${CMAKE_CXX_COMPILER}
      -DCXX_FLAGS=${_consumer_flags}
      "-DPROGRAMS=${BANDTOOLS_PROGRAMS}"
      -P ${PROJECT_SOURCE_DIR}/tests/install/check_install.cmake)
  set_tests_properties(install_tree PROPERTIES TIMEOUT 300)
endif()
