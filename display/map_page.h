// The map page next to the executable: reading the template and filling in
// the map service key and the marker image's address.
#pragma once

#include <QString>
#include <optional>

namespace brivan::display {

// The marker image's address as a single-quoted script string:
// 'file:///opt/brivan/gmap_ufo.png' for the folder /opt/brivan/.
QString MarkerAddress(const QString& exeFolder);

// The page from its template: every "$MAPKEY$" becomes the key (escaped for a
// quoted script string), then every "$MARKER$" the marker address.
QString BuildMapPage(const QString& templateText, const QString& mapKey, const QString& exeFolder);

// The template's text: a byte-order mark selects its encoding, UTF-8
// otherwise; lines end in CR LF. Nothing, with `error` set to the message
// the user sees, when the file cannot be read.
std::optional<QString> ReadPageTemplate(const QString& path, QString* error);

}  // namespace brivan::display
