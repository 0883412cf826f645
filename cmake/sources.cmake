# The converters' sources, named once for the three builds that compile
# them: the library (CMakeLists.txt), the WebAssembly module (wasm/) and
# the fuzzing build (fuzz/).  Paths are relative to the tree's root; each
# build prepends its own.  A new source file is added here.
set(VELMORA_SOURCES_COMMON
  src/entry/conversions.cpp
  src/entry/exports.cpp
  src/entry/json_to_xml.cpp
  src/json/decimal_powers.cpp
  src/json/json_lexer.cpp
  src/json/json_parser.cpp
  src/json/json_string.cpp
  src/json/json_value.cpp
  src/json/member_sort.cpp
  src/json/scratch_stack.cpp
  src/platform/memory_sink.cpp
  src/platform/output_translation.cpp
  src/platform/text_buffer.cpp
  src/xmlmapper/compact_writer.cpp
  src/xmlmapper/member_plan.cpp
  src/xmlmapper/region_allocator.cpp
  src/xmlmapper/tree_to_json.cpp
  src/xmlmapper/xml_to_json.cpp
  src/xmlreader/node_pool.cpp
  src/xmlreader/references.cpp
  src/xmlreader/xml_node.cpp
  src/xmlreader/xml_parser.cpp
  src/xmlwriter/document_defaults.cpp
  src/xmlwriter/documents.cpp
  src/xmlwriter/escaping.cpp
  src/xmlwriter/number_text.cpp
  src/xmlwriter/render_tree.cpp
  src/xmlwriter/size_bound.cpp
  src/xmlwriter/tags.cpp)
# The platform layer has one file per system for what differs.
set(VELMORA_SOURCES_POSIX
  src/platform/file_io_posix.cpp
  src/platform/huge_pages_posix.cpp
  src/platform/memory_size_posix.cpp)
set(VELMORA_SOURCES_WIN32
  src/platform/file_io_win32.cpp
  src/platform/huge_pages_win32.cpp
  src/platform/memory_size_win32.cpp)
set(VELMORA_SOURCES_WASM
  src/platform/wasm/charconv_double.cpp
  src/platform/wasm/file_io_wasm.cpp
  src/platform/wasm/huge_pages_wasm.cpp
  src/platform/wasm/memory_size_wasm.cpp)
