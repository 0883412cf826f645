# What a Windows developer downloads: velmora-VERSION-windows-x64.zip in the
# build folder, holding
#   bin/velmora.dll, bin/velmora.exe
#   include/velmora.h, include/velmora_version.h
#   lib/velmora.lib   the import library in the format MSVC's linker reads
#   lib/velmora.def   the exports it was made from
#   LICENSE, THIRD-PARTY-NOTICES
# The .def is the one the linker writes of the DLL's export table, so it
# names exactly what the DLL exports; LLVM's dlltool (Debian's llvm) turns
# it into the .lib.  Without that tool the zip is left out, with a warning.
find_program(VELMORA_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16)

set(VELMORA_LINKER_DEF ${PROJECT_BINARY_DIR}/velmora-exports.def)
target_link_options(velmora PRIVATE -Wl,--output-def,${VELMORA_LINKER_DEF})

if(NOT VELMORA_DLLTOOL)
  message(WARNING "llvm-dlltool not found (Debian: llvm): no velmora.lib, no Windows zip")
  return()
endif()

set(VELMORA_ZIP_NAME velmora-${PROJECT_VERSION}-windows-x64)
set(VELMORA_ZIP ${PROJECT_BINARY_DIR}/${VELMORA_ZIP_NAME}.zip)
set(_zip_stage ${PROJECT_BINARY_DIR}/zip-stage)
set(_zip_root ${_zip_stage}/${VELMORA_ZIP_NAME})

# The linker's .def names the DLL and orders the exports as it numbered
# them: written again with the DLL's name and without those numbers, which
# callers of an import library never rely on.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/velmora.def ${PROJECT_BINARY_DIR}/velmora.lib
  COMMAND ${CMAKE_COMMAND} -DIN=${VELMORA_LINKER_DEF} -DOUT=${PROJECT_BINARY_DIR}/velmora.def
    -P ${PROJECT_SOURCE_DIR}/cmake/windows_def.cmake
  COMMAND ${VELMORA_DLLTOOL} -m i386:x86-64 -D velmora.dll -d ${PROJECT_BINARY_DIR}/velmora.def
    -l ${PROJECT_BINARY_DIR}/velmora.lib
  DEPENDS velmora ${PROJECT_SOURCE_DIR}/cmake/windows_def.cmake
  COMMENT "Import library velmora.lib"
  VERBATIM)

set(_zip_notices)
foreach(_notice LICENSE THIRD-PARTY-NOTICES)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${_notice})
    list(APPEND _zip_notices ${PROJECT_SOURCE_DIR}/${_notice})
  else()
    message(WARNING "${_notice} is missing: the Windows zip goes without it")
  endif()
endforeach()

# The binaries go without their symbols (half the DLL's size); the
# export table stays.
set(_zip_strip ${CMAKE_COMMAND} -E true)
if(CMAKE_STRIP)
  set(_zip_strip ${CMAKE_STRIP} --strip-unneeded ${_zip_root}/bin/velmora.dll ${_zip_root}/bin/velmora.exe)
endif()

# Staged whole each time (a file that left the list leaves the zip too),
# in a folder the commands run in.
file(MAKE_DIRECTORY ${_zip_stage})
add_custom_command(OUTPUT ${VELMORA_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_zip_root}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_zip_root}/bin ${_zip_root}/include ${_zip_root}/lib
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velmora> $<TARGET_FILE:velmora_cli> ${_zip_root}/bin
  COMMAND ${_zip_strip}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/include/velmora.h
    ${PROJECT_BINARY_DIR}/include/velmora_version.h ${_zip_root}/include
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/velmora.lib ${PROJECT_BINARY_DIR}/velmora.def
    ${_zip_root}/lib
  COMMAND ${CMAKE_COMMAND} -E copy ${_zip_notices} ${_zip_root}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${VELMORA_ZIP} --format=zip ${VELMORA_ZIP_NAME}
  WORKING_DIRECTORY ${_zip_stage}
  DEPENDS velmora velmora_cli ${PROJECT_BINARY_DIR}/velmora.lib ${PROJECT_SOURCE_DIR}/include/velmora.h
    ${PROJECT_BINARY_DIR}/include/velmora_version.h ${_zip_notices}
  COMMENT "Windows zip ${VELMORA_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(velmora_windows_zip ALL DEPENDS ${VELMORA_ZIP})
