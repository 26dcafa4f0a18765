// The export and still commands on a camera that records front and rear to
// MP4 files of their own, through the real buttons of the window: each
// camera's copy holds that camera's pictures, the rear's stills show the
// moments of the front's, a lone rear recording exports as the rear, and a
// camera that was not recorded says so before any dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "numbered_clip.h"
#include "playback/camera_pair.h"
#include "shown_window.h"
#include "support/media_test_util.h"
#include "user_input.h"
#include "widgets/glow_button.h"
#include "widgets/panels.h"
#include "window_probe.h"

using brivan::app::TfrmMain;
using brivan::widgets::GlowButton;

// Texts as text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// One camera's MP4 file whose picture n is grey 40 + 3n (front) or 220 - 3n
// (rear): 60 pictures at 30 a second; the front with sound, as the camera
// writes it.
void NumberedCameraFile(const QString& path, bool rear) {
  const std::string lum = rear ? "220-3*N" : "40+3*N";
  std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                   "color=black:s=64x36:r=30:d=2,format=yuv420p,geq=lum='" + lum + "':cb=128:cr=128"};
  if (!rear) args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-map", "0:v", "-map", "1:a", "-c:a", "aac"});
  args.insert(args.end(), {"-t", "2", "-c:v", "libx264", "-qp", "0", "-g", "12", "-bf", "0", "-pix_fmt", "yuv420p",
                           path.toStdString()});
  ASSERT_TRUE(brivan::media::test::RunFfmpeg(args)) << path.toStdString();
}

QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// "codec_type,codec_name" of each stream, as ffprobe reads the file.
QStringList Streams(const QString& file) {
  return Output("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0",
                            "file:" + file})
      .split('\n', Qt::SkipEmptyParts);
}

// The picture stream's packets exactly as stored.
QString PacketsMd5(const QString& file) {
  return Output("ffmpeg", {"-v", "error", "-i", "file:" + file, "-map", "0:v:0", "-c", "copy", "-f", "md5", "-"});
}

int NumberOf(int grey, bool rear) { return static_cast<int>(std::lround(rear ? (220.0 - grey) / 3.0 : (grey - 40.0) / 3.0)); }

// The numbers of a file's pictures, decoded by FFmpeg: the stored grey of
// each picture's middle (2 x 2 pixels: 4 bytes of grey, 2 of colour).
QList<int> PictureNumbers(const QString& file, bool rear) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-i", "file:" + file, "-map", "0:v:0", "-vf", "crop=2:2:32:18", "-f", "rawvideo",
                     "-pix_fmt", "yuv420p", "-"});
  p.waitForFinished(60000);
  const QByteArray picture = p.readAllStandardOutput();
  QList<int> numbers;
  for (qsizetype i = 0; i + 6 <= picture.size(); i += 6) numbers << NumberOf(static_cast<unsigned char>(picture[i]), rear);
  return numbers;
}

// The number of the picture a still shows (a JPEG stores the full grey range).
int StillNumber(const QString& file, bool rear) {
  const QImage img(file);
  if (img.isNull()) return -1000;
  const int g = qGreen(img.pixel(img.width() / 2, img.height() / 2));
  return NumberOf(static_cast<int>(std::lround(g * 219.0 / 255.0 + 16.0)), rear);
}

QStringList Files(const QString& dir) { return QDir(dir).entryList({"*"}, QDir::Files, QDir::Name); }

class PairExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // A pair (the rear's file a second later), a lone rear and a front whose
    // rear was not written.
    ASSERT_TRUE(QDir(card_.path()).mkpath("Normal"));
    dir_ = card_.path() + "/Normal/";
    NumberedCameraFile(dir_ + "2024_0531_123404_F.MP4", false);
    NumberedCameraFile(dir_ + "2024_0531_123405_R.MP4", true);
    NumberedCameraFile(dir_ + "2024_0531_124000_R.MP4", true);
    NumberedCameraFile(dir_ + "2024_0531_124500_F.MP4", false);

    w_ = ShownEnglishWindow(exe_);
    w_->JobTool = QStringLiteral(BRIVAN_CLI);  // jobs run under the keeper, as in the installed program
    realSaveDialog_ = w_->SaveClipDialog;
    w_->SaveClipDialog = [this](const QString& proposed) {
      proposals_ << proposed;
      return nextFile_;
    };
    w_->ImageFolderDialog = [this](const QString& proposed) {
      proposals_ << proposed;
      return nextFolder_;
    };
    boxWatch_.setInterval(5);
    QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes_ << box->text();
        box->accept();
      }
    });
    boxWatch_.start();
    ASSERT_TRUE(ListFolderAndOpenFirstClip(*w_, card_.path() + "/"));
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForJobs());
    w_->cameras->Stop(true);
  }
  bool WaitForJobs() {
    return QTest::qWaitFor([this] { return w_->RunningThreadsCount() == 0; }, 60000);
  }
  // Double clicks the row named `name` where the user sees it and waits until
  // it shows its first picture (a lone rear's on the rear panel) with the
  // panels' buttons set for it.
  void OpenRow(const QString& name, bool rearAlone = false) {
    int row = -1;
    for (int r = 0; r < w_->grdFilesModel->rowCount(); ++r)
      if (w_->grdFilesModel->Cell(r, brivan::catalogue::kColName) == name) row = r;
    ASSERT_GE(row, 0) << name.toStdString();
    QTableView* list = w_->grdFilesTV;
    list->scrollTo(w_->grdFilesModel->index(row, 1));
    DoubleClick(list->viewport(), list->visualRect(w_->grdFilesModel->index(row, 1)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return w_->cameras->Source().Path() == dir_ + name && w_->ShownClipPath() == dir_ + name &&
             w_->pnlButtonFront->isEnabled() == !rearAlone &&
             PanelNumber(rearAlone ? w_->pnlRear : w_->pnlFront, rearAlone) == 0;
    }, 5000)) << name.toStdString();
  }
  // A click where the user sees the button (a covered one is not reached).
  void Click(GlowButton* button) {
    QWidget* area = w_->clientArea();
    EXPECT_EQ(ClickAt(area, CentreIn(area, button)), button) << button->objectName().toStdString() << " is covered";
  }

  QTemporaryDir card_, exe_, out_;
  QString dir_;
  std::unique_ptr<TfrmMain> w_;
  std::function<QString(const QString&)> realSaveDialog_;  // the window's own
  QStringList proposals_;
  QString nextFile_, nextFolder_;
  QTimer boxWatch_;
  QStringList boxes_;
};

}  // namespace

TEST_F(PairExport, EachCameraIsCopiedFromItsOwnFileAsMp4) {
  OpenRow("2024_0531_123404_F.MP4");
  nextFile_ = out_.path() + "/Front.mp4";
  Click(w_->btnSaveFront);
  nextFile_ = out_.path() + "/Rear.mp4";
  Click(w_->btnSaveRear);
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList(2, "Successfully saved !"));
  // MP4 copies proposed in the folders of today's AVI ones.
  EXPECT_EQ(proposals_, QStringList({QDir::currentPath() + "/Front.mp4", QDir::homePath() + "/Rear.mp4"}));

  const struct {
    const char* exported;
    QString source;
    bool rear;
  } cases[] = {{"Front.mp4", dir_ + "2024_0531_123404_F.MP4", false}, {"Rear.mp4", dir_ + "2024_0531_123405_R.MP4", true}};
  QList<int> all;
  for (int n = 0; n < 60; ++n) all << n;
  for (const auto& c : cases) {
    const QString file = out_.path() + "/" + c.exported;
    EXPECT_EQ(Streams(file), QStringList{"h264,video"}) << c.exported;  // the picture only, as an MP4 file
    EXPECT_EQ(Output("ffprobe", {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", "file:" + file}),
              "\"mov,mp4,m4a,3gp,3g2,mj2\"");
    EXPECT_EQ(PacketsMd5(file), PacketsMd5(c.source)) << c.exported;
    EXPECT_EQ(PictureNumbers(file, c.rear), all) << c.exported;
  }
  // No job leaves a temporary file behind.
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Front.mp4", "Rear.mp4"}));
}

TEST_F(PairExport, TheRearsStillsShowTheMomentsOfTheFronts) {
  OpenRow("2024_0531_123404_F.MP4");
  nextFolder_ = out_.path() + "/front";
  QDir().mkpath(nextFolder_);
  Click(w_->btnImgSaveFront);
  ASSERT_TRUE(WaitForJobs());
  nextFolder_ = out_.path() + "/rear";
  QDir().mkpath(nextFolder_);
  Click(w_->btnImgSaveRear);
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList(2, "Successfully saved !"));

  const QStringList front = Files(out_.path() + "/front"), rear = Files(out_.path() + "/rear");
  // From 1 s in: front pictures 30 to 59; the rear's file began a second
  // later, so its stills start at its picture 0 and run a minute on.
  ASSERT_EQ(front.size(), 30);
  ASSERT_EQ(rear.size(), 60);
  EXPECT_EQ(front.first(), "FRONT_2024_0531_123404_F_001.jpg");
  EXPECT_EQ(rear.first(), "REAR_2024_0531_123404_F_001.jpg");  // named after the front, so they pair up
  EXPECT_EQ(StillNumber(out_.path() + "/front/" + front.first(), false), 30);
  EXPECT_EQ(StillNumber(out_.path() + "/rear/" + rear.first(), true), 0);
  // Still k of both cameras is one moment: the rear a second behind in its own numbers.
  for (int k = 0; k < front.size(); k += 7)
    EXPECT_EQ(StillNumber(out_.path() + "/rear/" + rear.at(k), true),
              StillNumber(out_.path() + "/front/" + front.at(k), false) - 30)
        << k;
}

TEST_F(PairExport, ALoneRearExportsAsTheRearAndACameraNotRecordedSaysSo) {
  OpenRow("2024_0531_124000_R.MP4", true);
  // It has no front: its front buttons are off, and a click on one starts nothing.
  for (GlowButton* button : {w_->btnSaveFront, w_->btnImgSaveFront}) {
    QWidget* area = w_->clientArea();
    ClickAt(area, CentreIn(area, button));
    QTest::qWait(50);
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  }
  EXPECT_TRUE(boxes_.isEmpty());
  EXPECT_TRUE(proposals_.isEmpty());
  EXPECT_EQ(w_->RunningThreadsCount(), 0);
  // The commands themselves say why, before any dialog, should one be reached.
  for (void (TfrmMain::*command)() : {&TfrmMain::btnSaveFrontClick, &TfrmMain::btnImgSaveFrontClick}) {
    boxes_.clear();
    ((*w_).*command)();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.isEmpty(); }, 5000));
    EXPECT_EQ(boxes_, QStringList{"Rear camera only: no front file was recorded with it."});
    EXPECT_TRUE(proposals_.isEmpty());
    EXPECT_EQ(w_->RunningThreadsCount(), 0);
  }

  boxes_.clear();
  nextFile_ = out_.path() + "/LoneRear.mp4";
  Click(w_->btnSaveRear);
  nextFolder_ = out_.path() + "/stills";
  QDir().mkpath(nextFolder_);
  Click(w_->btnImgSaveRear);
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(boxes_, QStringList(2, "Successfully saved !"));
  EXPECT_EQ(proposals_.value(0), QDir::homePath() + "/Rear.mp4");
  EXPECT_EQ(PictureNumbers(out_.path() + "/LoneRear.mp4", true).value(0, -1), 0);
  EXPECT_EQ(PacketsMd5(out_.path() + "/LoneRear.mp4"), PacketsMd5(dir_ + "2024_0531_124000_R.MP4"));
  // Its stills are the rear's, named after its own file, from 1 s in.
  const QStringList stills = Files(nextFolder_);
  ASSERT_EQ(stills.size(), 30);
  EXPECT_EQ(stills.first(), "REAR_2024_0531_124000_R_001.jpg");
  EXPECT_EQ(StillNumber(nextFolder_ + "/" + stills.first(), true), 30);

  // A front whose rear was not written: its rear buttons are off, and the
  // rear commands say so.
  OpenRow("2024_0531_124500_F.MP4");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->btnSaveRear->isEnabled(); }, 3000));
  EXPECT_FALSE(w_->btnImgSaveRear->isEnabled());
  for (void (TfrmMain::*command)() : {&TfrmMain::btnSaveRearClick, &TfrmMain::btnImgSaveRearClick}) {
    boxes_.clear();
    proposals_.clear();
    ((*w_).*command)();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.isEmpty(); }, 5000));
    EXPECT_EQ(boxes_, QStringList{"No rear camera file was recorded with this clip."});
    EXPECT_TRUE(proposals_.isEmpty());
    EXPECT_EQ(w_->RunningThreadsCount(), 0);
  }
}

// The real save dialog: it offers the MP4 file the copy is, and the name
// typed into it is where the copy goes.
TEST_F(PairExport, TheSaveDialogOffersAnMp4File) {
  w_->SaveClipDialog = realSaveDialog_;
  OpenRow("2024_0531_123404_F.MP4");
  const QString target = out_.path() + "/typed.mp4";
  QString proposed;
  QStringList filters;
  // Every dialog that opens is answered, so a second one fails the test
  // rather than waiting for ever.
  QList<QFileDialog*> answered;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || answered.contains(dialog)) return;
    answered << dialog;
    filters = dialog->nameFilters();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return dialog->reject();
    proposed = name->text();
    name->selectAll();
    QTest::keyClicks(name, target);
    QTest::keyClick(name, Qt::Key_Return);
  });
  answer.start();
  Click(w_->btnSaveRear);
  ASSERT_TRUE(WaitForJobs());
  EXPECT_EQ(answered.size(), 1);
  EXPECT_EQ(proposed, "Rear.mp4");
  EXPECT_EQ(filters, QStringList{"MP4 file (*.mp4)"});
  EXPECT_EQ(boxes_, QStringList{"Successfully saved !"});
  EXPECT_EQ(PictureNumbers(target, true).value(0, -1), 0);
}
