# Embeds the built front end (dist/) into the executable as a Brotli table.
# Without a built front end, a minimal entry page is embedded instead.
if(EXISTS ${CMAKE_SOURCE_DIR}/dist/index.html)
  set(MURMALINE_ASSET_DIR ${CMAKE_SOURCE_DIR}/dist)
else()
  set(MURMALINE_ASSET_DIR ${CMAKE_SOURCE_DIR}/src/lib/fallback_assets)
endif()
message(STATUS "Embedding front-end files from ${MURMALINE_ASSET_DIR}")
file(GLOB_RECURSE MURMALINE_ASSET_FILES CONFIGURE_DEPENDS ${MURMALINE_ASSET_DIR}/*)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
set(MURMALINE_EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets_data.cpp)
add_custom_command(
  OUTPUT ${MURMALINE_EMBEDDED_ASSETS_CPP}
  COMMAND embed_assets ${MURMALINE_ASSET_DIR} ${MURMALINE_EMBEDDED_ASSETS_CPP}
  DEPENDS embed_assets ${MURMALINE_ASSET_FILES}
  COMMENT "Embedding front-end files"
  VERBATIM)
