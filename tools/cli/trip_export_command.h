// brivan-cli trips --export: one trip of a source saved as a drive (its
// joined front and rear videos, its track files, on request its
// side-by-side video), with the signals that stop it and the words it prints.
#pragma once

#include <QString>
#include <iosfwd>
#include <vector>

#include "catalogue/trips.h"

namespace brivan::cli {

struct TripExportOptions {
  int trip = 0;            // the number brivan-cli trips prints first
  QString outDir;          // must not exist, or be an empty folder
  bool composite = false;  // --composite
  bool progressLines = false;  // --progress: "drive: NN%" lines on standard error
};

// Exit 0 when saved, 1 when the export failed or was stopped (nothing is
// left), 2 for a trip that does not exist or an OUTDIR that cannot take it.
int ExportTripCommand(const std::vector<catalogue::Trip>& trips, const std::vector<catalogue::TripClip>& clips,
                      const TripExportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
