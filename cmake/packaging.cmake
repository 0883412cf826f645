# `make package`: one Debian package with the library, the header, the
# command and the man page.  Its dependencies are read off the binaries by
# dpkg-shlibdeps, which finds the C and C++ runtimes and nothing else.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts documents between JSON and XML")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@velmora.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library found by dpkg-shlibdeps is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "JSON becomes JSONx or a sister dialect, XML becomes one line of compact JSON.\nThe package holds libvelmora, its C header, the CMake and pkg-config files\nand the velmora command.")
set(CPACK_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
# What Debian's policy asks beyond the installed files (lintian checks it):
# a shlibs file and the ldconfig trigger for the library, and, added to the
# staged tree only, the gzipped man page, copyright and changelog.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_VELMORA_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/policy-files.cmake)
include(CPack)
