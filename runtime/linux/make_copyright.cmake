# Build step: writes the package's machine-readable copyright file from
# copyright.in, with Leaflet's copyright lines and licence text taken from the
# LICENSE file that npm installed beside it, so the package says exactly what
# the copy it ships says. Run with
#   cmake -DTEMPLATE=<copyright.in> -DLICENSE=<leaflet/LICENSE> -DOUT=<copyright>
#         -DBRIVAN_MAINTAINER=... -DBRIVAN_HOMEPAGE=... -DBRIVAN_LEAFLET_VERSION=... -P make_copyright.cmake
if(NOT EXISTS "${LICENSE}")
  message(FATAL_ERROR "Leaflet's licence is not at ${LICENSE}; the copyright file needs it.")
endif()
file(STRINGS "${LICENSE}" _lines)
set(LEAFLET_COPYRIGHT "")
set(LEAFLET_LICENSE "")
foreach(_line IN LISTS _lines)
  # The copyright file's format: the text indented by one space, an empty line as " .".
  if(_line STREQUAL "")
    string(APPEND LEAFLET_LICENSE " .\n")
  else()
    string(APPEND LEAFLET_LICENSE " ${_line}\n")
  endif()
  if(_line MATCHES "^Copyright \\([cC]\\) (.*)$")
    if(LEAFLET_COPYRIGHT STREQUAL "")
      set(LEAFLET_COPYRIGHT "${CMAKE_MATCH_1}")
    else()
      string(APPEND LEAFLET_COPYRIGHT "\n           ${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
if(LEAFLET_COPYRIGHT STREQUAL "")
  message(FATAL_ERROR "${LICENSE} names no copyright holder.")
endif()
string(REGEX REPLACE "\n$" "" LEAFLET_LICENSE "${LEAFLET_LICENSE}")
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
