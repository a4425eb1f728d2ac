# GMP as the imported target quorix_gmp.
# On Linux: the system's shared GMP through pkg-config (Debian's libgmp.a is not
# position-independent). For Windows builds the toolchain file names a static
# GMP with QUORIX_GMP_ROOT.
if(QUORIX_GMP_ROOT)
  add_library(quorix_gmp STATIC IMPORTED)
  set_target_properties(quorix_gmp PROPERTIES
    IMPORTED_LOCATION "${QUORIX_GMP_ROOT}/lib/libgmp.a"
    INTERFACE_INCLUDE_DIRECTORIES "${QUORIX_GMP_ROOT}/include")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)
  add_library(quorix_gmp INTERFACE)
  target_link_libraries(quorix_gmp INTERFACE PkgConfig::GMP)
endif()
