# GMP as the target quorix_gmp.
#
# By default the module carries a private, static GMP of the pinned version
# (cmake/sources.env), built once per machine by scripts/build-gmp.sh and
# linked in with none of its symbols visible: nothing else in the host's
# process can see or configure it, so the module may give it its own memory
# functions. QUORIX_GMP_ROOT names such a build instead (a prefix holding
# lib/libgmp.a and include/gmp.h).
#
# QUORIX_SYSTEM_GMP links the system's shared GMP, for distributors. That
# GMP is the host's too: running out of memory then still aborts, and the
# host's GMP settings (its memory functions) apply to the module.
option(QUORIX_SYSTEM_GMP "Link the system's shared GMP instead of a private one" OFF)
set(QUORIX_GMP_HOST "" CACHE STRING "GNU triple of the private GMP's target (default: this machine)")

file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/sources.env QUORIX_GMP_VERSION REGEX "^GMP_VERSION=")
string(REPLACE "GMP_VERSION=" "" QUORIX_GMP_VERSION "${QUORIX_GMP_VERSION}")

if(QUORIX_SYSTEM_GMP)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GMP REQUIRED QUIET IMPORTED_TARGET gmp)
  add_library(quorix_gmp INTERFACE)
  target_link_libraries(quorix_gmp INTERFACE PkgConfig::GMP)
  target_compile_definitions(quorix_gmp INTERFACE QUORIX_SYSTEM_GMP)
  set(QUORIX_GMP_VERSION ${GMP_VERSION})
  message(STATUS "the module's GMP: the system's shared GMP ${GMP_VERSION} (${GMP_LINK_LIBRARIES})")
  return()
endif()

if(NOT QUORIX_GMP_ROOT)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-gmp.sh ${QUORIX_GMP_HOST}
    OUTPUT_VARIABLE QUORIX_GMP_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE gmp_built)
  if(NOT gmp_built EQUAL 0)
    message(FATAL_ERROR "scripts/build-gmp.sh could not build GMP (see above); "
      "-DQUORIX_GMP_ROOT=<prefix> names a GMP build, -DQUORIX_SYSTEM_GMP=ON uses the system's")
  endif()
endif()
message(STATUS "the module's GMP: private, static GMP ${QUORIX_GMP_VERSION} (${QUORIX_GMP_ROOT})")
add_library(quorix_gmp STATIC IMPORTED)
set_target_properties(quorix_gmp PROPERTIES
  IMPORTED_LOCATION "${QUORIX_GMP_ROOT}/lib/libgmp.a"
  INTERFACE_INCLUDE_DIRECTORIES "${QUORIX_GMP_ROOT}/include")
