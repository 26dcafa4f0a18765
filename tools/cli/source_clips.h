// The clips a command's SOURCE names: every clip of a card or folder, or the
// one clip given, in the scan's order.
#pragma once

#include <QString>
#include <iosfwd>
#include <vector>

#include "catalogue/clip_scan.h"

namespace brivan::cli {

// False, with the words on `err` ("brivan-cli COMMAND: SOURCE: ..."), for a
// source that is missing or is no folder and no AVI, MOV or MP4 clip.
bool SourceClips(const QString& source, const char* command, std::vector<catalogue::ClipFile>* files,
                 std::ostream& err);

}  // namespace brivan::cli
