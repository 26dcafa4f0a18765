// The window as a whole, whatever its surroundings: a settings folder that
// cannot be written, a hand-edited language, the desktop's language at the
// first start, closing, a source handed over by a later start, drag and drop,
// and the media dialog following cards put in and taken out.
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <unistd.h>

#include "app/frmMain.h"
#include "playback/camera_pair.h"
#include "catalogue/drive_watch.h"
#include "catalogue/frmMediaSelect.h"
#include "i18n/text_ids.h"
#include "modal_watch.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/card_tree.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/panels.h"
#include "window_probe.h"

#include <QComboBox>
#include <QLabel>
#include <QTableView>

using brivan::app::TfrmMain;
namespace media = brivan::media;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// The locale of the desktop the window starts on.
void SetDesktopLocale(ScopedEnv& env, const QByteArray& lcAll, const QByteArray& lang = {}) {
  env.Set("LC_ALL", lcAll);
  env.Set("LC_MESSAGES", {});
  env.Set("LANG", lang);
}

QString FirstClip() { return QStringLiteral(BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI"); }

int DistinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return colours.size();
}

}  // namespace

TEST(WindowShell, SettingsThatCannotBeWrittenLeaveACompleteWindowAndAreSaidOnce) {
  QTemporaryDir exe;
  ScopedEnv env;
  SetDesktopLocale(env, "ja_JP.UTF-8");
  // A file stands where the env/ folder belongs: every settings write fails.
  WriteAll(exe.path() + "/env", "not a folder");
  ModalWatch watch;
  TfrmMain w(exe.path());
  w.show();
  ASSERT_EQ(watch.texts().size(), 1);
  // With the system's reason: the user can tell a full disk from a folder
  // that is not theirs.
  EXPECT_EQ(watch.texts().front(), "Unable to write to " + exe.path() + "/env/conf.ini: Not a directory");
  EXPECT_TRUE(w.firstShowCompleted());
  // The language is applied, so the window speaks and its messages show.
  EXPECT_EQ(w.CurrentLang(), "JAP");
  EXPECT_EQ(w.Label7->text(), U("速度"));
  EXPECT_EQ(w.trkVolume->value(), 64);
  EXPECT_EQ(w.pnlBright->pos(), QPoint(445, 368));  // over the left picture, above its button
  EXPECT_GT(DistinctColours(w.imgSensor->canvas()), 2);  // the empty graph with its axes

  // The volume bar moves without a word; a language switch neither.
  w.trkVolume->setFocus();
  QTest::keyClick(w.trkVolume, Qt::Key_PageUp);
  QTest::keyClick(w.trkVolume, Qt::Key_PageUp);
  EXPECT_EQ(w.trkVolume->value(), 84);
  w.mnuEngClick();
  EXPECT_EQ(w.Label7->text(), "Speed");
  EXPECT_EQ(watch.texts().size(), 1);
  w.ShowMessageId(brivan::i18n::kTextFileMissing);
  EXPECT_EQ(watch.texts().last(), "Selected file does not exists.");

  // Full screen and back: the front picture returns to its place.
  QTest::mouseClick(w.btnMaxFront, Qt::LeftButton);
  ASSERT_TRUE(w.IsMaxView());
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.IsMaxView());
  EXPECT_EQ(w.pnlFront->geometry(), QRect(-1, 70, 700, 393));
  EXPECT_TRUE(w.pnlFront->isVisible());

  // Once the folder can be written again, a later failure is said again.
  ASSERT_TRUE(QFile::remove(exe.path() + "/env"));
  ASSERT_TRUE(QDir().mkdir(exe.path() + "/env"));
  QTest::keyClick(w.trkVolume, Qt::Key_PageDown);
  EXPECT_TRUE(ReadAll(w.SettingsPath()).contains("VOLUME=74"));
  ASSERT_TRUE(QDir(exe.path() + "/env").removeRecursively());
  WriteAll(exe.path() + "/env", "not a folder");
  QTest::keyClick(w.trkVolume, Qt::Key_PageDown);
  EXPECT_EQ(watch.texts().size(), 3);
}

// The program folder on a full disk (a tiny file system of its own, root
// only): a start with nothing new to keep says nothing; the first change that
// cannot be kept says so once, with the system's reason.
TEST(WindowShell, FullDiskStartsQuietlyAndAChangeSaysWhyOnce) {
  QTemporaryDir exe;
  const QByteArray disk = QFile::encodeName(exe.path());
  if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=16k tmpfs '" + disk + "' 2>/dev/null").constData()) != 0)
    GTEST_SKIP() << "this machine does not let tests mount a file system";
  struct Unmount {
    QByteArray disk;
    ~Unmount() { std::system(("umount -l '" + disk + "'").constData()); }
  } unmount{disk};
  ScopedEnv env;
  SetDesktopLocale(env, "C");
  QDir().mkpath(exe.path() + "/env");
  const QByteArray stored = "[CONF]\nSPEED=0\n[LANG]\nDEFAULT=ENG\n[USER]\nVOLUME=64\n";
  WriteAll(exe.path() + "/env/conf.ini", stored);
  {
    // Fill what is left of the disk.
    QFile filler(exe.path() + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024, 'f');
    for (int i = 0; i < 64; ++i) filler.write(block);
  }
  ModalWatch watch;
  {
    TfrmMain w(exe.path());
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(watch.texts().isEmpty()) << watch.texts().join(" | ").toStdString();
    w.trkVolume->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(w.trkVolume, Qt::Key_PageUp);
    ASSERT_EQ(watch.texts().size(), 1);
    EXPECT_EQ(watch.texts().front(),
              "Unable to write to " + exe.path() + "/env/conf.ini: No space left on device");
  }
  EXPECT_EQ(ReadAll(exe.path() + "/env/conf.ini"), QString::fromLatin1(stored));
}

TEST(WindowShell, MissingEnvFolderIsMadeBesideAWritableProgram) {
  QTemporaryDir exe;
  ScopedEnv env;
  SetDesktopLocale(env, "ja_JP.UTF-8");
  ModalWatch watch;
  TfrmMain w(exe.path());
  w.show();
  EXPECT_TRUE(watch.texts().isEmpty());
  EXPECT_EQ(w.SettingsPath(), exe.path() + "/env/conf.ini");
  EXPECT_EQ(ReadAll(w.SettingsPath()), "[CONF]\nSPEED=0\n[LANG]\nDEFAULT=JAP\n[USER]\nVOLUME=64\n");
  EXPECT_TRUE(w.StillsFolder().isEmpty());
}

TEST(WindowShell, FirstStartSpeaksTheDesktopsLanguage) {
  struct Case {
    const char *lcAll, *lang, *code, *speed;
  } cases[] = {
      {"ja_JP.UTF-8", "", "JAP", "速度"},
      {"", "ko_KR.UTF-8", "KOR", "속도"},
      {"de_DE.UTF-8", "ja_JP.UTF-8", "ENG", "Speed"},  // LC_ALL comes first
      {"C", "", "ENG", "Speed"},
      {"", "", "ENG", "Speed"},
  };
  for (const Case& c : cases) {
    QTemporaryDir exe;
    ScopedEnv env;
    SetDesktopLocale(env, c.lcAll, c.lang);
    TfrmMain w(exe.path());
    w.show();
    EXPECT_EQ(w.CurrentLang(), c.code) << c.lcAll << c.lang;
    EXPECT_EQ(w.Label7->text(), U(c.speed)) << c.lcAll << c.lang;
    EXPECT_EQ(ReadAll(w.SettingsPath()),
              QString("[CONF]\nSPEED=0\n[LANG]\nDEFAULT=%1\n[USER]\nVOLUME=64\n").arg(c.code));
  }
}

TEST(WindowShell, StoredLanguageOutsideTheThreeFallsBackAndMessagesShow) {
  struct Case {
    const char* stored;
    const char* desktop;
    const char* code;
  } cases[] = {{"eng", "C", "ENG"}, {"XYZ", "ja_JP.UTF-8", "JAP"}, {"", "ko_KR", "KOR"}, {"KOR", "C", "KOR"}};
  for (const Case& c : cases) {
    QTemporaryDir exe;
    QDir().mkpath(exe.path() + "/env");
    WriteAll(exe.path() + "/env/conf.ini", QByteArray("[LANG]\nDEFAULT=") + c.stored + "\n");
    ScopedEnv env;
    SetDesktopLocale(env, c.desktop);
    TfrmMain w(exe.path());
    w.show();
    EXPECT_EQ(w.CurrentLang(), c.code) << c.stored;
    EXPECT_TRUE(ReadAll(w.SettingsPath()).contains(QString("DEFAULT=%1\n").arg(c.code))) << c.stored;
    ModalWatch watch;
    w.ShowMessageId(brivan::i18n::kTextFileMissing);
    ASSERT_EQ(watch.texts().size(), 1) << c.stored;
    EXPECT_FALSE(watch.texts().front().isEmpty()) << c.stored;
  }
}

TEST(WindowShell, CloseButtonStopsThePlayersAndEndsNoProcess) {
  QTemporaryDir exe;
  QDir().mkpath(exe.path() + "/env");
  TfrmMain w(exe.path());
  w.show();
  w.mnuEngClick();
  w.prOpenSource(FirstClip());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.cameras->Front()->PlayState() == media::psPause; }, 5000));
  QTest::mouseClick(w.btnPlay, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.cameras->Front()->PlayState() == media::psPlay; }, 5000));
  // The same way out on every system: this test's process lives on.
  QTest::mouseClick(w.btnClose, Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.cameras->Front()->PlayState(), media::psStop);
  EXPECT_EQ(w.cameras->Rear()->PlayState(), media::psStop);
}

TEST(WindowShell, HandedOverSourceRaisesTheWindowAndOpens) {
  QTemporaryDir exe;
  QDir().mkpath(exe.path() + "/env");
  TfrmMain w(exe.path());
  w.show();
  w.mnuEngClick();
  w.showMinimized();
  ASSERT_TRUE(w.isMinimized());
  w.prTakeHandedOverSource(BRIVAN_TESTCARD_DIR);  // a folder, without its trailing slash
  EXPECT_FALSE(w.isMinimized());
  EXPECT_EQ(w.SourceRoot(), BRIVAN_TESTCARD_DIR "/");
  EXPECT_EQ(w.GridRowCount(), 10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.ShownClipPath().isEmpty(); }, 5000));
  w.cameras->Stop(true);
}

namespace {

// Drags local files over the window and drops them at a point, through the
// window's own drag-and-drop routing (as the desktop's drag arrives).
bool DropAt(TfrmMain& w, const QPoint& at, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QWindow* window = w.windowHandle();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  if (!move.isAccepted()) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
    return false;
  }
  QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

class Drop : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(exe_.path() + "/env");
    w_ = std::make_unique<TfrmMain>(exe_.path());
    w_->show();
    w_->mnuEngClick();
  }
  void TearDown() override {
    w_->cameras->Stop(true);
  }
  // The middle of a control, in the window's coordinates.
  QPoint Over(QWidget* control) const { return control->mapTo(w_.get(), control->rect().center()); }
  QTemporaryDir exe_;
  ModalWatch watch_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

TEST_F(Drop, ClipOnThePictureOpensAsAFileSource) {
  ASSERT_TRUE(DropAt(*w_, Over(w_->pnlFront), {QUrl::fromLocalFile(FirstClip())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->ShownClipPath() == FirstClip(); }, 5000));
  EXPECT_EQ(w_->GridRowCount(), 2);
  EXPECT_EQ(w_->SourceRoot(), BRIVAN_TESTCARD_DIR "/Normal/");
  EXPECT_TRUE(watch_.texts().isEmpty());
}

TEST_F(Drop, FolderOnTheListOpensAsAFolderSource) {
  ASSERT_TRUE(DropAt(*w_, Over(w_->grdFilesTV), {QUrl::fromLocalFile(BRIVAN_TESTCARD_DIR)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->GridRowCount() == 10; }, 5000));
  EXPECT_EQ(w_->SourceRoot(), BRIVAN_TESTCARD_DIR "/");
  EXPECT_TRUE(w_->chkAll->isChecked());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->ShownClipPath().isEmpty(); }, 5000));
}

TEST_F(Drop, AnythingElseIsRefusedWithoutAMessage) {
  CardTree other;
  other.File("notes.txt", 10);
  other.File("FILE240531_123400.MP4", 10);
  struct Case {
    const char* what;
    QList<QUrl> urls;
  } cases[] = {
      {"a text file", {QUrl::fromLocalFile(other.root() + "notes.txt")}},
      {"another video", {QUrl::fromLocalFile(other.root() + "FILE240531_123400.MP4")}},
      {"a clip that is gone", {QUrl::fromLocalFile(other.root() + "GONE.AVI")}},
      {"a web address", {QUrl("https://example.org/FILE.AVI")}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DropAt(*w_, Over(w_->pnlFront), c.urls)) << c.what;
    QTest::qWait(20);
    EXPECT_EQ(w_->GridRowCount(), 2) << c.what;  // the empty list: its header and one empty row
    EXPECT_TRUE(w_->ShownClipPath().isEmpty()) << c.what;
  }
  EXPECT_TRUE(watch_.texts().isEmpty());
  // The first clip among several things dropped is the one taken.
  ASSERT_TRUE(DropAt(*w_, Over(w_->pnlRear),
                     {QUrl::fromLocalFile(other.root() + "notes.txt"), QUrl::fromLocalFile(FirstClip())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w_->ShownClipPath() == FirstClip(); }, 5000));
}

TEST(WindowShell, MediaDialogFollowsCardsPutInAndTakenOut) {
  QTemporaryDir exe;
  QDir().mkpath(exe.path() + "/env");
  TfrmMain w(exe.path());
  w.show();
  w.mnuEngClick();
  auto* dialog = w.prMediaSelect();
  const QString card = BRIVAN_TESTCARD_DIR "/Normal/";
  const QString before = w.SourceRoot();
  emit dialog->LMDShellNotify->mediaInserted(card);
  EXPECT_EQ(dialog->cboDrive->currentText(), card);
  EXPECT_EQ(w.SourceRoot(), before);  // a card in a known reader is not remembered
  emit dialog->LMDShellNotify->mediaRemoved(card);
  EXPECT_EQ(dialog->cboDrive->findText(card), -1);
}

TEST(WindowShell, InstalledCopyOffersThePicturesFolderForStills) {
  // The program folder as under /opt: mounted read-only.
  QTemporaryDir exe, user;
  const QByteArray folder = QFile::encodeName(exe.path());
  if (::geteuid() != 0 || std::system(("mount --bind '" + folder + "' '" + folder + "' 2>/dev/null").constData()) != 0)
    GTEST_SKIP() << "this machine does not let tests mount a folder";
  struct Unmount {
    QByteArray folder;
    ~Unmount() { std::system(("umount -l '" + folder + "'").constData()); }
  } unmount{folder};
  ASSERT_EQ(std::system(("mount -o remount,bind,ro '" + folder + "'").constData()), 0);
  ScopedEnv env;
  SetDesktopLocale(env, "en_GB.UTF-8");
  env.Set("HOME", QFile::encodeName(user.path()));
  env.Set("XDG_CONFIG_HOME", QFile::encodeName(user.path() + "/config"));
  env.Set("XDG_CACHE_HOME", QFile::encodeName(user.path() + "/cache"));
  QDir().mkpath(user.path() + "/config");
  WriteAll(user.path() + "/config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");

  ModalWatch watch;
  TfrmMain w(exe.path());
  w.show();
  EXPECT_EQ(w.SettingsPath(), user.path() + "/config/brivan/conf.ini");
  EXPECT_TRUE(ReadAll(w.SettingsPath()).contains("DEFAULT=ENG"));
  EXPECT_TRUE(QDir(user.path() + "/cache/brivan/temp").exists());
  QString offered;
  w.ImageFolderDialog = [&](const QString& proposed) {
    offered = proposed;
    return QString();  // cancelled
  };
  w.prOpenSource(FirstClip());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.ShownClipPath() == FirstClip(); }, 5000));
  QTest::mouseClick(w.btnImgSaveFront, Qt::LeftButton);
  EXPECT_EQ(offered, user.path() + "/Bilder/");
  EXPECT_TRUE(watch.texts().isEmpty());
  EXPECT_FALSE(QDir(exe.path() + "/images").exists());
  w.cameras->Stop(true);
}
