// Damaged clips in the real window: what each one's row and message say and
// the last picture it shows, the automatic step through a card holding
// damaged clips, clips shorter than a second, and the repair copy from the
// list's context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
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
#include "support/media_test_util.h"
#include "widgets/glow_button.h"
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

// "Repair copy…" in the list's menu writes a copy of a cut clip beside it
// in the background, with every stream; the original stays as it was. A
// whole clip offers nothing to repair.
TEST_F(DamagedCard, RepairCopyFromTheListsMenu) {
  const std::string cut = fixtures::CutAt(kShortAvi.toStdString(), 70);
  const QString path = Put("A_cut.AVI", cut, 0);
  Put("B_whole.AVI", Bytes(kShortAvi), 1);
  QTemporaryDir out;
  const QString copy = out.path() + "/A_repaired.AVI";
  QString proposed;
  w_->RepairCopyDialog = [&](const QString& p) {
    proposed = p;
    return copy;
  };
  w_->RepairToolPath = [] { return QString(BRIVAN_CLI); };
  w_->prUseFolderSource(card_.path() + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(2).isEmpty(); }, 10000));
  ASSERT_EQ(RowState(1), "cut");

  // A right click on a row opens the menu; `pick` is clicked in it.
  auto rightClick = [&](int row, bool pick) {
    bool enabled = false, shown = false;
    QTimer::singleShot(100, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      shown = true;
      enabled = w_->mnuRepairCopy->isEnabled();
      if (pick && enabled)
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(w_->mnuRepairCopy).center());
      else
        menu->close();
    });
    const QRect cell = w_->grdFilesTV->visualRect(w_->grdFilesModel->index(row - 1, 1));
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                            w_->grdFilesTV->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(w_->grdFilesTV->viewport(), &event);
    EXPECT_TRUE(shown);
    return enabled;
  };
  EXPECT_FALSE(rightClick(2, true));  // whole: nothing to repair
  EXPECT_TRUE(proposed.isEmpty());
  ASSERT_TRUE(rightClick(1, true));
  EXPECT_EQ(proposed, card_.path() + "/Normal/A_cut_repaired.AVI");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->RepairRunning(); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modal_.texts().isEmpty(); }, 2000));
  EXPECT_TRUE(modal_.texts().last().startsWith("The repaired copy is saved as " + copy)) << modal_.texts().last();
  EXPECT_TRUE(modal_.texts().last().contains("GPS and G-sensor data of a cut clip is gone"));
  EXPECT_EQ(Bytes(path), cut);  // the original untouched

  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", copy});
  ASSERT_TRUE(probe.waitForFinished(30000));
  EXPECT_EQ(QString::fromLatin1(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QStringList({"video", "audio", "video"}));
  // The copy checks whole, apart from the telemetry the cut took.
  w_->prUseFileSource(copy);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(1).isEmpty(); }, 10000));
  EXPECT_EQ(RowState(1), "cut");
  EXPECT_EQ(RowTip(1), "The GPS and G-sensor data is missing and cannot be recovered.");
  // The menu and the marks speak the language of the moment.
  w_->mnuJapClick();
  EXPECT_EQ(w_->mnuRepairCopy->text(), QString::fromUtf8("修復コピー…"));
  EXPECT_EQ(RowTip(1), QString::fromUtf8("GPSとGセンサーのデータがなく、復元できません。"));
}

}  // namespace
