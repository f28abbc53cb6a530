# Installs the build tree into a scratch prefix and uses it as a library
# user would. Run by ctest (test install_tree) as
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=...
#         [-DCXX_FLAGS=...] -DPROGRAMS=a;b -P check_install.cmake
# Fails on: a header missing from the tree or one that is not public, a
# missing program or library, a public header that does not compile on its
# own with the installed tree, a consumer that does not build, link or run
# through find_package or through pkg-config, an installed program that
# does not run.
cmake_minimum_required(VERSION 3.20)

function(fail)
  string(JOIN "" _text ${ARGN})
  message(FATAL_ERROR "install_tree: ${_text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    string(JOIN " " _cmd ${ARGN})
    fail("`${_cmd}` failed (${_rc}):\n${_out}${_err}")
  endif()
  set(run_output "${_out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Headers: exactly the door of every module folder.
set(expected "")
foreach(lib rylpack vilopack)
  set(door_prefix "")
  if(lib STREQUAL "vilopack")
    set(door_prefix "vilo_")
  endif()
  file(GLOB modules LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/${lib} ${SOURCE_DIR}/${lib}/*)
  foreach(m IN LISTS modules)
    if(IS_DIRECTORY ${SOURCE_DIR}/${lib}/${m})
      list(APPEND expected ${lib}/${m}/${door_prefix}${m}.h)
    endif()
  endforeach()
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix}/include ${prefix}/include/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  fail("installed headers differ from the public ones; not public: ${extra}; missing: ${missing}")
endif()

foreach(p IN LISTS PROGRAMS)
  if(NOT EXISTS ${prefix}/bin/${p})
    fail("program ${p} is not installed")
  endif()
endforeach()
file(GLOB_RECURSE archives RELATIVE ${prefix} ${prefix}/*.a)
list(TRANSFORM archives REPLACE "^.*/" "")
list(SORT archives)
if(NOT archives STREQUAL "libvilopack.a;librylpack.a" AND NOT archives STREQUAL "librylpack.a;libvilopack.a")
  fail("installed libraries are '${archives}', not librylpack.a and libvilopack.a")
endif()

# Every installed header on its own, with the installed tree alone on the
# include path, in a consumer built with warnings as errors.
set(all_headers ${WORK_DIR}/all_headers.cpp)
set(text "// Every installed header, each compiled with only the installed tree.\n")
foreach(h IN LISTS installed)
  string(APPEND text "#include \"${h}\"\n")
endforeach()
file(WRITE ${all_headers} "${text}")

set(expected_output "image 1: 3 x 2, sum 75\nimage 2: 3 x 2, sum 135\n")
function(check_consumer exe label)
  set(out ${WORK_DIR}/${label}.ryl)
  run(${exe} ${out})
  if(NOT run_output MATCHES "^${expected_output}ViloImage [^\n]*GDV = [^\n]*\n$")
    fail("the ${label} consumer printed\n${run_output}\ninstead of\n${expected_output}ViloImage ... GDV = ...")
  endif()
endfunction()

# find_package
set(consumer_src ${CMAKE_CURRENT_LIST_DIR}/consumer)
run(${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/consumer-build
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  -DALL_HEADERS=${all_headers} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-build)
check_consumer(${WORK_DIR}/consumer-build/consumer cmake)

# pkg-config, from the .pc files of the installed tree only
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
file(GLOB_RECURSE pcfiles ${prefix}/vilopack.pc)
if(NOT pcfiles)
  fail("no vilopack.pc installed")
endif()
get_filename_component(pcdir ${pcfiles} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
unset(ENV{PKG_CONFIG_LIBDIR})
run(${PKG_CONFIG} --cflags --libs vilopack)
string(STRIP "${run_output}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
if(NOT "-lz" IN_LIST pcflags)
  fail("pkg-config --libs vilopack leaves out zlib: ${pcflags}")
endif()
separate_arguments(cxxflags UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX} -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror ${cxxflags}
  ${consumer_src}/consumer.cpp ${all_headers} ${pcflags} -o ${WORK_DIR}/consumer-pc)
check_consumer(${WORK_DIR}/consumer-pc pkg-config)

# An installed program runs from the tree alone: bandplus over the images
# the consumer wrote (input 2 the same file) writes both images.
run(${prefix}/bin/bandplus ${WORK_DIR}/cmake.ryl ${WORK_DIR}/cmake.ryl ${WORK_DIR}/band.ryl 1 2)
if(NOT EXISTS ${WORK_DIR}/band.ryl)
  fail("the installed bandplus wrote no output")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "install_tree: headers, libraries, programs, find_package and pkg-config consumers all good")
