// The report page of the evidence package.
#include "export/evidence_report.h"

#include <QLocale>

namespace brivan::exporting {

// toHtmlEscaped replaces <, >, & and the double quote. This makes the text also fit inside the
// quoted attributes used below.
QString HtmlText(const QString& text) { return text.toHtmlEscaped(); }

namespace {

// A label and its value as a table row, in the one form programs that read
// the page back (brivan-cli verify) look for.
QString FactRow(const QString& label, const QString& value) {
  // Label and value are both escaped before they go into the row.
  return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(HtmlText(label), HtmlText(value));
}

}  // namespace

// The header order is fixed here. Each event row's cells are written in the order given, so rows
// are expected to follow these columns.
QStringList EventColumns() {
  return {QStringLiteral("Time in clip"), QStringLiteral("Camera clock"), QStringLiteral("Event"), QStringLiteral("Size"),
          QStringLiteral("Speed"), QStringLiteral("Position")};
}

// The page is built in one order: title, facts, events, notes, record of custody, pictures, then
// the file table with its closing note.
QString ReportHtml(const EvidenceReport& report) {
  QString h;
  h += QStringLiteral(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>Evidence: %1</title>\n"
      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
      "td,th{border:1px solid #999;padding:3px 8px;text-align:left;vertical-align:top}"
      ".hash{font-family:monospace;font-size:small}</style>\n</head><body>\n<h1>Evidence: %1</h1>\n")
           .arg(HtmlText(report.title));
  h += QStringLiteral("<table>\n");
  for (const auto& [label, value] : report.facts) h += FactRow(label, value);
  h += QStringLiteral("</table>\n");
  h += QStringLiteral("<h2>Events</h2>\n");
  if (report.events.empty()) {
    // With no events, the rules are still named, so the reader knows what was searched for.
    h += QStringLiteral("<p>None in the range (%1).</p>\n").arg(HtmlText(report.eventRules));
  } else {
    h += QStringLiteral("<p>Found by: %1.</p>\n<table>\n<tr>").arg(HtmlText(report.eventRules));
    for (const QString& c : EventColumns()) h += QStringLiteral("<th>%1</th>").arg(HtmlText(c));
    h += QStringLiteral("</tr>\n");
    for (const QStringList& row : report.events) {
      h += QStringLiteral("<tr>");
      for (const QString& cell : row) h += QStringLiteral("<td>%1</td>").arg(HtmlText(cell));
      h += QStringLiteral("</tr>\n");
    }
    h += QStringLiteral("</table>\n");
  }
  // The notes and custody sections appear only when they have entries. The facts and events
  // sections always appear.
  if (!report.notes.isEmpty()) {
    h += QStringLiteral("<h2>Notes</h2>\n<ul>\n");
    for (const QString& n : report.notes) h += QStringLiteral("<li>%1</li>\n").arg(HtmlText(n));
    h += QStringLiteral("</ul>\n");
  }
  if (!report.custody.empty()) {
    h += QStringLiteral("<h2>Record of custody</h2>\n<table>\n");
    for (const auto& [label, value] : report.custody) h += FactRow(label, value);
    h += QStringLiteral("</table>\n");
  }
  for (const QString& image : report.images)
    h += QStringLiteral("<p><img src=\"%1\" alt=\"%1\"></p>\n").arg(HtmlText(image));
  h += QStringLiteral("<h2>Files</h2>\n<table>\n<tr><th>File</th><th>Bytes</th><th>SHA-256</th></tr>\n");
  // Sizes are written as plain numbers, and the hashes are written as they are, in monospace.
  for (const PackageFile& f : report.files)
    h += QStringLiteral("<tr><td>%1</td><td>%2</td><td class=\"hash\">%3</td></tr>\n")
             .arg(HtmlText(f.path))
             .arg(f.bytes)
             .arg(QString::fromLatin1(f.sha256));
  h += QStringLiteral(
      "</table>\n<p>SHA256SUMS holds the same hashes; <code>sha256sum -c SHA256SUMS</code> in this folder "
      "checks every file, and <code>sha256sum SHA256SUMS</code> gives the package's hash shown at the top. "
      "This report carries that hash, so its own hashes are in report.sha256 "
      "(<code>sha256sum -c report.sha256</code>).</p>\n</body></html>\n");
  return h;
}

}  // namespace brivan::exporting
