// How the program draws: with QPainter everywhere, the map's browser view
// included, and without OpenGL. The panels, the graph and the list paint on
// the CPU already; only the map's view would load the system's OpenGL driver,
// and with it a shader compiler that costs the program about 80 MB of memory
// (on a machine without a graphics card, Mesa's llvmpipe) for a flat map of
// tiles and lines. Called before the QApplication is made, by the program,
// its tests and its benchmarks alike; a user's own QT_QUICK_BACKEND or
// QT_XCB_GL_INTEGRATION wins (BRIVAN_OPENGL=1 keeps the driver).
#pragma once

#include <QtGlobal>

namespace brivan::display {

inline void ChooseSoftwareGraphics() {
  if (qgetenv("BRIVAN_OPENGL") == "1") return;
  // The browser view is a Qt Quick scene: drawn by the software renderer.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // The X11 platform would still load the GL driver to offer contexts.
  if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}

}  // namespace brivan::display
