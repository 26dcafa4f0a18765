# Installation and the Debian package: the program folder goes to /opt/brivan
# whole (it finds everything beside itself, so it stays relocatable),
# /usr/bin/brivan is a link to its launcher, /usr/bin/brivan-cli one to the
# command-line tools (whose FFmpeg helper sits beside them), and the desktop
# gets a menu entry, an icon, manual pages made from the programs' own --help,
# AppStream metadata for software centres, and the copyright file and
# changelog Debian asks for.
# `cpack` in the build folder makes brivan_<version>_amd64.deb.
if(NOT BRIVAN_GUI)
  return()
endif()

# Who answers for the package: its Maintainer field, the changelog's signature
# and the copyright file's contact. Set it to a real address when building a
# package for others (-DBRIVAN_MAINTAINER="Name <address>").
set(BRIVAN_MAINTAINER "Brivan developers <maintainers@brivan.org>" CACHE STRING
    "The package maintainer, as \"Name <address>\"")
# Where users find the program: the package's Homepage and the AppStream
# metadata's, whose screenshots lie under <homepage>/screenshots/.
set(BRIVAN_HOMEPAGE "https://brivan.org" CACHE STRING "The program's web page")
if(NOT BRIVAN_MAINTAINER MATCHES "^[^<>]+ <[^@<> ]+@[^@<> ]+\\.[^@<> ]+>$")
  message(FATAL_ERROR "BRIVAN_MAINTAINER must read \"Name <user@host.domain>\", not '${BRIVAN_MAINTAINER}'")
endif()
# The day this version was released: the changelog's signature (RFC 2822) and
# the metadata's release entry (ISO 8601) name the same day.
set(BRIVAN_RELEASE_DATE 2026-12-13)
set(BRIVAN_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")
set(BRIVAN_APPSTREAM_ID org.brivan.brivan)

set(BRIVAN_INSTALL_DIR opt/brivan)
set(BRIVAN_DOC_DIR usr/share/doc/brivan)
set(_package ${CMAKE_BINARY_DIR}/package)
set(_linux ${PROJECT_SOURCE_DIR}/runtime/linux)
file(MAKE_DIRECTORY ${_package})

install(TARGETS Brivan Stelkin brivan-cli brivan-cli-ffmpeg RUNTIME DESTINATION ${BRIVAN_INSTALL_DIR})
install(FILES ${BRIVAN_PROGRAM_DIR}/map.html ${BRIVAN_PROGRAM_DIR}/gmap_ufo.png DESTINATION ${BRIVAN_INSTALL_DIR})
install(DIRECTORY ${BRIVAN_PROGRAM_DIR}/leaflet DESTINATION ${BRIVAN_INSTALL_DIR})
# Tells the program that it is an installed copy: its settings and temporary
# files go to each user's own folders, and /opt/brivan is never written.
install(FILES ${_linux}/installed-copy DESTINATION ${BRIVAN_INSTALL_DIR})

# Absolute links, as Debian wants for links between top-level folders. The
# launcher finds the program folder through its own resolved path.
file(CREATE_LINK /${BRIVAN_INSTALL_DIR}/Stelkin ${_package}/brivan SYMBOLIC)
file(CREATE_LINK /${BRIVAN_INSTALL_DIR}/brivan-cli ${_package}/brivan-cli SYMBOLIC)
install(FILES ${_package}/brivan ${_package}/brivan-cli DESTINATION usr/bin)

install(FILES ${PROJECT_SOURCE_DIR}/runtime/linux/brivan.desktop DESTINATION usr/share/applications)
install(FILES ${BRIVAN_ICON_DIR}/brivan.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
foreach(_size ${BRIVAN_ICON_SIZES})
  install(FILES ${BRIVAN_ICON_DIR}/brivan-${_size}.png DESTINATION usr/share/icons/hicolor/${_size}x${_size}/apps
          RENAME brivan.png)
endforeach()

# The metadata software centres show, and the changelog.
configure_file(${_linux}/brivan.metainfo.xml.in ${_package}/${BRIVAN_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${_package}/${BRIVAN_APPSTREAM_ID}.metainfo.xml DESTINATION usr/share/metainfo)
configure_file(${_linux}/changelog.in ${_package}/changelog @ONLY)
install(FILES ${_linux}/lintian-overrides DESTINATION usr/share/lintian/overrides RENAME brivan)

# Made by the build: the copyright file quotes the Leaflet that npm fetched,
# the manual pages the programs that were built.
set(_made ${_package}/changelog.gz ${_package}/copyright)
add_custom_command(
  OUTPUT ${_package}/changelog.gz
  COMMAND gzip -9nc ${_package}/changelog > ${_package}/changelog.gz
  DEPENDS ${_package}/changelog
  VERBATIM)
add_custom_command(
  OUTPUT ${_package}/copyright
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${_linux}/copyright.in -DLICENSE=${BRIVAN_LEAFLET_LICENSE}
          -DOUT=${_package}/copyright -DBRIVAN_MAINTAINER=${BRIVAN_MAINTAINER} -DBRIVAN_HOMEPAGE=${BRIVAN_HOMEPAGE}
          -DBRIVAN_LEAFLET_VERSION=${BRIVAN_LEAFLET_VERSION} -P ${_linux}/make_copyright.cmake
  DEPENDS ${_linux}/copyright.in ${_linux}/make_copyright.cmake ${BRIVAN_LEAFLET_LICENSE}
  VERBATIM)
install(FILES ${_package}/changelog.gz ${_package}/copyright DESTINATION ${BRIVAN_DOC_DIR})

find_program(BRIVAN_HELP2MAN help2man)
if(BRIVAN_HELP2MAN)
  # help2man names the page after the program it runs: brivan is the
  # launcher, as /usr/bin/brivan is.
  file(MAKE_DIRECTORY ${_package}/man)
  file(CREATE_LINK ${BRIVAN_PROGRAM_DIR}/Stelkin ${_package}/man/brivan SYMBOLIC)
  foreach(_page brivan brivan-cli)
    if(_page STREQUAL brivan)
      # The player's --version says "Brivan"; brivan.h2m names the page as
      # the command is typed.
      set(_program ${_package}/man/brivan)
      set(_more)
      set(_targets Stelkin Brivan)
    else()
      set(_program $<TARGET_FILE:brivan-cli>)
      set(_more "-DNAME=the dash camera player's engines from the command line" -DSUBCOMMANDS=ON)
      set(_targets brivan-cli brivan-cli-ffmpeg)
    endif()
    add_custom_command(
      OUTPUT ${_package}/man/${_page}.1.gz
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${BRIVAN_HELP2MAN} -DPROGRAM=${_program}
              -DINCLUDE=${_linux}/${_page}.h2m ${_more} -DOUT=${_package}/man/${_page}.1.gz
              -P ${_linux}/make_man_page.cmake
      DEPENDS ${_targets} ${_linux}/${_page}.h2m ${_linux}/make_man_page.cmake
      COMMENT "Writing the manual page ${_page}(1) from its --help"
      VERBATIM)
    list(APPEND _made ${_package}/man/${_page}.1.gz)
    install(FILES ${_package}/man/${_page}.1.gz DESTINATION usr/share/man/man1)
  endforeach()
else()
  message(WARNING "help2man not found: the package will lack its manual pages (scripts/install-deps.sh installs it)")
endif()
add_custom_target(brivan_package_files ALL DEPENDS ${_made})
add_dependencies(brivan_package_files brivan_map_page)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brivan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brivan")
set(CPACK_PACKAGE_CONTACT "${BRIVAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRIVAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BRIVAN_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player for the memory cards of a two-channel dash camera")
# Lines under 80 characters: dpkg shows them as written.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Plays the front and rear pictures of a dash camera's clips side by side and\n"
       "in step, with the GPS speed, a G-sensor graph and the track on an offline\n"
       "map; exports either stream and extracts stills.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not name: the FFmpeg tool behind export and stills and
# Qt's display plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, qt6-qpa-plugins")
include(CPack)
