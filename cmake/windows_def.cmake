# cmake -DIN=LINKER.def -DOUT=velmora.def -P windows_def.cmake
# The linker's module-definition file of velmora.dll ("EXPORTS", then
# "    NAME @N" per export) written as the DLL's own: its LIBRARY line, and
# each name without its number.
file(STRINGS ${IN} _lines)
set(_out "LIBRARY \"velmora.dll\"\nEXPORTS\n")
set(_count 0)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)( @[0-9]+)?[ \t]*$")
    string(APPEND _out "    ${CMAKE_MATCH_1}\n")
    math(EXPR _count "${_count} + 1")
  endif()
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "${IN} names no export")
endif()
file(WRITE ${OUT} "${_out}")
