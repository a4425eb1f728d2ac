# On Debian, configuring installs with apt-get what the build and its tests
# need and the machine lacks (as root; otherwise it says what is missing).
if(CMAKE_CROSSCOMPILING OR NOT EXISTS /usr/bin/dpkg-query)
  return()
endif()
set(quorix_packages pkg-config)
if(QUORIX_BUILD_TESTS)
  # The tests' host with a GMP of its own links the system's.
  list(APPEND quorix_packages libgtest-dev libgmp-dev python3 binutils)
endif()
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/install-missing.sh ${quorix_packages}
  RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(WARNING "could not install all of: ${quorix_packages}")
endif()
