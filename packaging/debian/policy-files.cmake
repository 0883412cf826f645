# Run by CPack after the staging install, before the .debs are made: adds
# what Debian's policy asks of each package and `cmake --install` does not
# do, so that an install into a prefix stays as it is.
#   - the man page gzipped, without a time stamp, so the package is
#     reproducible;
#   - /usr/share/doc/PACKAGE/copyright, changelog.gz and the third-party
#     notices, in every package;
#   - the lintian override for the deliberately static command.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT EXISTS "${stage}/command${CPACK_PACKAGING_INSTALL_PREFIX}/bin/velmora")
  message(FATAL_ERROR "policy-files.cmake: no staged install at ${stage}")
endif()

function(velmora_gzip source target)
  execute_process(COMMAND gzip -9 -n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source}: ${failed}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(velmora_copy source target)
  file(COPY_FILE "${source}" "${target}")
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The changelog's first entry is the release being packaged: its version
# must be the project's (CPACK_PACKAGE_VERSION comes from project()).
file(STRINGS "${CPACK_VELMORA_DEBIAN_DIR}/changelog" first_entry LIMIT_COUNT 1)
if(NOT first_entry MATCHES "^velmora \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog starts with '${first_entry}', not version "
    "${CPACK_PACKAGE_VERSION} of project(): add the release's entry")
endif()

foreach(pair IN LISTS CPACK_VELMORA_PACKAGES)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  set(root "${stage}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  file(GLOB pages "${root}/share/man/man*/*.[1-9]")
  foreach(page IN LISTS pages)
    velmora_gzip("${page}" "${page}.gz")
    file(REMOVE "${page}")
  endforeach()
  # The project's own doc folder (LICENSE, notices) is the package's.
  file(REMOVE_RECURSE "${root}/share/doc/Velmora")
  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  velmora_copy("${CPACK_VELMORA_DEBIAN_DIR}/copyright" "${doc}/copyright")
  velmora_copy("${CPACK_VELMORA_SOURCE_DIR}/THIRD-PARTY-NOTICES" "${doc}/THIRD-PARTY-NOTICES")
  velmora_gzip("${CPACK_VELMORA_DEBIAN_DIR}/changelog" "${doc}/changelog.gz")
  if(EXISTS "${CPACK_VELMORA_DEBIAN_DIR}/${package}.lintian-overrides")
    file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
    velmora_copy("${CPACK_VELMORA_DEBIAN_DIR}/${package}.lintian-overrides" "${root}/share/lintian/overrides/${package}")
  endif()
endforeach()
