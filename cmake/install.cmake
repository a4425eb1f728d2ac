# cmake --install: the module, its header, quorix-call, a pkg-config file and
# a CMake package (find_package(quorix) gives quorix::quorix).
include(CMakePackageConfigHelpers)

set(QUORIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorix)

install(TARGETS quorix EXPORT quorixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS quorix-call RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/quorix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT quorixTargets NAMESPACE quorix:: DESTINATION ${QUORIX_CMAKE_DIR})
configure_package_config_file(cmake/quorixConfig.cmake.in quorixConfig.cmake
  INSTALL_DESTINATION ${QUORIX_CMAKE_DIR})
write_basic_package_version_file(quorixConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorixConfig.cmake ${PROJECT_BINARY_DIR}/quorixConfigVersion.cmake
  DESTINATION ${QUORIX_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so an unpacked release
# tree works wherever it is put.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QUORIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH QUORIX_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" QUORIX_PC_PREFIX "\${pcfiledir}/${QUORIX_PC_PREFIX}")
endif()
configure_file(cmake/quorix.pc.in quorix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
