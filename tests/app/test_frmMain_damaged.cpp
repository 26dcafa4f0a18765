// Damaged clips in the real window: what each one's row and message say and
// the last picture it shows, the automatic step through a card holding
// damaged clips, clips shorter than a second, and the repair copy from the
// list's context menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QContextMenuEvent>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "catalogue/clip_list_model.h"
#include "media/ff_player.h"
#include "modal_watch.h"
#include "playback/playback_math.h"
#include "qt_print.h"
#include "shown_window.h"
#include "widgets/controls.h"
#include "support/damaged_clips.h"
#include "support/read_as_user.h"
#include "support/scoped_env.h"
#include "support/media_test_util.h"
#include "widgets/glow_button.h"
#include "platform/file_names.h"
#include "widgets/glyphs.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace media = brivan::media;
namespace fixtures = brivan::testing;

namespace {

const QString kShortAvi = BRIVAN_SHORTCARD_DIR "/Normal/FILE240531_123400.AVI";  // 2 s, front and rear
const QString kShortMov = BRIVAN_SHORTCARD_DIR "/Manual/MANU240531_123408.MOV";

// Every front picture the ffmpeg tool decodes from the clip's data, in
// order, at w x h, BGRA.
std::vector<std::vector<uint32_t>> PicturesInData(const QString& clip, int w, int h) {
  QProcess p;
  p.start("ffmpeg", {"-v", "quiet", "-i", clip, "-map", "0:v:0", "-vf", QString("scale=%1:%2:flags=bicubic").arg(w).arg(h),
                     "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  std::vector<std::vector<uint32_t>> pictures;
  if (!p.waitForFinished(60000)) return pictures;
  const QByteArray raw = p.readAllStandardOutput();
  const size_t pixels = static_cast<size_t>(w) * h;
  for (qsizetype at = 0; at + static_cast<qsizetype>(pixels * 4) <= raw.size(); at += static_cast<qsizetype>(pixels * 4)) {
    pictures.emplace_back(pixels);
    std::memcpy(pictures.back().data(), raw.constData() + at, pixels * 4);
  }
  return pictures;
}

// The place in `pictures` of the one nearest to `shown`, pixel by pixel.
size_t Nearest(const std::vector<uint32_t>& shown, const std::vector<std::vector<uint32_t>>& pictures) {
  size_t best = 0;
  for (size_t i = 1; i < pictures.size(); ++i)
    if (media::test::PictureDistance(shown, pictures[i]) < media::test::PictureDistance(shown, pictures[best]))
      best = i;
  return best;
}

bool Ffmpeg(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class DamagedCard : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(card_.path() + "/Normal");
    w_ = ShownEnglishWindow(exe_);
  }
  void TearDown() override {
    w_->cameras->Stop(true);
  }
  // A clip of the card, listed in the order of `order`.
  QString Put(const QString& name, const std::string& bytes, int order) {
    const QString path = card_.path() + "/Normal/" + name;
    fixtures::WriteFile(path.toStdString(), bytes);
    Stamp(path, order);
    return path;
  }
  static void Stamp(const QString& path, int order) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::fromSecsSinceEpoch(1717158896 + 10 * order), QFileDevice::FileModificationTime);
  }
  static std::string Bytes(const QString& path) { return fixtures::ReadFile(path.toStdString()); }
  QString RowState(int row) const { return w_->grdFilesModel->Row(row - 1).mark.state; }
  QString RowTip(int row) const {
    return w_->grdFilesModel->data(w_->grdFilesModel->index(row - 1, 1), Qt::ToolTipRole).toString();
  }
  QTemporaryDir exe_, card_;
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
};

// Each damaged variant alone on a card, opened by hand: its row's mark, the
// one message its opening shows, and, played to its end, the last picture it
// showed against the last picture in its data.
TEST_F(DamagedCard, EachVariantSaysWhatItIsAndShowsItsLastPicture) {
  QTemporaryDir scratch;
  const QString sound = scratch.path() + "/sound.AVI";
  ASSERT_TRUE(Ffmpeg({"-i", kShortAvi, "-map", "0:a", "-c", "copy", sound}));
  const std::string avi = kShortAvi.toStdString(), mov = kShortMov.toStdString();
  const QString notShown = "This clip cannot be shown. ";
  const struct Case {
    const char* name;
    std::string bytes;
    const char* state;
    QString message;  // empty: none
  } cases[] = {
      {"cut30.AVI", fixtures::CutAt(avi, 30), "cut", ""},
      {"cut70.AVI", fixtures::CutAt(avi, 70), "cut", ""},
      {"cut99.AVI", fixtures::CutAt(avi, 99), "cut", ""},
      {"zeroed.AVI", fixtures::HeaderCountsZeroed(avi), "cut", ""},
      {"nomoov.MOV", fixtures::CutBeforeMoov(mov), "unreadable",
       notShown + "The MOV file has no index (moov atom), as when the camera loses power while recording: its "
                  "pictures cannot be recovered by this program."},
      {"empty.AVI", "", "unreadable",
       notShown + "The file is empty: nothing was recorded and nothing can be recovered."},
      {"short.AVI", Bytes(kShortAvi).substr(0, 100), "unreadable",
       notShown + "The file is not a video this program can read: nothing can be recovered from it."},
      {"sound.AVI", Bytes(sound), "no-picture", notShown + "The file holds sound only: there is no picture to show."},
      {"noise.AVI", fixtures::RandomBytesInMiddle(avi), "ok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(card_.path() + "/Normal").removeRecursively();
    QDir().mkpath(card_.path() + "/Normal");
    const QString path = Put(c.name, c.bytes, 0);
    auto sink = std::make_shared<media::test::RecordingSink>(160, 90);
    w_->cameras->Front()->SetVideoSink(sink);
    const int before = modal_.texts().size();
    w_->prUseFolderSource(card_.path() + "/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(1).isEmpty(); }, 10000));
    ASSERT_EQ(w_->GridRowCount(), 2);
    EXPECT_EQ(RowState(1), c.state);
    EXPECT_EQ(RowTip(1).isEmpty(), QString(c.state) == "ok");
    QTest::qWait(50);
    EXPECT_EQ(modal_.texts().mid(before), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    if (!c.message.isEmpty()) continue;

    // Its length comes from its data: the bar can seek in it.
    EXPECT_TRUE(w_->trkBar->isEnabled());

    // Played to its end: the last row stops there.
    QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psStop; }, 10000));
    int pw = 0, ph = 0;
    const std::vector<uint32_t> shown = sink->Picture(&pw, &ph);
    ASSERT_GT(pw, 0);
    const std::vector<std::vector<uint32_t>> pictures = PicturesInData(path, pw, ph);
    ASSERT_GT(pictures.size(), 10u);
    EXPECT_EQ(Nearest(shown, pictures), pictures.size() - 1) << "of " << pictures.size();
    const int64_t dataUs = static_cast<int64_t>(pictures.size()) * 1000000 / 30;
    EXPECT_NEAR(WindowProbe::FDuration(*w_), dataUs, 34000);
    const QString seconds = QString::fromStdString(brivan::playback::MinutesSecondsText(dataUs / 1000000 * 1000000));
    EXPECT_EQ(w_->lblTimeStamp->text(), seconds);
    EXPECT_EQ(w_->lblDuration->text(), seconds);
    EXPECT_EQ(modal_.texts().size(), before);  // nothing more was said
  }
  w_->cameras->Front()->SetVideoSink(nullptr);
}

// A run through a card with damaged clips between whole ones never stops for
// a click: what cannot be played is passed over with a note, and the run
// ends on the last row.
TEST_F(DamagedCard, AutomaticPlayPassesOverDamagedClipsToTheLastRow) {
  const std::string avi = kShortAvi.toStdString();
  Put("A_whole.AVI", Bytes(kShortAvi), 0);
  Put("B_empty.AVI", "", 1);
  Put("C_garbage.AVI", std::string(5000, 'x'), 2);
  // MOV clips are listed from a folder without AVI clips.
  QDir().mkpath(card_.path() + "/Manual");
  fixtures::WriteFile((card_.path() + "/Manual/D_nomoov.MOV").toStdString(),
                      fixtures::CutBeforeMoov(kShortMov.toStdString()));
  Stamp(card_.path() + "/Manual/D_nomoov.MOV", 3);
  Put("E_cut.AVI", fixtures::CutAt(avi, 40), 4);
  Put("F_short.AVI", Bytes(kShortAvi).substr(0, 100), 5);
  w_->prUseFolderSource(card_.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 5000));
  ASSERT_EQ(w_->GridRowCount(), 7);
  ASSERT_TRUE(modal_.texts().isEmpty());

  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->GridSelectedRow() == 6 && !w_->tmPlay->isActive(); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psStop; }, 10000));
  QTest::qWait(600);
  EXPECT_EQ(w_->GridSelectedRow(), 6);
  EXPECT_TRUE(modal_.texts().isEmpty()) << modal_.texts().join("\n").toStdString();
  // The cut clip played; the last row could not and says so.
  // The four skipped are counted, the last one said, and all listed.
  EXPECT_TRUE(w_->lblStatus->text().startsWith(QString::fromUtf8("Clips skipped: 4 \u00b7 F_short.AVI skipped:")))
      << w_->lblStatus->text().toStdString();
  EXPECT_TRUE(w_->lblStatus->text().contains("not a video"));
  EXPECT_TRUE(w_->lblStatus->isVisible());
  const QStringList tip = w_->lblStatus->toolTip().split('\n');
  ASSERT_EQ(tip.size(), 5) << w_->lblStatus->toolTip().toStdString();
  EXPECT_EQ(tip[0], "Clips skipped: 4");
  EXPECT_TRUE(tip[4].startsWith("F_short.AVI: ") && tip[4].contains("not a video")) << tip[4].toStdString();
}

// A clip whose GPS block claims about 2 GB plays, and its row says that
// its map and speed cannot be trusted: marked like a cut clip, in every
// language. The fixes the window holds are all on the earth and below
// 400 km/h; the bytes after the block never become seconds of the clip.
TEST_F(DamagedCard, LyingTelemetryIsMarkedAndItsNonsenseLeftOut) {
  Put("A_lying.AVI", fixtures::AviGpsSizeClaiming(kShortAvi.toStdString()), 0);
  Put("B_cut.AVI", fixtures::CutAt(kShortAvi.toStdString(), 40), 1);
  Put("C_whole.AVI", Bytes(kShortAvi), 2);
  w_->prUseFolderSource(card_.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(1).isEmpty() && !RowState(3).isEmpty(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 5000));
  EXPECT_EQ(RowState(1), "bad-telemetry");
  EXPECT_EQ(RowState(2), "cut");
  EXPECT_EQ(RowState(3), "ok");
  EXPECT_EQ(RowTip(1),
            "The GPS and G-sensor blocks claim sizes or hold fixes no camera writes: only fixes on the earth and "
            "below 400 km/h are shown, and the map and speed may be incomplete.");
  auto colour = [&](int row) { return w_->grdFilesModel->data(w_->grdFilesModel->index(row - 1, 1), Qt::BackgroundRole); };
  EXPECT_TRUE(colour(1).isValid());
  EXPECT_EQ(colour(1), colour(2));  // it plays, as a cut clip does
  EXPECT_FALSE(colour(3).isValid());

  // The first row opened as the listing ended: no box, and only fixes that
  // can be ones, as many as the clip has seconds of them.
  EXPECT_TRUE(modal_.texts().isEmpty()) << modal_.texts().join("\n").toStdString();
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), card_.path() + "/Normal/A_lying.AVI");
  const auto& gps = WindowProbe::arrGPSDATA(*w_);
  EXPECT_LE(gps.size(), 3u);
  for (const auto& fix : gps) {
    EXPECT_LE(std::fabs(fix.dwLat), 90);
    EXPECT_LE(std::fabs(fix.dwLon), 180);
    EXPECT_LE(fix.usSpeed, 400);
  }
  w_->mnuJapClick();
  EXPECT_EQ(RowTip(1).left(20), QString::fromUtf8("GPSとGセンサーのブロックに、カメラが書かないサイズ").left(20));
}

// A clip shorter than a second plays once and the program steps on; a
// damaged header on one says so once, not at every pass.
TEST_F(DamagedCard, ClipsShorterThanASecondPlayOnce) {
  QTemporaryDir scratch;
  const QString half = scratch.path() + "/half.mkv";
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=0.5", "-c:v", "mpeg4", half}));
  // A Matroska clip under an AVI name: not RIFF, yet it plays.
  Put("A_half.AVI", Bytes(half), 0);
  Put("B_half.AVI", Bytes(half), 1);
  int opened = 0;
  QObject::connect(w_->cameras->Front(), &media::TFFPlayer::OnFileOpen, w_.get(), [&] { ++opened; });
  w_->prUseFolderSource(card_.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 5000));
  EXPECT_EQ(modal_.texts(), QStringList{"This blackbox clip is not RIFF format !"});

  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 2; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psStop; }, 5000));
  QTest::qWait(1500);  // three turns of the step's timer
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(w_->GridSelectedRow(), 2);
  EXPECT_FALSE(w_->tmPlay->isActive());
  // The step's opening notes the header beside the path, not in a box.
  EXPECT_EQ(modal_.texts().size(), 1);
  EXPECT_EQ(w_->lblStatus->text(), "B_half.AVI: This blackbox clip is not RIFF format !");
}

// Dragged to 97 % of a whole 10 s clip, the thumb brings the picture at
// 9.7 s: the clip ends when its data ends, not at a rounded second.
TEST_F(DamagedCard, SeekIntoTheLastSecondShowsItsPicture) {
  const QString clip = BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI";
  Put("A.AVI", Bytes(clip), 0);
  Put("B.AVI", Bytes(clip), 1);
  auto sink = std::make_shared<media::test::RecordingSink>(160, 90);
  w_->cameras->Front()->SetVideoSink(sink);
  w_->prUseFolderSource(card_.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0 && sink->Count() > 0; }, 5000));
  EXPECT_EQ(w_->lblDuration->text(), "00:10");

  QSlider* bar = w_->trkBar;
  const QStyleOptionSlider opt = brivan::widgets::SliderOptionOf(bar);
  const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
  const QRect groove = bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, bar);
  const int target = bar->maximum() * 97 / 100;
  const int x = groove.x() + handle.width() / 2 +
                QStyle::sliderPositionFromValue(bar->minimum(), bar->maximum(), target, groove.width() - handle.width());
  QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
  QTest::mouseMove(bar, QPoint(x, handle.center().y()));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, handle.center().y()));
  ASSERT_NEAR(bar->value(), target, 2);

  ASSERT_TRUE(QTest::qWaitFor([&] { return std::llabs(sink->LastPts() - 9700000) < 50000; }, 5000))
      << sink->LastPts();
  QTest::qWait(700);  // longer than the step's timer
  EXPECT_EQ(w_->GridSelectedRow(), 1);
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), card_.path() + "/Normal/A.AVI");
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
  EXPECT_FALSE(sink->Cleared());
  const auto pictures = PicturesInData(clip, 160, 90);
  ASSERT_EQ(pictures.size(), 300u);
  EXPECT_NEAR(static_cast<double>(Nearest(sink->Picture(), pictures)), 291.0, 1.0);
  w_->cameras->Front()->SetVideoSink(nullptr);
}

// A clip cut short while it plays ends where its data ends; the time label
// shows that second, not the length the header promised.
TEST_F(DamagedCard, AClipCutWhilePlayingEndsWhereItsDataEnds) {
  const QString path = Put("A.AVI", Bytes(BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI"), 0);
  auto sink = std::make_shared<media::test::RecordingSink>(64, 36);
  w_->cameras->Front()->SetVideoSink(sink);
  w_->prUseFolderSource(card_.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 5000));
  EXPECT_EQ(w_->lblDuration->text(), "00:10");
  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sink->LastPts() > 300000; }, 5000));
  ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() * 30 / 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psStop; }, 15000));
  const int64_t lastUs = sink->LastPts();
  EXPECT_LT(lastUs, 5000000);
  EXPECT_NE(w_->lblTimeStamp->text(), "00:10");
  EXPECT_EQ(w_->lblTimeStamp->text(), QString("00:%1").arg(lastUs / 1000000, 2, 10, QChar('0')));
  w_->cameras->Front()->SetVideoSink(nullptr);
}

// Clips the damage check must not call damaged: one the system will not let
// the user read, and whole clips whose names are not valid UTF-8 (a Latin-1
// "é", a cut multibyte character), which open by their bytes. Each is the
// second row, opened by a double click on it: its mark, its tooltip, the one
// message it brings and the transport it leaves.
TEST_F(DamagedCard, ClipsTheSystemKeepsOrNamesInOtherBytesAreSaidInTrueWords) {
  namespace glyph = brivan::widgets::glyph;
  using brivan::platform::FileNameFromBytes;
  const QString folder = card_.path() + "/Normal/";
  const struct Case {
    const char* what;
    QByteArray name;
    bool locked;  // no read permission
    const char* state;
    QString tip, message;  // empty: none
  } cases[] = {
      {"no read permission", "B_locked.AVI", true, "unreadable",
       "The system does not allow this file to be read (permission denied). Its contents were not checked: it may "
       "be whole.",
       "This clip cannot be shown. The system does not allow this file to be read (permission denied). Its contents "
       "were not checked: it may be whole."},
      {"Latin-1 name", "B_caf\xe9.AVI", false, "ok", "", ""},
      {"a multibyte character cut short in the name", "B_\xe3\x81\xe3.AVI", false, "ok", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Qt's own folder walk passes over names that are not UTF-8.
    std::filesystem::remove_all(QFile::encodeName(folder).toStdString());
    QDir().mkpath(folder);
    Put("A_whole.AVI", Bytes(kShortAvi), 0);
    const QString path = FileNameFromBytes(QFile::encodeName(folder) + c.name);
    const QByteArray bytes = QFile::encodeName(folder) + c.name;
    fixtures::WriteFile(bytes.toStdString(), Bytes(kShortAvi));
    ASSERT_EQ(::chmod(bytes.constData(), c.locked ? 0 : 0644), 0);
    std::optional<fixtures::ReadAsUser> asUser;
    if (c.locked) {
      asUser.emplace();
      const int fd = ::open(bytes.constData(), O_RDONLY);
      if (fd >= 0) ::close(fd);
      if (!asUser->active() || fd >= 0) {
        ADD_FAILURE() << "cannot take the read permission away here";
        continue;
      }
    }
    auto sink = std::make_shared<media::test::RecordingSink>(160, 90);
    w_->cameras->Front()->SetVideoSink(sink);
    const int before = modal_.texts().size();
    w_->prUseFolderSource(card_.path() + "/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(1).isEmpty() && !RowState(2).isEmpty(); }, 10000));
    ASSERT_EQ(w_->GridRowCount(), 3);
    EXPECT_EQ(w_->grdFilesModel->Row(1).source.Path(), path);
    EXPECT_EQ(RowState(2), c.state);
    EXPECT_EQ(RowTip(2), c.tip);

    // A double click on the row opens it.
    const QRect cell = w_->grdFilesTV->visualRect(w_->grdFilesModel->index(1, 1));
    QTest::mouseClick(w_->grdFilesTV->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w_->grdFilesTV->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::qWait(100);
    EXPECT_EQ(w_->GridSelectedRow(), 2);
    EXPECT_EQ(modal_.texts().mid(before), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    if (!c.message.isEmpty()) {
      // Nothing plays, and the play button offers play.
      EXPECT_NE(w_->cameras->Front()->PlayState(), media::psPlay);
      EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPlay);
      continue;
    }
    // It opens by its bytes and plays to its last picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowProbe::gstrFrontFile(*w_) == path; }, 5000));
    EXPECT_EQ(w_->lblDirFile->text(), path);
    EXPECT_TRUE(w_->trkBar->isEnabled());
    QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
    EXPECT_EQ(w_->btnPlay->imageIndex(), glyph::kPause);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psStop; }, 10000));
    int pw = 0, ph = 0;
    const std::vector<uint32_t> shown = sink->Picture(&pw, &ph);
    ASSERT_GT(pw, 0);
    const std::vector<std::vector<uint32_t>> pictures = PicturesInData(kShortAvi, pw, ph);
    EXPECT_EQ(Nearest(shown, pictures), pictures.size() - 1) << "of " << pictures.size();
    EXPECT_EQ(modal_.texts().size(), before);
    w_->cameras->Front()->SetVideoSink(nullptr);
  }
  w_->cameras->Front()->SetVideoSink(nullptr);
  std::filesystem::remove_all(QFile::encodeName(folder).toStdString());
}

// What the repair copy's save dialog showed, and the answer typed into it.
struct DialogSeen {
  bool shown = false;
  QString title, folder, name;  // the window title, its folder, the proposed name
};

// Answers the next repair copy dialog as a user would: `typed` into its name
// box and Enter ("\n": Enter on the name proposed), or Escape when `typed`
// is empty. Enter is pressed again
// while the dialog stays open (the name box's completer may take the first).
void AnswerRepairDialog(DialogSeen* seen, const QString& typed) {
  auto* timer = new QTimer;
  timer->setInterval(50);
  auto met = std::make_shared<bool>(false);  // this answer has met its dialog
  QObject::connect(timer, &QTimer::timeout, [timer, seen, typed, met] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != "dlgRepairCopy" || !dialog->isVisible()) {
      if (*met) {  // answered and closed
        timer->stop();
        timer->deleteLater();
      }
      return;
    }
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!*met) {
      *met = true;
      seen->shown = true;
      seen->title = dialog->windowTitle();
      seen->folder = dialog->directory().absolutePath();
      seen->name = edit ? edit->text() : QString();
      if (edit && !typed.isEmpty() && typed != "\n") {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
      }
    }
    if (!edit || typed.isEmpty()) {
      timer->stop();
      timer->deleteLater();
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QTest::keyClick(edit, Qt::Key_Return);
  });
  timer->start();
}

// "Repair copy…" in the list's menu asks where the copy goes in a save
// dialog, writes it in the background with its progress shown, says where it
// is, and the copy plays to its last picture; the original stays as it was.
// A whole clip offers nothing to repair; a cancelled dialog writes nothing; a
// name already taken is said, not written over.
TEST_F(DamagedCard, RepairCopyFromTheListsMenu) {
  const std::string cut = fixtures::CutAt(kShortAvi.toStdString(), 70);
  const QString path = Put("A_cut.AVI", cut, 0);
  Put("B_whole.AVI", Bytes(kShortAvi), 1);
  QTemporaryDir out;
  const QString copy = out.path() + "/A_repaired.AVI";
  const QString taken = out.path() + "/taken.AVI";
  fixtures::WriteFile(taken.toStdString(), "keep me");
  w_->RepairTool = BRIVAN_CLI;
  w_->prUseFolderSource(card_.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(2).isEmpty(); }, 10000));
  ASSERT_EQ(RowState(1), "cut");

  // A right click on a row opens the menu; "Repair copy…" is clicked in it
  // when `pick` and it is enabled. Returns whether it was enabled.
  auto rightClick = [&](int row, bool pick) {
    bool enabled = false, shown = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || menu != w_->mnuFiles) return;
      poll.stop();
      shown = true;
      enabled = w_->mnuRepairCopy->isEnabled();
      if (pick && enabled)
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(w_->mnuRepairCopy).center());
      else
        menu->close();
    });
    poll.start();
    const QRect cell = w_->grdFilesTV->visualRect(w_->grdFilesModel->index(row - 1, 1));
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                            w_->grdFilesTV->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(w_->grdFilesTV->viewport(), &event);
    EXPECT_TRUE(shown);
    return enabled;
  };
  EXPECT_FALSE(rightClick(2, true));  // whole: nothing to repair

  // The dialog proposes "<name> repaired.AVI" beside the clip; Escape
  // cancels it and nothing happens.
  DialogSeen seen;
  AnswerRepairDialog(&seen, QString());
  ASSERT_TRUE(rightClick(1, true));
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "Save the repaired copy as");
  EXPECT_EQ(seen.folder, QFileInfo(card_.path() + "/Normal").absoluteFilePath());
  EXPECT_EQ(seen.name, "A_cut repaired.AVI");
  QTest::qWait(100);
  EXPECT_FALSE(w_->RepairRunning());
  EXPECT_FALSE(QFileInfo::exists(card_.path() + "/Normal/A_cut repaired.AVI"));
  EXPECT_TRUE(modal_.texts().isEmpty());

  // A folder the user cannot write: the copy is proposed in the videos folder.
  {
    QTemporaryDir config, videos;
    ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    env.Set("XDG_VIDEOS_DIR", QFile::encodeName(videos.path()));
    ASSERT_EQ(::chmod(QFile::encodeName(card_.path() + "/Normal").constData(), 0555), 0);
    fixtures::ReadAsUser asUser;
    ASSERT_TRUE(asUser.active());
    seen = {};
    AnswerRepairDialog(&seen, QString());
    ASSERT_TRUE(rightClick(1, true));
    ::chmod(QFile::encodeName(card_.path() + "/Normal").constData(), 0755);
    EXPECT_EQ(seen.folder, QFileInfo(videos.path()).absoluteFilePath());
    EXPECT_EQ(seen.name, "A_cut repaired.AVI");
  }

  // A name already taken is refused in words; the file there is kept.
  seen = {};
  AnswerRepairDialog(&seen, taken);
  ASSERT_TRUE(rightClick(1, true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modal_.texts().isEmpty(); }, 30000));
  EXPECT_EQ(modal_.texts().last(), "The repair copy failed: " + taken + ": already exists; choose a new name");
  EXPECT_EQ(Bytes(taken), "keep me");

  // The name typed is where the copy goes; the job's progress shows while
  // it runs, and a second repair waits for it.
  seen = {};
  AnswerRepairDialog(&seen, copy);
  ASSERT_TRUE(rightClick(1, true));
  ASSERT_TRUE(seen.shown);
  QStringList progress;
  if (w_->RepairRunning()) {
    progress << w_->lblMessage->text();
    EXPECT_FALSE(rightClick(1, false));  // one repair at a time
  }
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (!w_->lblMessage->text().isEmpty() && progress.value(progress.size() - 1) != w_->lblMessage->text())
      progress << w_->lblMessage->text();
    return !w_->RepairRunning();
  }, 30000));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_TRUE(progress.first().startsWith("Repair copy of A_cut.AVI: ")) << progress.join(" | ");
  EXPECT_TRUE(w_->lblMessage->text().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return modal_.texts().size() == 2; }, 2000));
  EXPECT_TRUE(modal_.texts().last().startsWith("The repaired copy is saved as " + copy)) << modal_.texts().last();
  EXPECT_TRUE(modal_.texts().last().contains("GPS and G-sensor data of a cut clip is gone"));
  EXPECT_EQ(Bytes(path), cut);  // the original untouched
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no leftover

  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", copy});
  ASSERT_TRUE(probe.waitForFinished(30000));
  EXPECT_EQ(QString::fromLatin1(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QStringList({"video", "audio", "video"}));
  // The copy checks whole, apart from the telemetry the cut took, and plays
  // to the last picture it holds.
  auto sink = std::make_shared<media::test::RecordingSink>(160, 90);
  w_->cameras->Front()->SetVideoSink(sink);
  w_->prUseFileSource(copy);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(1).isEmpty() && WindowProbe::FDuration(*w_) > 0; }, 10000));
  EXPECT_EQ(RowState(1), "cut");
  EXPECT_EQ(RowTip(1), "The GPS and G-sensor data is missing and cannot be recovered.");
  EXPECT_FALSE(w_->grdFilesModel->Row(0).mark.repairable);
  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->PlayState() == media::psStop; }, 10000));
  int pw = 0, ph = 0;
  const std::vector<uint32_t> shown = sink->Picture(&pw, &ph);
  ASSERT_GT(pw, 0);
  const std::vector<std::vector<uint32_t>> pictures = PicturesInData(copy, pw, ph);
  ASSERT_GT(pictures.size(), 10u);
  EXPECT_EQ(Nearest(shown, pictures), pictures.size() - 1) << "of " << pictures.size();
  // As many pictures as the cut clip holds whole.
  EXPECT_EQ(pictures.size(), PicturesInData(path, pw, ph).size());
  w_->cameras->Front()->SetVideoSink(nullptr);

  // A cut clip whose name is not UTF-8: the proposed name keeps its bytes,
  // and the copy is written under them.
  const QByteArray rawName = "C_cut\xe9";
  const QString rawClip = brivan::platform::FileNameFromBytes(QFile::encodeName(card_.path() + "/Normal/") + rawName + ".AVI");
  fixtures::WriteFile(brivan::platform::FileNamePath(rawClip), cut);
  w_->prUseFolderSource(card_.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->GridRowCount() == 4 && !RowState(3).isEmpty(); }, 10000));
  ASSERT_EQ(w_->grdFilesModel->Row(2).source.Path(), rawClip);
  EXPECT_EQ(RowState(3), "cut");
  seen = {};
  AnswerRepairDialog(&seen, "\n");  // Enter on the name proposed
  ASSERT_TRUE(rightClick(3, true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->RepairRunning(); }, 30000));
  EXPECT_EQ(brivan::platform::FileNameBytes(seen.name), rawName + " repaired.AVI");
  const std::string rawCopy = QFile::encodeName(card_.path() + "/Normal/").toStdString() + (rawName + " repaired.AVI").toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return modal_.texts().size() == 3; }, 2000));
  EXPECT_TRUE(modal_.texts().last().startsWith("The repaired copy is saved as")) << modal_.texts().last();
  EXPECT_TRUE(std::filesystem::is_regular_file(rawCopy));
  std::filesystem::remove(rawCopy);
  std::filesystem::remove(brivan::platform::FileNamePath(rawClip));

  // The menu and the marks speak the language of the moment.
  w_->prUseFileSource(copy);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->grdFilesModel->Row(0).source.Path() == copy && !RowState(1).isEmpty(); }, 10000));
  w_->mnuJapClick();
  EXPECT_EQ(w_->mnuRepairCopy->text(), QString::fromUtf8("修復コピー…"));
  EXPECT_EQ(RowTip(1), QString::fromUtf8("GPSとGセンサーのデータがなく、復元できません。"));
}

}  // namespace
