// The quiet start: a filter on Qt's messages, the web engine's log level and
// the sound library's error handler, all left alone with BRIVAN_DEBUG=1.
#include "app/quiet_output.h"

#include <QtGlobal>
#include <cstdio>
#include <cstring>

#include "platform/library_output.h"

namespace brivan::app {

namespace {

QtMessageHandler gQtHandler = nullptr;  // main thread at install; read by any thread after

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (!PassesQuietFilter(type == QtFatalMsg, context.category)) return;
  if (gQtHandler) {
    gQtHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

}  // namespace

bool LibraryDiagnosticsWanted() { return qgetenv("BRIVAN_DEBUG") == "1"; }

QByteArray QuietBrowserFlags(const QByteArray& userFlags) {
  if (userFlags.contains("--log-level")) return userFlags;
  const QByteArray quiet = "--log-level=3";
  return userFlags.trimmed().isEmpty() ? quiet : userFlags.trimmed() + ' ' + quiet;
}

bool PassesQuietFilter(bool fatal, const char* category) {
  return fatal || (category && std::strncmp(category, "brivan", 6) == 0);
}

void QuietLibraryOutput() {
  if (LibraryDiagnosticsWanted()) return;
  gQtHandler = qInstallMessageHandler(QuietHandler);
  // Read by the web engine when it starts, which is when the map first opens.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QuietBrowserFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
  platform::SilenceSoundLibraryMessages();
}

}  // namespace brivan::app
