# Install rules: the program, its desktop entry, icons and AppStream metadata,
# laid out as GNOME and KDE expect under any prefix (~/.local for one user,
# /usr/local or /usr for everyone), and a Debian package through CPack that
# also carries the SpeechMike udev rule.
include(GNUInstallDirs)

set(MURMALINE_APP_ID "com.murmaline.desktop")

# The executable carries its modules, so it is the only program file.
install(TARGETS murmaline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The icons of the hicolor theme, rendered from the one drawing at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(MURMALINE_ICON_SVG ${CMAKE_SOURCE_DIR}/icons/murmaline.svg)
set(MURMALINE_ICON_PNGS)
foreach(size 32 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${MURMALINE_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${MURMALINE_ICON_SVG}
    DEPENDS ${MURMALINE_ICON_SVG}
    VERBATIM)
  list(APPEND MURMALINE_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(murmaline_icons ALL DEPENDS ${MURMALINE_ICON_PNGS})
install(FILES ${MURMALINE_ICON_SVG}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${MURMALINE_APP_ID}.svg)

# The desktop entry names the installed executable by its full path, which is
# only known when installing (`cmake --install --prefix` may differ from the
# configured prefix), so it is written by the install step itself.
install(CODE "
  set(murmaline_exec \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/murmaline\")
  if(murmaline_exec MATCHES \"[ \\\"'\\\\\\\\\$`]\")
    message(FATAL_ERROR \"The install prefix must not contain spaces or quotes: \${CMAKE_INSTALL_PREFIX}\")
  endif()
  file(READ \"${CMAKE_SOURCE_DIR}/packaging/${MURMALINE_APP_ID}.desktop.in\" entry)
  string(REPLACE \"@MURMALINE_EXEC@\" \"\${murmaline_exec}\" entry \"\${entry}\")
  set(destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(MAKE_DIRECTORY \"\${destination}\")
  file(WRITE \"\${destination}/${MURMALINE_APP_ID}.desktop\" \"\${entry}\")
  message(STATUS \"Installing: \${destination}/${MURMALINE_APP_ID}.desktop\")
")
install(FILES packaging/${MURMALINE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The udev rule lives where udev reads packaged rules; only the package
# installs it (a per-user prefix has no udev), so it is its own component.
install(FILES packaging/70-murmaline-speechmike.rules
  DESTINATION lib/udev/rules.d COMPONENT udev EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murmaline)
set(CPACK_PACKAGE_VENDOR Murmaline)
# The maintainer line of the package; a release build sets the real one.
set(MURMALINE_PACKAGE_MAINTAINER "Murmaline <packages@murmaline.invalid>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT "${MURMALINE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dictation into any application")
set(CPACK_PACKAGE_DESCRIPTION "Murmaline records the microphone while you speak, has the recording transcribed by the Murmaline service and pastes the text into the window that was in front.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are the packages of the libraries the program and its
# embedded modules link, found by dpkg-shlibdeps when the package is built.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_MURMALINE_PACKAGED_ELF_FILES ${CMAKE_BINARY_DIR}/murmaline ${MURMALINE_EMBEDDED_MODULE_FILES})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackageDepends.cmake)
set(CPACK_STRIP_FILES ON)
# One package of every component, the udev rule included.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified udev)
include(CPack)
