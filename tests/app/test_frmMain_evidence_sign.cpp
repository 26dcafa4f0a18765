// The evidence menu's signed package, used as the user uses it: offered only
// once a key is set as [EVIDENCE] KEY, chosen by a click in the real menu,
// and the package it makes carries a signature that brivan-cli verify
// accepts with the key's public half.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/frmMain.h"
#include "shown_window.h"
#include "widgets/glow_button.h"
#include "window_probe.h"

using brivan::app::TfrmMain;

namespace {

const QString kAvi = QStringLiteral(BRIVAN_TESTCARD_DIR "/Normal/FILE240531_123400.AVI");

struct CliRun {
  int code = -1;
  QString out;
};

CliRun Cli(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(BRIVAN_CLI), args);
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// Opens the evidence menu with a click on btnConfig.
QMenu* OpenMenu(TfrmMain& w) {
  QTest::mouseClick(w.btnConfig, Qt::LeftButton, {}, w.btnConfig->rect().center());
  if (!QTest::qWaitFor([&] { return w.mnuEvidence && w.mnuEvidence->isVisible(); }, 5000)) return nullptr;
  return w.mnuEvidence;
}

TEST(EvidenceMenuSigned, OfferedOnceAKeyIsSetAndItsPackageVerifies) {
  QTemporaryDir exe, out;
  std::unique_ptr<TfrmMain> w = ShownEnglishWindow(exe);
  w->EvidenceTool = QStringLiteral(BRIVAN_CLI);
  w->JobTool = QStringLiteral(BRIVAN_CLI);
  const QString parent = out.path() + QStringLiteral("/packages");
  ASSERT_TRUE(QDir().mkpath(parent));
  w->EvidenceFolderDialog = [&](const QString&) { return parent; };
  QStringList boxes;
  QTimer boxWatch;
  boxWatch.setInterval(5);
  QObject::connect(&boxWatch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->text();
      box->accept();
    }
  });
  boxWatch.start();
  w->prShowClipPath(kAvi);
  WindowProbe::gstrLastFile(*w) = kAvi;

  // No key set: only the plain package.
  QMenu* menu = OpenMenu(*w);
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(menu->findChild<QAction*>(QStringLiteral("mnuSaveEvidence")), nullptr);
  EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("mnuSaveSignedEvidence")), nullptr);
  QTest::keyClick(menu, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 2000));

  // A key made by brivan-cli keygen, set in the settings as the user does.
  const QString keys = out.path() + QStringLiteral("/keys");
  const CliRun keygen = Cli({QStringLiteral("keygen"), keys});
  ASSERT_EQ(keygen.code, 0) << keygen.out.toStdString();
  ASSERT_TRUE(w->WriteSettingString("EVIDENCE", "KEY", keys + QStringLiteral("/evidence-key.pem")));

  menu = OpenMenu(*w);
  ASSERT_NE(menu, nullptr);
  QAction* sign = menu->findChild<QAction*>(QStringLiteral("mnuSaveSignedEvidence"));
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->text(), QStringLiteral("Save signed evidence package… (whole clip)"));
  ASSERT_TRUE(sign->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(sign).center());
  EXPECT_TRUE(w->EvidenceRunning());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 120000));
  const QString pkg = parent + QStringLiteral("/FILE240531_123400 evidence");
  EXPECT_EQ(boxes, QStringList{QStringLiteral("The evidence package is saved in\n") + pkg});
  EXPECT_TRUE(QFile::exists(pkg + QStringLiteral("/SHA256SUMS.sig")));

  const CliRun verified = Cli({QStringLiteral("verify"), QStringLiteral("--key"),
                            keys + QStringLiteral("/evidence-key.pub.pem"), pkg});
  EXPECT_EQ(verified.code, 0) << verified.out.toStdString();
  EXPECT_TRUE(verified.out.contains(QStringLiteral("intact     SHA256SUMS.sig: SHA256SUMS signed by the key")))
      << verified.out.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->EvidenceRunning(); }, 60000));
}

}  // namespace
