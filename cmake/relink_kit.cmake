# What lets a user relink the command: it carries the GNU C library
# statically, whose licence asks that users can link it again with a
# modified C library.  The kit is the command's own object files, the
# converters' archive and a script that links them as the build did.
# Installed (component `command`) to lib/velmora/relink only where the
# command is linked statically; `make relink-kit` stages it in the build.
if(WIN32 OR NOT VELMORA_STATIC_CLI OR VELMORA_SANITIZE OR NOT VELMORA_CAN_LINK_STATIC)
  return()
endif()
set(VELMORA_RELINK_DIR lib/velmora/relink)
install(FILES $<TARGET_OBJECTS:velmora_cli> DESTINATION ${VELMORA_RELINK_DIR}/objects COMPONENT command)
install(FILES $<TARGET_FILE:velmora_core> DESTINATION ${VELMORA_RELINK_DIR} COMPONENT command)
install(PROGRAMS packaging/relink/relink.sh DESTINATION ${VELMORA_RELINK_DIR} COMPONENT command)
install(FILES packaging/relink/README DESTINATION ${VELMORA_RELINK_DIR} COMPONENT command)
