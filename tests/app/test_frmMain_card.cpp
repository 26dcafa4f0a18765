// A card pulled while a clip plays or while its clips are listed, made real:
// a memory file system mounted under the chosen folder and unmounted lazily,
// as the system does with a card that went while files on it were open.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "playback/camera_pair.h"
#include "i18n/text_ids.h"
#include "media/ff_player.h"
#include "modal_watch.h"
#include "shown_window.h"
#include "widgets/glow_button.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
namespace media = brivan::media;

namespace {

// A memory file system at a folder, unmounted lazily when pulled or at the end.
class MemoryCard {
 public:
  explicit MemoryCard(const QString& point) : point_(point) {
    QDir().mkpath(point);
    mounted_ = std::system(("mount -t tmpfs -o size=64m brivancard '" + point.toStdString() + "' 2>/dev/null").c_str()) == 0;
  }
  ~MemoryCard() { Pull(); }
  bool Mounted() const { return mounted_; }
  void Pull() {
    if (mounted_) std::system(("umount -l '" + point_.toStdString() + "'").c_str());
    mounted_ = false;
  }

 private:
  QString point_;
  bool mounted_ = false;
};

class CardPulled : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = ShownEnglishWindow(exe_);
    root_ = folder_.path() + "/";
    // Manual/ stays on the machine; Normal/ is the card, its clips the oldest.
    QDir().mkpath(root_ + "Manual");
    const QString mov = root_ + "Manual/MANU240531_123408.MOV";
    ASSERT_TRUE(QFile::copy(BRIVAN_SHORTCARD_DIR "/Manual/MANU240531_123408.MOV", mov));
    QFile f(mov);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime);
    card_ = std::make_unique<MemoryCard>(root_ + "Normal");
    if (!card_->Mounted()) GTEST_SKIP() << "this machine does not let tests mount a volume";
    QTest::qWait(200);  // the card was in before its clips are listed
  }
  void TearDown() override {
    w_->cameras->Stop(true);
    card_.reset();
  }
  // n clips on the card: one copy and links to it, under the camera's names.
  void FillCard(int n) {
    const QString first = root_ + "Normal/FILE240531_120000.AVI";
    ASSERT_TRUE(QFile::copy(BRIVAN_SHORTCARD_DIR "/Normal/FILE240531_123400.AVI", first));
    for (int i = 1; i < n; ++i) {
      const QString name = root_ + QString("Normal/FILE240531_12%1.AVI").arg(i, 4, 10, QChar('0'));
      ASSERT_EQ(::link(first.toLocal8Bit().constData(), name.toLocal8Bit().constData()), 0) << name.toStdString();
    }
  }
  // The messages shown so far, one a line.
  std::string Messages() const { return modal_.texts().join('\n').toStdString(); }
  std::string CardRemovedText() const { return w_->TextOf(brivan::i18n::kTextCardRemoved).toStdString(); }

  QTemporaryDir exe_, folder_;
  QString root_;
  ModalWatch modal_;
  std::unique_ptr<TfrmMain> w_;
  std::unique_ptr<MemoryCard> card_;
};

}  // namespace

TEST_F(CardPulled, WhilePlayingThePlayersStopAndTheListKeepsWhatIsLeft) {
  FillCard(2);
  w_->prUseFolderSource(root_);
  ASSERT_EQ(w_->GridRowCount(), 4);
  ASSERT_TRUE(WindowProbe::gstrFrontFile(*w_).startsWith(root_ + "Normal/"));
  QTest::mouseClick(w_->btnPlay, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->cameras->Front()->CurrentPos() > 300000; }, 5000));

  card_->Pull();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modal_.texts().isEmpty(); }, 5000));
  EXPECT_EQ(Messages(), CardRemovedText());
  EXPECT_EQ(w_->cameras->Front()->PlayState(), media::psStop);
  EXPECT_EQ(w_->cameras->Rear()->PlayState(), media::psStop);
  ASSERT_EQ(w_->GridRowCount(), 2);
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColName, 1), "MANU240531_123408.MOV");
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColNumber, 1), "1");
  EXPECT_EQ(w_->GridSelectedRow(), 1);
  EXPECT_TRUE(w_->ShownClipPath().isEmpty());
  // The players' own notice of the vanished file and the step to a next clip
  // add nothing: one message.
  QTest::qWait(1500);
  EXPECT_EQ(Messages(), CardRemovedText());
  EXPECT_FALSE(w_->tmPlay->isActive());

  // What is left plays.
  w_->grdFilesTVDblClick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return WindowProbe::FDuration(*w_) > 0; }, 5000));
  EXPECT_EQ(WindowProbe::gstrFrontFile(*w_), root_ + "Manual/MANU240531_123408.MOV");
  EXPECT_EQ(Messages(), CardRemovedText());
}

TEST_F(CardPulled, WhileListingTheListKeepsWhatIsLeftWithOneMessage) {
  // The card goes while the window waits for the listing, and the window
  // hears of it before the listing is done.
  FillCard(300);
  QTimer::singleShot(0, [this] {
    card_->Pull();
    QTest::qWait(200);
  });
  w_->prUseFolderSource(root_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !modal_.texts().isEmpty(); }, 5000));
  QTest::qWait(1000);
  EXPECT_EQ(Messages(), CardRemovedText());
  ASSERT_EQ(w_->GridRowCount(), 2);
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColName, 1), "MANU240531_123408.MOV");
  EXPECT_EQ(w_->GridCell(brivan::catalogue::kColNumber, 1), "1");
  for (media::TFFPlayer* p : {w_->cameras->Front(), w_->cameras->Rear()})
    EXPECT_FALSE(p->PlayState() != media::psStop && p->FileName().startsWith(root_ + "Normal/"));
}
