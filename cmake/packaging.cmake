# `make package`: three Debian packages, as Debian lays out a library:
#   libvelmora1     the shared library under its SONAME, in the multiarch
#                   folder, with its shlibs file and the ldconfig trigger;
#   libvelmora-dev  the header, the development link, the CMake and
#                   pkg-config files;
#   velmora         the command, its man page and its relink kit.
# Their dependencies are read off the binaries by dpkg-shlibdeps, which
# finds the C and C++ runtimes and nothing else.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts documents between JSON and XML")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@velmora.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev command)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library found by dpkg-shlibdeps is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libvelmora${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIB_DESCRIPTION "converts documents between JSON and XML (shared library)
JSON becomes JSONx or a sister dialect, XML becomes one line of compact
JSON. This package holds the shared library libvelmora.")
# The shlibs file is written by hand (CPack's would name the package it
# is built for by the project's name), with the ldconfig trigger beside
# it.  CPack also writes postinst and postrm scripts that call ldconfig for
# any library under /usr/lib; the trigger makes them redundant, and the
# lintian override says so.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/shlibs.in ${PROJECT_BINARY_DIR}/debian-lib/shlibs @ONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
  "${PROJECT_BINARY_DIR}/debian-lib/shlibs;${PROJECT_SOURCE_DIR}/packaging/debian/triggers")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvelmora-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libvelmora${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "converts documents between JSON and XML (development files)
The C header of libvelmora, its development link, and the CMake package
and pkg-config files that find it.")

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_COMMAND_DESCRIPTION "converts documents between JSON and XML (command)
The velmora command converts JSON files to JSONx and XML files to compact
JSON, one file, a standard stream or a folder at a time.")

# What Debian's policy asks beyond the installed files (lintian checks it)
# is added to the staged trees only: the gzipped man page, each package's
# copyright and changelog.
set(CPACK_VELMORA_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_VELMORA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_VELMORA_PACKAGES "lib=libvelmora${PROJECT_VERSION_MAJOR};dev=libvelmora-dev;command=velmora")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/policy-files.cmake)
include(CPack)
