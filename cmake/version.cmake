# The version is written once, in project() of the top CMakeLists.txt.
# velmora_version_header(ROOT OUT_DIR) reads it from ROOT's CMakeLists.txt
# (for the builds that are projects of their own: wasm/, fuzz/) and writes
# OUT_DIR/velmora_version.h from ROOT/include/velmora_version.h.in.
function(velmora_version_header root out_dir)
  file(STRINGS ${root}/CMakeLists.txt line REGEX "^project\\(Velmora VERSION ")
  if(NOT line MATCHES "VERSION ([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "no project(Velmora VERSION X.Y.Z) in ${root}/CMakeLists.txt")
  endif()
  set(VELMORA_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(VELMORA_VERSION_MINOR ${CMAKE_MATCH_2})
  set(VELMORA_VERSION_PATCH ${CMAKE_MATCH_3})
  configure_file(${root}/include/velmora_version.h.in ${out_dir}/velmora_version.h @ONLY)
endfunction()
