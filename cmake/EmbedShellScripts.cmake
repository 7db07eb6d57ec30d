# Embeds the page side of the shell's bridge (src/shell/bridge/*.js) as a
# byte array, so that the script stays a real file of its own.
set(MURMALINE_BRIDGE_SCRIPT ${CMAKE_SOURCE_DIR}/src/shell/bridge/murmaline_bridge.js)
set(MURMALINE_BRIDGE_SCRIPT_CPP ${CMAKE_BINARY_DIR}/generated/bridge_script_data.cpp)
add_custom_command(
  OUTPUT ${MURMALINE_BRIDGE_SCRIPT_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${MURMALINE_BRIDGE_SCRIPT} -DOUTPUT=${MURMALINE_BRIDGE_SCRIPT_CPP}
          -DSYMBOL=bridge_script_text -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${MURMALINE_BRIDGE_SCRIPT} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding the bridge script"
  VERBATIM)
