# FLINT (with the MPFR it needs) as the target quorix_flint, for the fast
# product of src/kernels/: built once per machine by scripts/build-flint.sh on
# the private GMP, static, and linked in with none of its symbols visible.
# Only where FLINT's small-prime FFT exists and the module owns its GMP:
# x86-64 (Linux and 64-bit Windows, on CPUs with AVX2) and aarch64 Linux (on
# NEON), with the private GMP. Elsewhere (32-bit Windows, the system's GMP)
# every product is GMP's. QUORIX_FLINT_ROOT names such a build instead.
set(flint_default OFF)
if(NOT QUORIX_SYSTEM_GMP AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|aarch64)$")
  set(flint_default ON)
endif()
option(QUORIX_FLINT "Products above the crossovers through FLINT's FFT (AVX2 on x86-64, NEON on aarch64)"
  ${flint_default})

file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/sources.env QUORIX_FLINT_VERSION REGEX "^FLINT_VERSION=")
string(REPLACE "FLINT_VERSION=" "" QUORIX_FLINT_VERSION "${QUORIX_FLINT_VERSION}")

if(NOT QUORIX_FLINT)
  return()
endif()
if(QUORIX_SYSTEM_GMP)
  message(FATAL_ERROR "QUORIX_FLINT needs the private GMP (its memory functions are the module's)")
endif()

if(NOT QUORIX_FLINT_ROOT)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-flint.sh ${QUORIX_GMP_HOST}
    OUTPUT_VARIABLE QUORIX_FLINT_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE flint_built)
  if(NOT flint_built EQUAL 0)
    message(FATAL_ERROR "scripts/build-flint.sh could not build FLINT (see above); "
      "-DQUORIX_FLINT_ROOT=<prefix> names a build, -DQUORIX_FLINT=OFF leaves every product to GMP")
  endif()
  message(STATUS "private FLINT ${QUORIX_FLINT_VERSION}: ${QUORIX_FLINT_ROOT}")
endif()
# FLINT's own thread pool, which the module never starts (its products run
# on the module's pool), needs pthreads on Linux; the DLL's FLINT is built
# without (scripts/build-flint.sh).
set(flint_threads)
if(NOT WIN32)
  find_package(Threads REQUIRED)
  set(flint_threads Threads::Threads)
endif()
add_library(quorix_mpfr STATIC IMPORTED)
set_target_properties(quorix_mpfr PROPERTIES
  IMPORTED_LOCATION "${QUORIX_FLINT_ROOT}/lib/libmpfr.a" INTERFACE_LINK_LIBRARIES quorix_gmp)
add_library(quorix_flint STATIC IMPORTED)
set_target_properties(quorix_flint PROPERTIES
  IMPORTED_LOCATION "${QUORIX_FLINT_ROOT}/lib/libflint.a"
  INTERFACE_INCLUDE_DIRECTORIES "${QUORIX_FLINT_ROOT}/include"
  INTERFACE_LINK_LIBRARIES "quorix_mpfr;${flint_threads};m")

# quorix_use_flint(<target>): the module's FLINT side in <target>. FLINT's
# headers for its FFT need the instructions FLINT was built for; only
# flint_product.cpp sees them, and it runs only on CPUs that have them.
function(quorix_use_flint target)
  set(source ${PROJECT_SOURCE_DIR}/src/kernels/flint_product.cpp)
  target_sources(${target} PRIVATE ${source})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
  endif()
  target_compile_definitions(${target} PRIVATE QUORIX_FLINT)
  target_link_libraries(${target} PRIVATE quorix_flint)
endfunction()
