// The evidence menu in the transport box, used as the user uses it: the
// button is seen and clickable in every language, the menu makes the package
// in the background and ends with the message, a failure says why, a cancel
// leaves nothing, the track export writes its three files, and a front and
// rear pair's package holds both cameras' files.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <sys/mount.h>

#include "app/frmMain.h"
#include "playback/viewer_keys.h"
#include "playback/camera_pair.h"
#include "catalogue/clip_list_model.h"
#include "media/ff_player.h"
#include "settings/ini_file.h"
#include "shown_window.h"
#include "support/media_test_util.h"
#include "widgets/glow_button.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;

namespace {

const QString kAvi = QStringLiteral(BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI");

class EvidenceMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    w_->EvidenceTool = QStringLiteral(BRIVAN_CLI);
    w_->JobTool = QStringLiteral(BRIVAN_CLI);  // jobs run under the keeper, as in the installed program
    w_->EvidenceFolderDialog = [this](const QString& proposed) {
      proposals_ << proposed;
      return nextFolder_;
    };
    boxWatch_.setInterval(5);
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes_ << box->text();
        auto* open = box->findChild<QPushButton*>(QStringLiteral("btnOpenEvidenceFolder"));
        if (open && openPackage_)
          open->click();
        else
          box->accept();
      }
      const QString text = w_->lblMessage->text();
      if (!text.isEmpty() && (progress_.isEmpty() || progress_.last() != text)) progress_ << text;
    });
    boxWatch_.start();
    w_->prShowClipPath(kAvi);
    WindowProbe::gstrLastFile(*w_) = kAvi;
  }
  void TearDown() override { EXPECT_TRUE(QTest::qWaitFor([this] { return !w_->EvidenceRunning(); }, 60000)); }

  // Clicks btnConfig and then the menu entry named `action`.
  void Choose(const char* action) {
    QTest::mouseClick(w_->btnConfig, Qt::LeftButton, {}, w_->btnConfig->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return w_->mnuEvidence && w_->mnuEvidence->isVisible(); }, 5000));
    QAction* a = w_->mnuEvidence->findChild<QAction*>(action);
    ASSERT_NE(a, nullptr) << action;
    ASSERT_TRUE(a->isEnabled()) << action;
    QTest::mouseClick(w_->mnuEvidence, Qt::LeftButton, {}, w_->mnuEvidence->actionGeometry(a).center());
  }

  // Right-clicks the list's first row and clicks the entry named `action`
  // in the menu that opens there.
  void ChooseInList(const char* action) {
    bool chosen = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(QTest::qWaitFor([this] { return w_->mnuFiles->isVisible(); }, 5000));
      QAction* a = w_->mnuFiles->findChild<QAction*>(action);
      if (!a || !a->isEnabled()) {
        w_->mnuFiles->close();
        return;
      }
      chosen = true;
      QTest::mouseClick(w_->mnuFiles, Qt::LeftButton, {}, w_->mnuFiles->actionGeometry(a).center());
    });
    const QRect cell = w_->grdFilesTV->visualRect(w_->grdFilesModel->index(0, 1));
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                            w_->grdFilesTV->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(w_->grdFilesTV->viewport(), &event);
    ASSERT_TRUE(chosen) << action;
  }

  QTemporaryDir exe_, out_;
  std::unique_ptr<TfrmMain> w_;
  QStringList proposals_, boxes_, progress_;
  QString nextFolder_;
  bool openPackage_ = false;  // the saved package's box: "Open folder", else OK
  QTimer boxWatch_;
};

}  // namespace

TEST_F(EvidenceMenu, ButtonIsSeenAndClearOfItsNeighboursInEveryLanguage) {
  struct Case {
    void (TfrmMain::*choose)();
    const char* hint;
  } cases[] = {{&TfrmMain::mnuEngClick, "Evidence package and track"},
               {&TfrmMain::mnuJapClick, "証拠パッケージと走行記録"},
               {&TfrmMain::mnuKorClick, "증거 패키지와 주행 기록"}};
  for (const Case& c : cases) {
    (w_.get()->*c.choose)();
    QApplication::processEvents();
    EXPECT_TRUE(w_->btnConfig->isVisible());
    EXPECT_EQ(w_->btnConfig->geometry().topLeft(), QPoint(187, 6));
    EXPECT_EQ(w_->btnConfig->hint(), QString::fromUtf8(c.hint));
    // Neither the button nor the speed caption after it covers another
    // control of the transport box, at the caption's width in this language.
    std::vector<QWidget*> shown;
    for (QWidget* child : w_->pnlBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child->isVisible()) shown.push_back(child);
    for (size_t i = 0; i < shown.size(); ++i) {
      QRect drawn = shown[i]->geometry();
      if (auto* label = qobject_cast<QLabel*>(shown[i]))
        drawn.setWidth(label->fontMetrics().horizontalAdvance(label->text()));
      for (size_t k = i + 1; k < shown.size(); ++k) {
        const bool ours = shown[i] == w_->btnConfig || shown[i] == w_->Label9 || shown[k] == w_->btnConfig ||
                          shown[k] == w_->Label9;
        if (!ours) continue;
        QRect other = shown[k]->geometry();
        if (auto* label = qobject_cast<QLabel*>(shown[k]))
          other.setWidth(label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_FALSE(drawn.intersects(other)) << shown[i]->objectName().toStdString() << " and "
                                               << shown[k]->objectName().toStdString() << " in " << c.hint;
      }
    }
    EXPECT_EQ(w_->pnlBox->childAt(w_->btnConfig->geometry().center()), w_->btnConfig);
  }
}

TEST_F(EvidenceMenu, MakesThePackageInTheBackgroundAndRemembersTheFolder) {
  nextFolder_ = out_.path() + "/a ;&| 'q ü";
  ASSERT_TRUE(QDir().mkpath(nextFolder_));
  Choose("mnuSaveEvidence");
  EXPECT_TRUE(w_->EvidenceRunning());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  const QString pkg = nextFolder_ + "/FILE240531_123400 evidence";
  // The box says where the package is.
  EXPECT_EQ(boxes_, QStringList{"The evidence package is saved in\n" + pkg});
  EXPECT_TRUE(QFile::exists(pkg + "/SHA256SUMS"));
  EXPECT_TRUE(QFile::exists(pkg + "/composite.mp4"));
  // Progress showed while it ran, one figure for the whole package that never
  // went back (the copy, then the composite), and is gone at the end.
  const QRegularExpression shownPercent("^Making the evidence package… (\\d+)%$");
  QList<int> percents;
  for (const QString& shown : progress_)
    if (const QRegularExpressionMatch m = shownPercent.match(shown); m.hasMatch()) percents << m.captured(1).toInt();
  EXPECT_GT(percents.size(), 2) << progress_.join(" | ").toStdString();
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << progress_.join(" | ").toStdString();
  EXPECT_EQ(WindowProbe::fEvidencePercent(*w_), 100);
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());
  // The folder is kept, and proposed next time.
  EXPECT_EQ(QString::fromStdString(brivan::settings::IniFile(w_->SettingsPath().toStdString()).ReadString("EVIDENCE", "DIR", "?")),
            nextFolder_);
  nextFolder_.clear();  // the dialog is cancelled: nothing starts
  Choose("mnuSaveEvidence");
  EXPECT_FALSE(w_->EvidenceRunning());
  EXPECT_EQ(proposals_.last(), out_.path() + "/a ;&| 'q ü");
}

TEST_F(EvidenceMenu, AFailureSaysWhyAndACancelLeavesNothing) {
  nextFolder_ = out_.path() + "/ro";
  ASSERT_TRUE(QDir().mkpath(nextFolder_));
  if (::mount("tmpfs", nextFolder_.toLocal8Bit().constData(), "tmpfs", 0, "size=1m,ro") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  Choose("mnuSaveEvidence");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 60000));
  ::umount(nextFolder_.toLocal8Bit().constData());
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_TRUE(boxes_[0].startsWith("Failed to save !\n")) << boxes_[0].toStdString();
  EXPECT_TRUE(boxes_[0].contains("Read-only file system")) << boxes_[0].toStdString();

  boxes_.clear();
  nextFolder_ = out_.path() + "/cancelled";
  ASSERT_TRUE(QDir().mkpath(nextFolder_));
  Choose("mnuSaveEvidence");
  // Cancelled once the package is under way.
  ASSERT_TRUE(QTest::qWaitFor([this] { return progress_.filter(QRegularExpression("\\d+%")).size() > 0; }, 60000));
  Choose("mnuCancelEvidence");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !w_->EvidenceRunning(); }, 60000));
  QTest::qWait(50);
  EXPECT_TRUE(boxes_.isEmpty());
  EXPECT_TRUE(QDir(nextFolder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(EvidenceMenu, ExportsTheTrackAsGpxKmlAndCsv) {
  nextFolder_ = out_.path();
  Choose("mnuExportTrack");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 10000));
  EXPECT_EQ(boxes_, QStringList{"Successfully saved !"});
  for (const char* ext : {".gpx", ".kml", ".csv"}) {
    QFile f(out_.path() + "/FILE240531_123400" + ext);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << ext;
    EXPECT_GT(f.size(), 100) << ext;
  }
  QFile gpx(out_.path() + "/FILE240531_123400.gpx");
  ASSERT_TRUE(gpx.open(QIODevice::ReadOnly));
  EXPECT_EQ(gpx.readAll().count("<trkpt"), 10);  // the sample clip's ten fixes
}

namespace {

// The list's menu acts on the clip clicked in the list, not the one shown.
TEST_F(EvidenceMenu, TheListsMenuSavesExportsAndOpensTheClickedClipsFolder) {
  const QString listed = QStringLiteral(BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123410.AVI");
  w_->prUseFileSource(listed);
  ASSERT_EQ(w_->grdFilesModel->rowCount(), 1);
  w_->prShowClipPath(kAvi);

  QList<QUrl> opened;
  w_->OpenFolderUrl = [&](const QUrl& folder) { opened << folder; };
  ChooseInList("mnuFilesOpenFolder");
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral(BRIVAN_TESTCARD_DIR "/Normal"))});
  EXPECT_TRUE(w_->mnuFiles->actions().contains(w_->mnuRepairCopy));  // the repair entry stays

  nextFolder_ = out_.path();
  ChooseInList("mnuFilesExportTrack");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 10000));
  EXPECT_EQ(boxes_, QStringList{"Successfully saved !"});
  EXPECT_TRUE(QFile::exists(out_.path() + "/FILE240531_123410.gpx"));
  EXPECT_FALSE(QFile::exists(out_.path() + "/FILE240531_123400.gpx"));

  boxes_.clear();
  opened.clear();
  openPackage_ = true;
  ChooseInList("mnuFilesSaveEvidence");
  EXPECT_TRUE(w_->EvidenceRunning());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  const QString pkg = out_.path() + "/FILE240531_123410 evidence";
  EXPECT_EQ(boxes_, QStringList{"The evidence package is saved in\n" + pkg});
  // Its "Open folder" opens the package's folder.
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(pkg)});
  EXPECT_TRUE(QFile::exists(pkg + "/original/FILE240531_123410.AVI"));
  EXPECT_TRUE(QFile::exists(pkg + "/SHA256SUMS"));
}

}  // namespace

namespace {

// A key to whatever has the focus, as the keyboard sends it.
void Press(int key, const QString& text = QString()) {
  QWidget* to = QApplication::focusWidget();
  ASSERT_NE(to, nullptr);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &press);
  QApplication::sendEvent(to, &release);
}

// Marks set with [ and ] while the clip plays: the menu shows their range and
// the package holds it; without both marks it is the whole clip.
TEST_F(EvidenceMenu, TheMarkedRangeIsThePackagesRange) {
  w_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
  w_->prUseFileSource(kAvi);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !w_->cameras->Front()->ShownFrame().Empty(); }, 5000));
  w_->btnStop->setFocus();
  Press(Qt::Key_BracketLeft, "[");
  Press(Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([this] { return w_->cameras->Front()->CurrentPos() >= 5000000; }, 3000));
  Press(Qt::Key_BracketRight, "]");
  const brivan::playback::RangeMarks marks = w_->prRangeMarks();
  ASSERT_TRUE(marks.Complete());

  nextFolder_ = out_.path();
  Choose("mnuSaveEvidence");
  const QString shown = w_->mnuEvidence->findChild<QAction*>("mnuSaveEvidence")->text();
  const auto clock = [](int64_t us) {
    return QString::asprintf("00:00:%02lld.%03lld", static_cast<long long>(us / 1000000),
                             static_cast<long long>(us / 1000 % 1000));
  };
  EXPECT_EQ(shown, "Save evidence package… (" + clock(*marks.startUs) + " – " + clock(*marks.endUs) + ")");
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  EXPECT_EQ(boxes_, QStringList{"The evidence package is saved in\n" + out_.path() + "/FILE240531_123400 evidence"});
  QFile report(out_.path() + "/FILE240531_123400 evidence/report.html");
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(report.readAll());
  const auto seconds = [](int64_t us) { return QString::number(static_cast<double>(us) / 1e6, 'f', 3) + " s"; };
  EXPECT_TRUE(html.contains(seconds(*marks.startUs) + " to " + seconds(*marks.endUs))) << html.toStdString();
  EXPECT_FALSE(html.contains("(whole clip)"));
}

// The first picture's number of a camera's copy: front grey 40 + 3n, rear 220 - 3n.
int FirstNumber(const QString& file, bool rear) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", "file:" + file, "-frames:v", "1", "-vf", "scale=1:1:flags=area,format=gray",
                          "-f", "rawvideo", "-"});
  if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) return -100;
  const QByteArray out = ffmpeg.readAllStandardOutput();
  if (out.size() != 1) return -100;
  const double y = static_cast<uint8_t>(out[0]) * 219.0 / 255.0 + 16.0;  // back to the stored grey level
  return static_cast<int>(std::lround(rear ? (220.0 - y) / 3.0 : (y - 40.0) / 3.0));
}

// The picture of the last keyframe at or before picture `n` of a file at 30 a
// second: where a stream copy from picture n starts.
int KeyframeAtOrBefore(const QString& file, int n) {
  QProcess ffprobe;
  ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0",
                            "file:" + file});
  if (!ffprobe.waitForFinished(30000)) return -100;
  int key = -100;
  for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.split(',');
    if (parts.size() < 2 || !parts[1].startsWith('K')) continue;
    const int picture = static_cast<int>(std::lround(parts[0].toDouble() * 30));
    if (picture <= n) key = std::max(key, picture);
  }
  return key;
}

// A camera that writes front and rear to files of their own, the rear a
// second later: the menu's package of the open pair holds both files, each
// camera's copy from its own file at the range's moments.
TEST_F(EvidenceMenu, APairsPackageHoldsBothCamerasFiles) {
  QTemporaryDir card;
  ASSERT_TRUE(QDir(card.path()).mkpath("Normal"));
  const QString dir = card.path() + "/Normal/";
  for (const bool rear : {false, true}) {
    const std::string lum = rear ? "220-3*N" : "40+3*N";
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='" + lum + "':cb=128:cr=128"};
    if (!rear) args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-map", "0:v", "-map", "1:a"});
    args.insert(args.end(), {"-t", "2", "-c:v", "libx264", "-qp", "0", "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p",
                             (dir + (rear ? "2024_0531_123405_R.MP4" : "2024_0531_123404_F.MP4")).toStdString()});
    ASSERT_TRUE(brivan::media::test::RunFfmpeg(args));
  }
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card.path() + "/"));
  ASSERT_EQ(w_->cameras->Source().rear.file, dir + "2024_0531_123405_R.MP4");
  // The range marked from about 1.2 s to about 1.9 s: the rear's 0.2 s to 0.9 s.
  w_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
  QWidget* bar = w_->trkBar;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 6 / 10, bar->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([this] { return w_->cameras->Front()->CurrentPos() >= 1'100'000; }, 3000));
  w_->btnStop->setFocus();
  Press(Qt::Key_BracketLeft, "[");
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 95 / 100, bar->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([this] { return w_->cameras->Front()->CurrentPos() >= 1'700'000; }, 3000));
  w_->btnStop->setFocus();
  Press(Qt::Key_BracketRight, "]");
  const brivan::playback::RangeMarks marks = w_->prRangeMarks();
  ASSERT_TRUE(marks.Complete() && *marks.startUs < *marks.endUs);

  nextFolder_ = out_.path();
  Choose("mnuSaveEvidence");
  // The command names the rear file and where it stands.
  EXPECT_TRUE(w_->lblMessage->toolTip().contains("--rear " + dir + "2024_0531_123405_R.MP4 --rear-offset -1.000000"))
      << w_->lblMessage->toolTip().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  const QStringList made = QDir(out_.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(made.size(), 1);
  const QString pkg = out_.path() + "/" + made[0];
  EXPECT_EQ(boxes_, QStringList{"The evidence package is saved in\n" + pkg});
  for (const char* file : {"original/2024_0531_123404_F.MP4", "original/2024_0531_123405_R.MP4", "front.mp4", "rear.mp4",
                           "composite.mp4", "SHA256SUMS"})
    EXPECT_TRUE(QFile::exists(pkg + "/" + file)) << file;
  // Each from the keyframe at or before the range's start in its own file:
  // the rear's 30 pictures earlier.
  const int startPicture = static_cast<int>(*marks.startUs * 30 / 1'000'000);
  EXPECT_EQ(FirstNumber(pkg + "/front.mp4", false), KeyframeAtOrBefore(dir + "2024_0531_123404_F.MP4", startPicture));
  EXPECT_EQ(FirstNumber(pkg + "/rear.mp4", true), KeyframeAtOrBefore(dir + "2024_0531_123405_R.MP4", startPicture - 30));

  // The list's menu on the pair's row makes the whole clip's package of both files.
  boxes_.clear();
  nextFolder_ = out_.path() + "/from the list";
  ASSERT_TRUE(QDir().mkpath(nextFolder_));
  ChooseInList("mnuFilesSaveEvidence");
  EXPECT_TRUE(w_->lblMessage->toolTip().contains("--rear " + dir + "2024_0531_123405_R.MP4 --rear-offset -1.000000"))
      << w_->lblMessage->toolTip().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes_.isEmpty(); }, 120000));
  const QStringList listed = QDir(nextFolder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(FirstNumber(nextFolder_ + "/" + listed[0] + "/rear.mp4", true), 0);
  EXPECT_TRUE(QFile::exists(nextFolder_ + "/" + listed[0] + "/original/2024_0531_123405_R.MP4"));
}

}  // namespace
