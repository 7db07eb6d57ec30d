# The service instances the program knows, compiled in as a JSON document, and
# the address used when neither the environment nor that list gives one.
set(MURMALINE_BACKEND_INSTANCES_FILE "${CMAKE_SOURCE_DIR}/src/lib/backend_instances.json"
  CACHE FILEPATH "JSON list of the built-in service instances")
set(MURMALINE_DEFAULT_BACKEND_URL "https://api.murmaline.com"
  CACHE STRING "Service address used when nothing else gives one")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MURMALINE_BACKEND_INSTANCES_FILE})
file(READ ${MURMALINE_BACKEND_INSTANCES_FILE} MURMALINE_BACKEND_INSTANCES_JSON)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/backend_instances.h.in
  ${CMAKE_BINARY_DIR}/generated/backend_instances.h @ONLY)
