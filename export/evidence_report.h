// The evidence package's report page: what the package holds and what the
// clip shows, as one self-contained HTML page (the PDF is drawn from it).
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "export/evidence_package.h"

namespace brivan::exporting {

struct EvidenceReport {
  QString title;                                    // the clip's file name
  std::vector<std::pair<QString, QString>> facts;   // label, value: in the order they read
  // Who made the package, when and with what, where the clip came from and
  // what the package's signature and time stamp say: label, value.
  std::vector<std::pair<QString, QString>> custody;
  QStringList notes;                                // sentences about what is missing or cut
  // The events that touch the range, one row each (EventColumns), and the
  // rules they were found by.
  std::vector<QStringList> events;
  QString eventRules;
  QStringList images;                               // package files shown as pictures ("map.png")
  std::vector<PackageFile> files;                   // every file the report vouches for
};

// The headers of an event row.
QStringList EventColumns();

// The page, every outside text escaped; pictures are named relative to it.
QString ReportHtml(const EvidenceReport& report);

// Text made safe for HTML.
QString HtmlText(const QString& text);

}  // namespace brivan::exporting
