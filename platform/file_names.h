// File names as the system keeps them: bytes. A card written by a camera or
// another computer may hold names that are not valid UTF-8 (a Latin-1 "é", a
// cut multibyte character); Qt turns such bytes into U+FFFD and the name no
// longer opens. These two functions carry every name through QString and
// back unchanged: each byte that is not part of valid UTF-8 becomes a lone
// low surrogate U+DC80..U+DCFF, as Python's "surrogateescape" does, and
// turns back into that byte. Every place that hands a clip's path to the
// system (open, stat, a program's arguments) takes its bytes from here.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

namespace brivan::platform {

// The name the bytes `name` make; valid UTF-8 decodes as Qt decodes it.
QString FileNameFromBytes(const QByteArray& name);
inline QString FileNameFromBytes(const std::string& name) { return FileNameFromBytes(QByteArray::fromStdString(name)); }

// The bytes of `name` for the system; the inverse of FileNameFromBytes.
QByteArray FileNameBytes(const QString& name);
inline std::string FileNamePath(const QString& name) { return FileNameBytes(name).toStdString(); }

// True when `name` holds bytes that are not valid UTF-8: Qt's own file
// classes (QFile, QFileInfo, QDir) cannot reach such a file.
bool HasRawBytes(const QString& name);

// What the system says of the file `name`, asked by its bytes, where
// QFileInfo would ask for a name that is not there.
bool PathExists(const QString& name);
bool IsRegularFile(const QString& name);

}  // namespace brivan::platform
