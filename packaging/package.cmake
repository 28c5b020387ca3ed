# The Debian binary package, made by CPack's DEB generator from the install rules (make package).
# CPack installs into a staging tree under /usr, then prepare_package.cmake adds what only a
# package carries: the compressed manual page, the documentation and the copyright file.
set(KVFIX_PACKAGE_MAINTAINER "kvfix maintainers <maintainers@users.noreply.c-seed-f6504966.example>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvfix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "rebuild the data and index files of a KORVANEX application")
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "kvfix repairs the fixed-length data files (.BLF) and the B-tree index files"
  "(.K1 to .K4) of applications made with the KORVANEX application generator."
  "It copies every live record, with its memo chains relinked, into a new file,"
  "leaves the deleted slots behind, rebuilds every index and puts the new files"
  "in place of the old ones together. It runs full-screen in a text terminal,"
  "or without one in batch mode, and can check a file without changing it.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KVFIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies (libncursesw6, libc6, libstdc++6 ...) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/prepare_package.cmake)
# Read by prepare_package.cmake, which runs inside CPack.
set(CPACK_KVFIX_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_KVFIX_STRIP ${CMAKE_STRIP})
include(CPack)
