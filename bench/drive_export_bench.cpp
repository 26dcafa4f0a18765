// A drive's export beside FFmpeg's concat demuxer run by hand on the same
// clips: a 60-clip drive made of the full-size card's clips, linked under
// names one minute apart, so the trips group them into one drive.
//
//   ours:   brivan-cli trips --export 1 OUT DRIVE (the grouping, the GPS
//           blocks, the join of both cameras and the three track files)
//   ffmpeg: the list written by hand, then
//           ffmpeg -f concat -safe 0 -i list -map 0:v:0 -map 0:a:0? -c copy front.avi
//                                            -map 0:v:1 -c copy rear.avi
//   ffmpeg x2: the same as two runs, one a camera, as a user types them
//
//   drive_export_bench [--runs N] [CARD]
//   drive_export_bench --pairs [--runs N] [CARD]
//     CARD: a full-size card (made with `brivan-cli make-card --full CARD`
//     when missing). With --pairs, a card of a camera that writes front and
//     rear MP4 files apart (made with `brivan-cli make-card --kind
//     paired-hevc-4k CARD` when missing): its first front and rear files
//     linked 60 times under names a minute apart, the rear's a second after
//     its front's, and by hand each camera's list joined:
//           ffmpeg -f concat -safe 0 -i fronts -f concat -safe 0 -i rears
//                  -map 0:v:0 -map 0:a:0? -c copy front.mp4 -map 1:v:0 -c copy rear.mp4
//     (two runs: one a camera). Each tool runs once to warm the cache, then N times
//     (5), the three in turn, a different one first each round; before each
//     run the last output is removed and the disk synced, so no run pays for
//     the one before. The medians and ratios are printed with the machine's
//     load.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kClips = 60;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Runs a program to its end; its wall time in ms, -1 when it failed.
double Timed(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer t;
  t.start();
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program), p.readAll().right(2000).constData());
    return -1;
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

QByteArray Quoted(const QString& path) {
  QByteArray b = QFile::encodeName(path);
  b.replace('\'', "'\\''");
  return "'" + b + "'";
}

// Each tool once to warm the cache, then `runs` rounds of the three in
// turn, a different one first each round; the medians and ratios.
int Compare(int runs, const std::function<double()>& ours, const std::function<double()>& byHand,
            const std::function<double()>& twice, const std::function<void()>& clear, const char* what) {
  std::fflush(stdout);
  if (ours() < 0 || byHand() < 0 || twice() < 0) return 1;  // the cache warmed, the tools loaded once
  std::vector<double> a, b, c;
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 3; ++k) {
      switch ((i + k) % 3) {
        case 0: a.push_back(ours()); break;
        case 1: b.push_back(byHand()); break;
        default: c.push_back(twice()); break;
      }
    }
    if (a.back() < 0 || b.back() < 0 || c.back() < 0) return 1;
  }
  clear();
  const double mA = Median(a), mB = Median(b), mC = Median(c);
  std::printf("export of the drive (%s), median of %d:\n", what, runs);
  std::printf("  ours    brivan-cli trips --export    %8.0f ms\n", mA);
  std::printf("  ffmpeg  -f concat -c copy, one run   %8.0f ms   ratio %.2fx\n", mB, mA / mB);
  std::printf("  ffmpeg  -f concat -c copy, two runs  %8.0f ms   ratio %.2fx\n", mC, mA / mC);
  std::printf("load %.2f\n", Load());
  return 0;
}

// The drive of a camera that writes front and rear apart.
int PairBench(const QString& cli, const QString& card, int runs) {
  if (!QFileInfo(card + "/Normal").isDir()) {
    std::printf("making the pair card in %s\n", qPrintable(card));
    std::fflush(stdout);
    if (Timed(cli, {"make-card", "--kind", "paired-hevc-4k", card}) < 0) return 1;
  }
  const QDir normal(card + "/Normal");
  const QStringList fronts = normal.entryList({"*_F.MP4", "*_F.mp4"}, QDir::Files, QDir::Name);
  const QStringList rears = normal.entryList({"*_R.MP4", "*_R.mp4"}, QDir::Files, QDir::Name);
  if (fronts.isEmpty() || rears.isEmpty()) {
    std::fprintf(stderr, "%s/Normal holds no front and rear MP4 files\n", qPrintable(card));
    return 1;
  }
  QTemporaryDir work(QDir(card).absoluteFilePath("../drive-pair-bench-XXXXXX"));
  if (!work.isValid()) return 1;
  const QString drive = work.path() + "/drive";
  QDir().mkpath(drive + "/Normal");
  QByteArray frontList, rearList;
  qint64 bytes = 0;
  for (int i = 0; i < kClips; ++i) {
    for (const bool rear : {false, true}) {
      const QString name = QString::asprintf("2024_0601_%02d%02d%02d_%c.MP4", 10 + i / 60, i % 60, rear ? 1 : 0, rear ? 'R' : 'F');
      const QString from = normal.filePath(rear ? rears[0] : fronts[0]);
      const QString to = drive + "/Normal/" + name;
      if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && !QFile::copy(from, to)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(to));
        return 1;
      }
      (rear ? rearList : frontList) += "file " + Quoted(to) + "\n";
      bytes += QFileInfo(to).size();
    }
  }
  for (const auto& [name, text] : {std::pair{"/fronts.txt", &frontList}, std::pair{"/rears.txt", &rearList}}) {
    QFile list(work.path() + name);
    if (!list.open(QIODevice::WriteOnly) || list.write(*text) < 0) return 1;
  }
  const QString out = work.path() + "/out";
  const auto clear = [&](bool make) {
    QDir(out).removeRecursively();
    if (make) QDir().mkpath(out);
    ::sync();
  };
  const QStringList quiet = {"-nostdin", "-hide_banner", "-loglevel", "error"};
  const QStringList frontIn = {"-f", "concat", "-safe", "0", "-i", work.path() + "/fronts.txt"};
  const QStringList rearIn = {"-f", "concat", "-safe", "0", "-i", work.path() + "/rears.txt"};
  const auto ours = [&] {
    clear(false);
    return Timed(cli, {"trips", "--export", "1", out, drive});
  };
  const auto byHand = [&] {
    clear(true);
    return Timed("ffmpeg", quiet + frontIn + rearIn +
                               QStringList{"-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", out + "/front.mp4", "-map",
                                           "1:v:0", "-c", "copy", out + "/rear.mp4"});
  };
  const auto twice = [&] {
    clear(true);
    const double front =
        Timed("ffmpeg", quiet + frontIn + QStringList{"-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", out + "/front.mp4"});
    const double rear = Timed("ffmpeg", quiet + rearIn + QStringList{"-map", "0:v:0", "-c", "copy", out + "/rear.mp4"});
    return front < 0 || rear < 0 ? -1 : front + rear;
  };
  std::printf("pair drive: %d clips of %s + %s, %.0f MB, load %.2f\n", kClips, qPrintable(fronts[0]), qPrintable(rears[0]),
              static_cast<double>(bytes) / 1e6, Load());
  return Compare(runs, ours, byHand, twice, [&] { clear(false); }, "MP4 front + rear + GPX/KML/CSV");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int runs = 5;
  bool pairs = false;
  QString card;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--runs" && i + 1 < args.size())
      runs = std::max(1, args[++i].toInt());
    else if (args[i] == "--pairs")
      pairs = true;
    else
      card = args[i];
  }
  const QString cli = QStringLiteral(BRIVAN_CLI);
  if (pairs) return PairBench(cli, card.isEmpty() ? QStringLiteral(BRIVAN_PAIRCARD_DIR) : card, runs);
  if (card.isEmpty()) card = QStringLiteral(BRIVAN_FULLCARD_DIR);
  if (!QFileInfo(card + "/Normal").isDir()) {
    std::printf("making the full-size card in %s\n", qPrintable(card));
    std::fflush(stdout);
    if (Timed(cli, {"make-card", "--full", card}) < 0) return 1;
  }
  QStringList sources = QDir(card + "/Normal").entryList({"*.AVI", "*.avi"}, QDir::Files, QDir::Name);
  if (sources.isEmpty()) {
    std::fprintf(stderr, "%s/Normal holds no AVI clip\n", qPrintable(card));
    return 1;
  }
  // The drive: the card's clips in turn under names a minute apart, linked
  // (same file system) or copied.
  QTemporaryDir work(QDir(card).absoluteFilePath("../drive-bench-XXXXXX"));
  if (!work.isValid()) return 1;
  const QString drive = work.path() + "/drive";
  QDir().mkpath(drive + "/Normal");
  QStringList clips;
  for (int i = 0; i < kClips; ++i) {
    const QString name = QString::asprintf("FILE240601_%02d%02d00.AVI", 10 + i / 60, i % 60);
    const QString from = card + "/Normal/" + sources[i % sources.size()];
    const QString to = drive + "/Normal/" + name;
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && !QFile::copy(from, to)) {
      std::fprintf(stderr, "cannot make %s\n", qPrintable(to));
      return 1;
    }
    clips << to;
  }
  qint64 bytes = 0;
  for (const QString& c : clips) bytes += QFileInfo(c).size();
  QFile list(work.path() + "/list.txt");
  if (!list.open(QIODevice::WriteOnly)) return 1;
  for (const QString& c : clips) list.write("file " + Quoted(c) + "\n");
  list.close();

  const QString out = work.path() + "/out";
  // The last run's output gone and written back before the next is timed.
  const auto clear = [&](bool make) {
    QDir(out).removeRecursively();
    if (make) QDir().mkpath(out);
    ::sync();
  };
  const auto ours = [&] {
    clear(false);
    return Timed(cli, {"trips", "--export", "1", out, drive});
  };
  const QStringList concat = {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i", list.fileName()};
  const auto byHand = [&] {
    clear(true);
    return Timed("ffmpeg", concat + QStringList{"-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", out + "/front.avi",
                                                "-map", "0:v:1", "-c", "copy", out + "/rear.avi"});
  };
  const auto twice = [&] {
    clear(true);
    const double front = Timed("ffmpeg", concat + QStringList{"-map", "0:0", "-map", "0:1", "-c", "copy", out + "/front.avi"});
    const double rear = Timed("ffmpeg", concat + QStringList{"-map", "0:2", "-c", "copy", out + "/rear.avi"});
    return front < 0 || rear < 0 ? -1 : front + rear;
  };
  std::printf("drive: %d clips, %.0f MB, load %.2f\n", kClips, static_cast<double>(bytes) / 1e6, Load());
  return Compare(runs, ours, byHand, twice, [&] { clear(false); }, "front + rear + GPX/KML/CSV");
}
