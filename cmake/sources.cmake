# The converters' sources, named one by one, for every build that compiles
# them: the library (CMakeLists.txt), the fuzz targets (fuzz/) and the
# WebAssembly module (wasm/).  One list, so that a file added to src/ is
# added to all three at once.
#
# Set VELMORA_SOURCES_ROOT to the tree whose src/ is listed, then include
# this file.  It sets
#   VELMORA_PORTABLE_SOURCES  everything every platform compiles;
#   VELMORA_POSIX_SOURCES     the operating-system services on Linux and the like;
#   VELMORA_WIN32_SOURCES     the same on Windows;
#   VELMORA_WASM_SOURCES      their WebAssembly stand-ins, and what
#                             Emscripten's C++ library lacks.
# The shared library's own load hook (src/entry/library_load.c) is not in
# these: only the shared library has it.
set(_velmora_src ${VELMORA_SOURCES_ROOT}/src)

set(VELMORA_PORTABLE_SOURCES
  # the exports and the file/memory frame around the two directions
  ${_velmora_src}/entry/conversion_steps.cpp
  ${_velmora_src}/entry/conversions_file.cpp
  ${_velmora_src}/entry/conversions_memory.cpp
  ${_velmora_src}/entry/exports.cpp
  ${_velmora_src}/entry/xml_input.cpp
  # the two directions' drivers
  ${_velmora_src}/convert/json_to_xml.cpp
  ${_velmora_src}/convert/jsonx_to_json.cpp
  ${_velmora_src}/convert/xml_to_json.cpp
  # JSON reader and value tree
  ${_velmora_src}/json/decimal_powers.cpp
  ${_velmora_src}/json/exact_decimal.cpp
  ${_velmora_src}/json/json_lexer.cpp
  ${_velmora_src}/json/json_parser.cpp
  ${_velmora_src}/json/json_string.cpp
  ${_velmora_src}/json/read_cases.cpp
  ${_velmora_src}/json/json_value.cpp
  ${_velmora_src}/json/member_sort.cpp
  ${_velmora_src}/json/scratch_stack.cpp
  ${_velmora_src}/json/shortest_digits.cpp
  ${_velmora_src}/json/wide_decimal_powers.cpp
  # XML writer (JSONx and its sister dialects)
  ${_velmora_src}/xmlwriter/document_header.cpp
  ${_velmora_src}/xmlwriter/number_text.cpp
  ${_velmora_src}/xmlwriter/render_document.cpp
  ${_velmora_src}/xmlwriter/render_tree.cpp
  ${_velmora_src}/xmlwriter/size_bound.cpp
  ${_velmora_src}/xmlwriter/dialect_keys.cpp
  # the warming of large blocks ahead of their filling
  ${_velmora_src}/memory/block_warming.cpp
  # XML reader
  ${_velmora_src}/xmlreader/node_pool.cpp
  ${_velmora_src}/xmlreader/reader_notes.cpp
  ${_velmora_src}/xmlreader/references.cpp
  ${_velmora_src}/xmlreader/well_formed.cpp
  ${_velmora_src}/xmlreader/xml_node.cpp
  ${_velmora_src}/xmlreader/xml_parser.cpp
  # JSONx (and its sister dialects) back to JSON, in one pass
  ${_velmora_src}/jsonxreader/dialect.cpp
  ${_velmora_src}/jsonxreader/jsonx_reader.cpp
  ${_velmora_src}/jsonxreader/key_table.cpp
  ${_velmora_src}/jsonxreader/key_text.cpp
  ${_velmora_src}/jsonxreader/markup_skip.cpp
  ${_velmora_src}/jsonxreader/references.cpp
  ${_velmora_src}/jsonxreader/value_checks.cpp
  # XML tree to JSON
  ${_velmora_src}/xmlmapper/direct_json.cpp
  ${_velmora_src}/xmlmapper/member_plan.cpp
  # text buffers, sinks, the text-mode translations and the XML reader's
  # front: UTF-16 and declared encodings to UTF-8
  ${_velmora_src}/text/declared_encoding.cpp
  ${_velmora_src}/text/line_ends.cpp
  ${_velmora_src}/text/memory_sink.cpp
  ${_velmora_src}/text/text_buffer.cpp
  ${_velmora_src}/text/utf16_decoder.cpp
  # what the file ends share on every system: the output file's window,
  # placing an error by reading the input again, the temporary files' names
  ${_velmora_src}/system/output_file.cpp
  ${_velmora_src}/system/output_target.cpp
  ${_velmora_src}/system/file_io_positions.cpp
  ${_velmora_src}/system/file_io_replacement.cpp)

set(VELMORA_POSIX_SOURCES
  ${_velmora_src}/system/file_io_posix.cpp
  ${_velmora_src}/system/output_target_posix.cpp
  ${_velmora_src}/system/huge_pages_posix.cpp
  ${_velmora_src}/system/page_warmer_posix.cpp
  ${_velmora_src}/system/memory_size_posix.cpp)

set(VELMORA_WIN32_SOURCES
  ${_velmora_src}/system/file_io_win32.cpp
  ${_velmora_src}/system/output_target_win32.cpp
  ${_velmora_src}/system/huge_pages_win32.cpp
  ${_velmora_src}/system/page_warmer_none.cpp
  ${_velmora_src}/system/memory_size_win32.cpp
  ${_velmora_src}/system/system_path_win32.cpp)

set(VELMORA_WASM_SOURCES
  ${_velmora_src}/system/wasm/charconv_double.cpp
  ${_velmora_src}/system/wasm/file_io_wasm.cpp
  ${_velmora_src}/system/wasm/huge_pages_wasm.cpp
  ${_velmora_src}/system/page_warmer_none.cpp
  ${_velmora_src}/system/wasm/memory_size_wasm.cpp)

unset(_velmora_src)

# Stops the configure when a source file under src/ is in none of the
# lists above, so that a new file cannot be left out of a build unnoticed.
function(velmora_check_listed root)
  file(GLOB_RECURSE _found RELATIVE ${root} ${root}/src/*.cpp ${root}/src/*.c)
  set(_listed ${VELMORA_PORTABLE_SOURCES} ${VELMORA_POSIX_SOURCES} ${VELMORA_WIN32_SOURCES}
    ${VELMORA_WASM_SOURCES} ${root}/src/entry/library_load.c)
  foreach(_file IN LISTS _found)
    if(NOT ${root}/${_file} IN_LIST _listed)
      message(FATAL_ERROR "${_file} is in no list of cmake/sources.cmake")
    endif()
  endforeach()
endfunction()
