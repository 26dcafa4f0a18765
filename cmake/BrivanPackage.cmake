# Installation and the Debian package: the program folder goes to /opt/brivan
# whole (it finds everything beside itself, so it stays relocatable),
# /usr/bin/brivan is a link to its launcher, /usr/bin/brivan-cli one to the
# command-line tools (whose FFmpeg helper sits beside them), and the desktop gets a menu entry
# and an icon. `cpack` in the build folder makes brivan_<version>_amd64.deb.
if(NOT BRIVAN_GUI)
  return()
endif()

set(BRIVAN_INSTALL_DIR opt/brivan)
install(TARGETS Brivan Stelkin brivan-cli brivan-cli-ffmpeg RUNTIME DESTINATION ${BRIVAN_INSTALL_DIR})
install(FILES ${BRIVAN_PROGRAM_DIR}/map.html ${BRIVAN_PROGRAM_DIR}/gmap_ufo.png DESTINATION ${BRIVAN_INSTALL_DIR})
install(DIRECTORY ${BRIVAN_PROGRAM_DIR}/leaflet DESTINATION ${BRIVAN_INSTALL_DIR})
install(DIRECTORY DESTINATION ${BRIVAN_INSTALL_DIR}/env)

# A relative link, so that the tree works wherever it is unpacked. The
# launcher finds the program folder through its own resolved path.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
file(CREATE_LINK ../../${BRIVAN_INSTALL_DIR}/Stelkin ${CMAKE_BINARY_DIR}/package/brivan SYMBOLIC)
file(CREATE_LINK ../../${BRIVAN_INSTALL_DIR}/brivan-cli ${CMAKE_BINARY_DIR}/package/brivan-cli SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/package/brivan ${CMAKE_BINARY_DIR}/package/brivan-cli DESTINATION usr/bin)

install(FILES ${PROJECT_SOURCE_DIR}/runtime/linux/brivan.desktop DESTINATION usr/share/applications)
install(FILES ${BRIVAN_ICON_DIR}/brivan.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
foreach(_size ${BRIVAN_ICON_SIZES})
  install(FILES ${BRIVAN_ICON_DIR}/brivan-${_size}.png DESTINATION usr/share/icons/hicolor/${_size}x${_size}/apps
          RENAME brivan.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brivan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brivan")
set(CPACK_PACKAGE_CONTACT "Brivan developers <brivan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player for the memory cards of a two-channel dash camera")
set(CPACK_PACKAGE_DESCRIPTION
    "Plays the front and rear pictures of a dash camera's clips side by side and in step, with the GPS speed, a G-sensor graph and the track on an offline map; exports either stream and extracts stills.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not name: the FFmpeg tool behind export and stills and
# Qt's display plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, qt6-qpa-plugins")
include(CPack)
