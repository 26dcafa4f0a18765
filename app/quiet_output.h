// What reaches the terminal at a start: our own one-line notes ("Brivan: ..."
// on stderr) always; Qt's, the web engine's and the sound library's own
// diagnostics only with BRIVAN_DEBUG=1.
#pragma once

#include <QByteArray>
#include <QString>

namespace brivan::app {

// BRIVAN_DEBUG=1 in the environment: every library speaks as it likes.
bool LibraryDiagnosticsWanted();

// The web engine's flags with its own logging turned down to fatal errors;
// the user's flags stay, and a log level the user chose is kept.
QByteArray QuietBrowserFlags(const QByteArray& userFlags);

// Whether a Qt message goes out: only fatal ones (the program ends with them)
// and those of our own categories ("brivan..."), unless diagnostics are wanted.
bool PassesQuietFilter(bool fatal, const char* category);

// Installs all of the above for this process, before the application object
// and before the first sound output; does nothing with BRIVAN_DEBUG=1.
void QuietLibraryOutput();

}  // namespace brivan::app
