// The one entry of every test program: GoogleTest around the application
// object the program needs. The build compiles it once per kind:
//   BRIVAN_TEST_APP 0  no Qt (the telemetry and card-maker tests);
//   BRIVAN_TEST_APP 1  QCoreApplication (job callbacks, player events);
//   BRIVAN_TEST_APP 2  QApplication on the offscreen platform (windows, fonts);
//   BRIVAN_TEST_APP 3  QApplication on the X server (the map's browser engine);
//   BRIVAN_TEST_APP 4  QApplication on the X server when there is one, else
//                      offscreen (the window manager tests then skip).
#include <gtest/gtest.h>

#ifndef BRIVAN_TEST_APP
#define BRIVAN_TEST_APP 0
#endif

#if BRIVAN_TEST_APP == 1
#include <QCoreApplication>
#elif BRIVAN_TEST_APP >= 2
#include <QApplication>

#include "display/map_graphics.h"
#endif

#if BRIVAN_TEST_APP >= 1
namespace {

void DefaultEnv(const char* name, const char* value) {
  if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#if BRIVAN_TEST_APP == 0
  return RUN_ALL_TESTS();
#else
  // No sound card in CI: SDL's silent driver, without ALSA's complaints.
  DefaultEnv("SDL_AUDIODRIVER", "dummy");
#if BRIVAN_TEST_APP == 1
  QCoreApplication app(argc, argv);
#else
#if BRIVAN_TEST_APP == 2
  DefaultEnv("QT_QPA_PLATFORM", "offscreen");
#else
  // Listing the tests needs no X server.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
#if BRIVAN_TEST_APP == 4
  DefaultEnv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
#endif
  // Chromium refuses its sandbox as root, and a virtual X server has no GPU.
  DefaultEnv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  DefaultEnv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
#endif
  // Drawn as the program draws: without OpenGL.
  brivan::display::ChooseSoftwareGraphics();
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Brivan");
#endif
  return RUN_ALL_TESTS();
#endif
}
