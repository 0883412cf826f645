# Run by CPack after the staging install, before the .deb is made: adds what
# Debian's policy asks of a package and `cmake --install` does not do, so
# that an install into a prefix stays as it is.
#   - the man page gzipped, without a time stamp, so the package is
#     reproducible;
#   - /usr/share/doc/velmora/copyright and changelog.gz;
#   - the lintian override for the deliberately static command.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/velmora")
  message(FATAL_ERROR "policy-files.cmake: no staged install at ${root}")
endif()

function(velmora_gzip source target)
  execute_process(COMMAND gzip -9 -n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source}: ${failed}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  velmora_gzip("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

# The changelog's first entry is the release being packaged: its version
# must be the project's (CPACK_PACKAGE_VERSION comes from project()).
file(STRINGS "${CPACK_VELMORA_DEBIAN_DIR}/changelog" first_entry LIMIT_COUNT 1)
if(NOT first_entry MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog starts with '${first_entry}', not version "
    "${CPACK_PACKAGE_VERSION} of project(): add the release's entry")
endif()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}" "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_VELMORA_DEBIAN_DIR}/copyright" "${doc}/copyright")
velmora_gzip("${CPACK_VELMORA_DEBIAN_DIR}/changelog" "${doc}/changelog.gz")
file(COPY_FILE "${CPACK_VELMORA_DEBIAN_DIR}/lintian-overrides"
  "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
file(CHMOD "${doc}/copyright" "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
