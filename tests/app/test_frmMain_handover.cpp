// The trip played without a pause, through the real window on short clips:
// the next clip of the trip takes over from the last picture in both panels,
// the window follows it, and the clip opened ahead goes when the user acts or
// the next clip belongs to another trip.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QAbstractItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "media/ff_player.h"
#include "settings/ini_file.h"
#include "shown_window.h"
#include "user_input.h"
#include "widgets/glow_button.h"
#include "widgets/glyphs.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace media = brivan::media;

namespace {

// 2-second clips: 123400 and 123402 follow each other at once, 123406 starts
// 2 s after 123402 ends.
const char* const kClips[] = {"FILE240531_123400.AVI", "FILE240531_123402.AVI", "FILE240531_123406.avi"};

// Every paint of a picture panel: when, and which clip and picture its
// player had on screen then.
struct PanelPaint {
  qint64 atUs;
  QString file;
  qint64 posUs;
};

class PaintLog : public QObject {
 public:
  PaintLog(QWidget* panel, media::TFFPlayer* player) : player_(player) {
    clock_.start();
    panel->installEventFilter(this);  // after the player's sink: sees the paint first
  }
  std::vector<PanelPaint> paints;

  // From the first paint of the last picture of `from` to the first paint
  // of `to`; -1 when either is missing.
  double GapMs(const QString& from, const QString& to) const {
    qint64 lastPos = -1, lastAt = -1, nextAt = -1;
    for (const PanelPaint& p : paints) {
      if (p.file == from && p.posUs > lastPos) {
        lastPos = p.posUs;
        lastAt = p.atUs;
      }
      if (p.file == to && nextAt < 0) nextAt = p.atUs;
    }
    return lastAt < 0 || nextAt < 0 ? -1 : (nextAt - lastAt) / 1000.0;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    // A black panel (a player between clips) shows no picture.
    const media::ShownPicture shown = player_->ShownFrame();
    if (!shown.Empty()) paints.push_back({clock_.nsecsElapsed() / 1000, player_->FileName(), shown.PtsUs()});
    return false;
  }

 private:
  media::TFFPlayer* player_;
  QElapsedTimer clock_;
};

class Handover : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    QDir().mkpath(card_.path() + "/Normal");
    int i = 0;
    for (const char* clip : kClips) {
      ASSERT_TRUE(QFile::copy(QString(BRIVAN_SHORTCARD_DIR "/Normal/") + clip, Clip(clip))) << clip;
      // The list is in the order of the files' times.
      QFile f(Clip(clip));
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      f.setFileTime(QDateTime::fromSecsSinceEpoch(1717158896 + 10 * i++), QFileDevice::FileModificationTime);
    }
  }
  void TearDown() override {
    w_->cameras->Stop(true);
  }
  QString Clip(const char* name) const { return card_.path() + "/Normal/" + name; }
  // The trip gap of the settings file, in seconds.
  void SetTripGap(int seconds) {
    brivan::settings::IniFile ini(w_->SettingsPath().toStdString());
    ASSERT_TRUE(ini.WriteString("CONF", "TRIPGAP", std::to_string(seconds)));
  }
  // Lists the card, its first clip open; the paint logs start.
  void OpenCard() {
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card_.path() + "/"));
    ASSERT_EQ(w_->GridRowCount(), 4);
    front_ = std::make_unique<PaintLog>(w_->pnlFront, w_->cameras->Front());
    rear_ = std::make_unique<PaintLog>(w_->pnlRear, w_->cameras->Rear());
    connect();
  }
  void connect() {
    QObject::connect(w_->cameras->Front(), &media::TFFPlayer::OnState, [this](QObject*, media::TPlayState s) {
      states_.push_back({w_->cameras->Front()->FileName(), s});
    });
    QObject::connect(w_->cameras->Front(), &media::TFFPlayer::OnPosition, [this](QObject*, qint64 pos) {
      if (firstPos_.empty() || firstPos_.back().first != w_->cameras->Front()->FileName())
        firstPos_.push_back({w_->cameras->Front()->FileName(), pos});
    });
    QObject::connect(w_->cameras->Rear(), &media::TFFPlayer::OnPosition, [this](QObject*, qint64 pos) {
      if (firstRearPos_.empty() || firstRearPos_.back().first != w_->cameras->Rear()->FileName())
        firstRearPos_.push_back({w_->cameras->Rear()->FileName(), pos});
    });
  }
  bool PausedWhile(const QString& file) const {
    return std::any_of(states_.begin(), states_.end(),
                       [&](const auto& s) { return s.first == file && s.second == media::psPause; });
  }
  static qint64 FirstPos(const std::vector<std::pair<QString, qint64>>& log, const QString& file) {
    for (const auto& p : log)
      if (p.first == file) return p.second;
    return -1;
  }

  QTemporaryDir exe_, card_;
  std::unique_ptr<TfrmMain> w_;
  std::unique_ptr<PaintLog> front_, rear_;
  std::vector<std::pair<QString, media::TPlayState>> states_;
  std::vector<std::pair<QString, qint64>> firstPos_, firstRearPos_;
};

TEST_F(Handover, TheNextClipOfTheTripTakesOverFromTheLastPictureInBothPanels) {
  SetTripGap(1);  // 123400 and 123402 are one trip, 123406 the next
  OpenCard();
  const QString first = Clip(kClips[0]), second = Clip(kClips[1]);
  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  // Opened ahead in both players while the first clip plays.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->NextReady() && w_->cameras->Rear()->NextReady(); }, 5000));
  EXPECT_EQ(w_->cameras->Front()->NextFile(), second);
  EXPECT_EQ(w_->cameras->Rear()->NextFile(), second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->FileName() == second; }, 10000));
  EXPECT_FALSE(w_->tmPlay->isActive());
  QTest::qWait(300);

  EXPECT_EQ(WindowProbe::handoverCount(*w_), 1);
  EXPECT_FALSE(PausedWhile(first)) << "the step's pause ran";
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPlay);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psPlay);
  EXPECT_EQ(w_->cameras->Rear()->FileName(), second);
  // Each player's first news of the new clip is its first picture.
  EXPECT_GE(FirstPos(firstPos_, second), 0);
  EXPECT_LT(FirstPos(firstPos_, second), 40000);
  EXPECT_GE(FirstPos(firstRearPos_, second), 0);
  EXPECT_LT(FirstPos(firstRearPos_, second), 40000);
  // The window follows as after an opening of the row.
  EXPECT_EQ(w_->GridSelectedRow(), 2);
  EXPECT_EQ(w_->CurrentRow(), 2);
  EXPECT_EQ(w_->OpenClipPath(), second);
  EXPECT_EQ(w_->lblDirFile->text(), second);
  EXPECT_EQ(w_->lblDuration->text(), "00:02");
  EXPECT_EQ(w_->btnPlay->imageIndex(), brivan::widgets::glyph::kPause);
  EXPECT_TRUE(w_->pnlButtonRear->isEnabled());

  const double frontGap = front_->GapMs(first, second), rearGap = rear_->GapMs(first, second);
  EXPECT_GE(frontGap, 0);
  EXPECT_GE(rearGap, 0);
  RecordProperty("front_gap_ms", std::to_string(frontGap));
  RecordProperty("rear_gap_ms", std::to_string(rearGap));

  // The next clip lies in another trip: the step with its pause, nothing
  // opened ahead.
  const QString third = Clip(kClips[2]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return front_->GapMs(second, third) >= 0; }, 10000));
  EXPECT_EQ(WindowProbe::handoverCount(*w_), 1);
  EXPECT_TRUE(PausedWhile(second)) << "the step's pause did not run";
  EXPECT_EQ(w_->GridSelectedRow(), 3);
  RecordProperty("step_gap_ms", std::to_string(front_->GapMs(second, third)));
}

// What the user does while the next clip is ready: the clip opened ahead
// goes, and every thread it ran ends with the players'.
TEST_F(Handover, TheClipOpenedAheadGoesWhenTheUserActs) {
  struct Action {
    const char* what;
    std::function<void()> act;
    QString openAfter;  // the clip the players hold afterwards; empty: stopped
  };
  const Action actions[] = {
      {"stop button", [&] { QTest::mouseClick(w_->btnStop, Qt::LeftButton); }, QString()},
      {"double click on the third row",
       [&] {
         QTableView* grid = w_->grdFilesTV;
         const QRect cell = grid->visualRect(grid->model()->index(2, 1));
         DoubleClick(grid->viewport(), cell.center());
       },
       Clip(kClips[2])},
      {"next file button", [&] { QTest::mouseClick(w_->btnNextFrame, Qt::LeftButton); }, Clip(kClips[1])},
  };
  for (const Action& a : actions) {
    SCOPED_TRACE(a.what);
    OpenCard();
    QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->NextReady() && w_->cameras->Rear()->NextReady(); }, 5000));
    a.act();
    EXPECT_TRUE(w_->cameras->Front()->NextFile().isEmpty());
    EXPECT_TRUE(w_->cameras->Rear()->NextFile().isEmpty());
    if (a.openAfter.isEmpty()) {
      EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psStop);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->FileName() == a.openAfter; }, 5000));
      EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psPause);
      EXPECT_EQ(w_->OpenClipPath(), a.openAfter);
    }
    QTest::qWait(300);
    EXPECT_EQ(WindowProbe::handoverCount(*w_), 0);
    QTest::mouseClick(w_->btnStop, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return media::TFFPlayer::RunningEngineThreads() == 0; }, 5000))
        << media::TFFPlayer::RunningEngineThreads() << " engine threads left";
  }
}

}  // namespace
