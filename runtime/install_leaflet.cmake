# Build step: installs Leaflet from the npm registry and copies its
# distribution files beside the map page. Run with
#   cmake -DNPM=<npm> -DVERSION=<x.y.z> -DPREFIX=<npm folder> -DDEST=<program folder>/leaflet -P install_leaflet.cmake
execute_process(
  COMMAND ${NPM} install --prefix ${PREFIX} --no-audit --no-fund --ignore-scripts --no-package-lock
          --loglevel=error leaflet@${VERSION}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
set(dist ${PREFIX}/node_modules/leaflet/dist)
if(NOT rc EQUAL 0 OR NOT EXISTS ${dist}/leaflet.js)
  message(FATAL_ERROR
    "Leaflet ${VERSION} could not be installed from the npm registry (npm exited with '${rc}').\n"
    "The map window's page needs it in the program folder; make sure ${NPM} can reach its registry "
    "and build again.\n${out}${err}")
endif()
file(MAKE_DIRECTORY ${DEST})
file(COPY ${dist}/leaflet.js ${dist}/leaflet.css ${dist}/images DESTINATION ${DEST})
