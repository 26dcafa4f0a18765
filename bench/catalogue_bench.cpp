// Listing a card of 10,000 clips into the window's list, sorted and numbered,
// beside `find | sort` over the same tree; and switching the language with
// all of them listed. Grouping a card of 10,000 clips into trips beside the
// plain scan of it (run with "trips" for that figure alone).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/time.h>
#include <utime.h>
#include <vector>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "trips_bench.h"

namespace {

constexpr int kPerFolder = 2500;

double MedianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void MakeTree(const QString& root) {
  const char* folders[] = {"Normal", "Emergency", "Manual", "Parking"};
  const char* prefixes[] = {"FILE", "EMER", "MANU", "PARK"};
  time_t t = 1717158896;
  for (int f = 0; f < 4; ++f) {
    QDir().mkpath(root + folders[f]);
    for (int i = 0; i < kPerFolder; ++i) {
      const QString path = QString("%1%2/%3%4.AVI").arg(root, folders[f], prefixes[f]).arg(i, 6, 10, QChar('0'));
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.close();
      // Times interleave across the folders, as a real card's do.
      struct utimbuf times {t + i * 4 + f, t + i * 4 + f};
      ::utime(QFile::encodeName(path).constData(), &times);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && std::string(argv[1]) == "trips") return TripsBench();
  if (TripsBench() != 0) return 1;
  QApplication app(argc, argv);
  QTemporaryDir exe, card;
  QDir().mkpath(exe.path() + "/env");
  const QString root = card.path() + "/";
  MakeTree(root);

  brivan::app::TfrmMain window(exe.path());
  window.show();
  window.mnuEngClick();

  const int runs = 7;
  std::vector<double> ours, reference, language;
  const std::string findCommand =
      "find '" + root.toStdString() + "' -iname '*.avi' -printf '%T@ %s %p\\n' | sort -n > /dev/null";
  // One of each first, so the tree is in the page cache for both.
  window.prUseFolderSource(root);
  if (std::system(findCommand.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    window.prUseFolderSource(root);
    ours.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    if (std::system(findCommand.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    reference.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    if (i % 2) window.mnuEngClick(); else window.mnuJapClick();
    language.push_back(t.nsecsElapsed() / 1e6);
  }
  const int rows = window.GridRowCount() - 1;
  const double o = MedianMs(ours), r = MedianMs(reference);
  std::printf("clips listed:                      %d\n", rows);
  std::printf("list a folder source (window):     %8.1f ms (median of %d)\n", o, runs);
  std::printf("find -iname '*.avi' | sort -n:     %8.1f ms (median of %d)\n", r, runs);
  std::printf("ratio (ours / find|sort):          %8.2f  (goal: at most 3)\n", o / r);
  std::printf("language switch with %d rows:  %8.1f ms (median of %d)\n", rows, MedianMs(language), runs);
  return rows == 4 * kPerFolder ? 0 : 1;
}
