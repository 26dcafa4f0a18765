// Damaged clips as the user meets them in the window: each case opened by a
// double click on its row and played with the play button, its row mark, its
// words (box, status line) and the buttons checked; a clip deleted while it
// plays; the automatic run's skipped clips; and the message boxes (one per
// cause, above the window, a second start waiting for the answer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <random>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "media/ff_player.h"
#include "modal_watch.h"
#include "playback/camera_pair.h"
#include "playback/playback_math.h"
#include "qt_print.h"
#include "shown_window.h"
#include "support/damaged_clips.h"
#include "support/media_test_util.h"
#include "user_input.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/image_box.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace media = brivan::media;
namespace fixtures = brivan::testing;
namespace glyph = brivan::widgets::glyph;

namespace {

const QString kShortAvi = BRIVAN_SHORTCARD_DIR "/Normal/FILE240531_123400.AVI";  // 2 s, front and rear
const QString kLongAvi = BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI";    // 10 s

bool Ffmpeg(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::string Bytes(const QString& path) { return fixtures::ReadFile(path.toStdString()); }

// Noise from the first byte to the last: nothing of any container.
std::string RandomBytes(size_t count) {
  std::minstd_rand rng(11);
  std::string d(count, '\0');
  for (char& c : d) c = static_cast<char>(rng());
  return d;
}

// The clip with everything before its first picture zeroed, as a worn card
// leaves a lost sector: the probe then finds a bare picture stream that holds
// both cameras' pictures.
std::string HeaderWiped(const QString& clip) {
  std::string d = Bytes(clip);
  const size_t movi = d.find("movi");
  if (movi != std::string::npos) std::fill(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(movi - 8), '\0');
  return d;
}

// Whether the label's text fits its place whole at its font.
bool FitsWhole(const QLabel* label) {
  const QRect box = label->contentsRect();
  const QRect need =
      QFontMetrics(label->font()).boundingRect(QRect(QPoint(0, 0), box.size()), Qt::TextWordWrap, label->text());
  return need.width() <= box.width() && need.height() <= box.height();
}

class DamagedCases : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(card_.path() + "/Normal");
    w_ = ShownEnglishWindow(exe_);
  }
  void TearDown() override { w_->cameras->Stop(true); }
  QString Put(const QString& name, const std::string& bytes, int order) {
    const QString path = card_.path() + "/Normal/" + name;
    fixtures::WriteFile(path.toStdString(), bytes);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::fromSecsSinceEpoch(1717158896 + 10 * order), QFileDevice::FileModificationTime);
    return path;
  }
  QString RowState(int row) const { return w_->grdFilesModel->Row(row - 1).mark.state; }
  // The list's rows as the user sees them: a double click on the name.
  void DoubleClickRow(int row) {
    const QRect cell = w_->grdFilesTV->visualRect(w_->grdFilesModel->index(row - 1, 1));
    DoubleClick(w_->grdFilesTV->viewport(), cell.center());
  }
  void ClickPlay() { QTest::mouseClick(w_->btnPlay, Qt::LeftButton); }
  bool OffersPlay() const { return w_->btnPlay->imageIndex() == glyph::kPlay; }
  QTemporaryDir exe_, card_;
  std::unique_ptr<TfrmMain> w_;
};

// Each case second on a card after a whole clip (the listing opens the whole
// one): a double click opens it, the play button plays it. The row's mark,
// the one box of the opening, what play then does and says, and the button.
TEST_F(DamagedCases, EachCaseOpenedAndPlayedThroughTheList) {
  QTemporaryDir scratch;
  const QString sound = scratch.path() + "/sound.AVI", mkv = scratch.path() + "/clip.mkv",
                odd = scratch.path() + "/odd.AVI";
  ASSERT_TRUE(Ffmpeg({"-i", kShortAvi, "-map", "0:a", "-c", "copy", sound}));
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=1", "-c:v", "mpeg4", mkv}));
  // 1.9 s: 57 pictures at 30 a second, its end not on a whole second.
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=1.9", "-c:v", "mpeg4", odd}));
  const QString notShown = "This clip cannot be shown. ";
  const QString notVideo =
      notShown + "The file is not a video this program can read: nothing can be recovered from it.";
  const struct Case {
    const char* name;
    std::string bytes;
    const char* state;  // the row's mark; nullptr: not looked at
    QString box;        // what the opening says; empty: nothing
    bool plays;         // the play button plays it to its end
    const char* end;    // the end label then
  } cases[] = {
      {"noise.AVI", RandomBytes(60000), "unreadable", notVideo, false, ""},
      {"wiped.AVI", HeaderWiped(kShortAvi), "unreadable", notVideo, false, ""},
      {"empty.AVI", "", "unreadable",
       notShown + "The file is empty: nothing was recorded and nothing can be recovered.", false, ""},
      {"sound.AVI", Bytes(sound), "no-picture", notShown + "The file holds sound only: there is no picture to show.",
       false, ""},
      // A real video under an AVI name: the old words are true of it.
      {"matroska.AVI", Bytes(mkv), "bad-telemetry", "This blackbox clip is not RIFF format !", true, "00:00:01.000"},
      {"cut.AVI", fixtures::CutAt(kLongAvi.toStdString(), 45), "cut", "", true, nullptr},
      {"odd.AVI", Bytes(odd), nullptr, "", true, "00:00:01.900"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w_->cameras->Stop(true);
    QDir(card_.path() + "/Normal").removeRecursively();
    QDir().mkpath(card_.path() + "/Normal");
    Put("A_whole.AVI", Bytes(kShortAvi), 0);
    const QString path = Put(c.name, c.bytes, 1);
    ModalWatch modal;
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card_.path() + "/"));
    ASSERT_EQ(w_->GridRowCount(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(2).isEmpty(); }, 10000));
    if (c.state) {
      EXPECT_EQ(RowState(2), c.state);
    }
    ASSERT_TRUE(modal.texts().isEmpty()) << modal.texts().join('\n');
    int opened = 0;
    const auto counting =
        QObject::connect(w_->cameras->Front(), &media::TFFPlayer::OnFileOpen, w_.get(), [&] { ++opened; });

    DoubleClickRow(2);
    QTest::qWait(100);
    EXPECT_EQ(w_->GridSelectedRow(), 2);
    EXPECT_EQ(modal.texts(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
    EXPECT_TRUE(OffersPlay());

    ClickPlay();
    if (!c.plays) {
      // Refused once: play neither opens it again nor asks the same box again;
      // the status line says why and the button still offers play.
      QTest::qWait(300);
      EXPECT_EQ(modal.texts().size(), c.box.isEmpty() ? 0 : 1);
      // A clip with sound only plays its sound; the others are not opened.
      if (QString(c.state) != "no-picture") {
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(w_->lblStatus->text(), QString(c.name) + ": " + c.box);
        EXPECT_TRUE(FitsWhole(w_->lblStatus)) << w_->lblStatus->font().pixelSize();
        EXPECT_TRUE(w_->PlayersStopped());
        EXPECT_TRUE(OffersPlay());
        // Nothing of the refused clip is shown in the front panel.
        EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psStop);
      }
      QObject::disconnect(counting);
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->PlayersPlaying(); }, 5000));
    EXPECT_FALSE(OffersPlay());  // pause while it plays
    // The last row stops at its end; the button offers play again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->PlayersStopped(); }, 20000));
    QTest::qWait(100);
    EXPECT_TRUE(OffersPlay());
    EXPECT_EQ(w_->GridSelectedRow(), 2);
    const QString end = c.end ? QString(c.end)
                              : QString::fromStdString(brivan::playback::EndTimeText(WindowProbe::FDuration(*w_)));
    EXPECT_EQ(w_->stxTimeStamp->text(), end);
    EXPECT_FALSE(end.endsWith(".000") && !c.end) << "a cut clip ends between whole seconds";
    EXPECT_EQ(modal.texts().size(), c.box.isEmpty() ? 0 : 1);  // nothing more was said
    QObject::disconnect(counting);
  }
}

// A clip deleted while it plays: the status line says so, the button offers
// play (not pause), the row stays listed, selected and marked, and no box
// holds the window.
TEST_F(DamagedCases, AClipDeletedWhilePlayingSaysSo) {
  const QString path = Put("A.AVI", Bytes(kLongAvi), 0);
  Put("B.AVI", Bytes(kLongAvi), 1);
  ModalWatch modal;
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card_.path() + "/"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !RowState(1).isEmpty() && !RowState(2).isEmpty(); }, 10000));
  const QString state = RowState(1);
  ClickPlay();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->CurrentPos() > 500000; }, 5000));
  EXPECT_FALSE(OffersPlay());
  ASSERT_TRUE(QFile::remove(path));

  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->PlayersStopped(); }, 5000));
  QTest::qWait(700);  // longer than the step's timer: nothing steps on
  EXPECT_EQ(w_->lblStatus->text(), "A.AVI: the file was deleted or moved while it played.");
  EXPECT_TRUE(FitsWhole(w_->lblStatus));
  EXPECT_TRUE(OffersPlay());
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psStop);
  EXPECT_EQ(w_->GridRowCount(), 3);
  EXPECT_EQ(w_->GridSelectedRow(), 1);
  EXPECT_EQ(RowState(1), state);
  EXPECT_TRUE(modal.texts().isEmpty()) << modal.texts().join('\n');

  // Play then looks for the file again, and says it is missing.
  ClickPlay();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modal.texts().isEmpty(); }, 2000));
  EXPECT_TRUE(OffersPlay());
  EXPECT_TRUE(w_->PlayersStopped());
}

// The automatic run passes over damaged clips; how many and which stay in
// the status line and its tooltip while the run goes on, until the user
// opens a clip himself. The note fits the title bar whole.
TEST_F(DamagedCases, SkippedClipsStayCountedUntilTheUserActs) {
  Put("A_whole.AVI", Bytes(kShortAvi), 0);
  Put("B_empty.AVI", "", 1);
  Put("C_noise.AVI", RandomBytes(5000), 2);
  Put("D_whole.AVI", Bytes(kShortAvi), 3);
  Put("E_whole.AVI", Bytes(kShortAvi), 4);
  ModalWatch modal;
  ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card_.path() + "/"));
  ASSERT_EQ(w_->GridRowCount(), 6);
  ClickPlay();
  // Past the skips, while D plays, and still once the run has ended on E.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->CurrentRow() == 4 && w_->PlayersPlaying(); }, 20000));
  auto counted = [&] {
    EXPECT_TRUE(w_->lblStatus->text().startsWith("Clips skipped: 2")) << w_->lblStatus->text();
    const QStringList tip = w_->lblStatus->toolTip().split('\n');
    ASSERT_EQ(tip.size(), 3) << w_->lblStatus->toolTip();
    EXPECT_EQ(tip[0], "Clips skipped: 2");
    EXPECT_TRUE(tip[1].startsWith("B_empty.AVI: ")) << tip[1];
    EXPECT_TRUE(tip[1].contains("empty"));
    EXPECT_TRUE(tip[2].startsWith("C_noise.AVI: ")) << tip[2];
    EXPECT_TRUE(tip[2].contains("not a video"));
    EXPECT_TRUE(FitsWhole(w_->lblStatus));
  };
  counted();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->GridSelectedRow() == 5 && w_->PlayersStopped(); }, 20000));
  counted();
  EXPECT_TRUE(modal.texts().isEmpty()) << modal.texts().join('\n');

  // A double click on a clip is the user's answer: the count goes.
  DoubleClickRow(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->CurrentRow() == 1; }, 5000));
  EXPECT_TRUE(w_->lblStatus->text().isEmpty()) << w_->lblStatus->text();
  EXPECT_TRUE(w_->lblStatus->toolTip().isEmpty());
}

// The same cause twice while its box is open: one box. A box belongs to
// the main window, and a second start handing a clip over while it waits
// brings the window to the front with the box still above it; the clip
// opens once the box is answered.
TEST_F(DamagedCases, OneBoxPerCauseAndHandOverWaitsForTheAnswer) {
  Put("A_whole.AVI", Bytes(kShortAvi), 0);
  const QString broken = Put("B_empty.AVI", "", 1);
  const QString other = Put("C_whole.AVI", Bytes(kShortAvi), 2);
  {
    ModalWatch modal;
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card_.path() + "/"));
  }
  QStringList seen;
  QWidget* parentSeen = nullptr;
  bool handedOver = false, otherOpenedUnderBox = false;
  int checks = 0;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (!handedOver) {
      handedOver = true;
      seen << box->text();
      parentSeen = box->parentWidget();
      // The same words again while the box is open: not a second box.
      brivan::widgets::ShowMessage(box->text());
      w_->prTakeHandedOverSource(other);
      return;
    }
    // While the box waits, the handed-over clip is not opened beneath it.
    if (++checks < 10) {
      otherOpenedUnderBox = otherOpenedUnderBox || w_->PlayersFile() == other;
      return;
    }
    seen << box->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  answer.start();
  DoubleClickRow(2);
  answer.stop();
  EXPECT_EQ(seen.size(), 2);
  EXPECT_EQ(seen.value(0), seen.value(1));
  EXPECT_EQ(parentSeen, w_.get());
  EXPECT_FALSE(otherOpenedUnderBox);
  EXPECT_EQ(brivan::widgets::OpenMessageCount(), 0);
  // Answered: the handed-over clip comes as its own source.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->PlayersFile() == other; }, 5000));
  EXPECT_TRUE(w_->HandedOverWaiting().isEmpty());
  EXPECT_EQ(w_->GridRowCount(), 2);
  EXPECT_EQ(w_->GridSource(1).Path(), other);
  EXPECT_NE(w_->GridSource(1).Path(), broken);
}

}  // namespace
