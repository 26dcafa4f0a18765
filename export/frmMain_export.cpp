// The main window's export and still commands: the four buttons, their
// dialogs and stored folders, the jobs they start, the progress shown in
// lblMessage while a job runs, and the message when it ends.
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

#include "app/frmMain.h"
#include "export/console_job.h"
#include "export/export_commands.h"
#include "export/ffmpeg_output.h"
#include "i18n/text_ids.h"
#include "settings/ini_file.h"
#include "telemetry/readers.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"

namespace brivan::app {

using exporting::TCamera;
using exporting::TRunConsoleAndCaptureThread;

namespace {

// What the window knows of one of its jobs, kept as a child of the job so it
// ends with it.
class TExportJobState : public QObject {
  Q_OBJECT

 public:
  TExportJobState(TRunConsoleAndCaptureThread* job, TCamera camera, bool stills)
      : QObject(job), camera(camera), stills(stills) {}
  static TExportJobState* Of(TRunConsoleAndCaptureThread* job) {
    return job ? job->findChild<TExportJobState*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  }

  const TCamera camera;
  const bool stills;
  exporting::FfmpegProgress progress;
};

// The still commands' status text; the label keeps its caption for any other language.
QString StillsCaption(const QString& lang) {
  if (lang == QLatin1String("KOR")) return QString::fromUtf8("파일에서 이미지 추출중...");
  if (lang == QLatin1String("ENG")) return QStringLiteral("Extract continous images from current movie...");
  if (lang == QLatin1String("JAP")) return QString::fromUtf8("ビデオファイルからイメージを抽出します。");
  return QString();
}

// The proposed folder when none is stored: the user's home, the place every
// user may write to.
QString DefaultFolder() { return QDir::homePath() + QLatin1Char('/'); }

QString StoredFolder(const QString& settingsPath, const char* section) {
  const settings::IniFile ini(settingsPath.toStdString());
  return QString::fromStdString(ini.ReadString(section, "DIR", DefaultFolder().toStdString()));
}

telemetry::ClipKind KindOf(const QString& path) { return telemetry::ClipKindOf(path.toStdString()); }

}  // namespace

void TfrmMain::prConnectExport() {
  SaveClipDialog = [this](const QString& proposedFile) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save your clip"), proposedFile,
                                        QStringLiteral("AVI file (*.avi)"), nullptr, QFileDialog::DontConfirmOverwrite);
  };
  // Qt's folder dialog offers to create a new folder.
  ImageFolderDialog = [this](const QString& proposedFolder) {
    return QFileDialog::getExistingDirectory(this, QString(), proposedFolder, QFileDialog::ShowDirsOnly);
  };
  connect(btnSaveFront, &GlowButton::clicked, this, &TfrmMain::btnSaveFrontClick);
  connect(btnSaveRear, &GlowButton::clicked, this, &TfrmMain::btnSaveRearClick);
  connect(btnImgSaveFront, &GlowButton::clicked, this, &TfrmMain::btnImgSaveFrontClick);
  connect(btnImgSaveRear, &GlowButton::clicked, this, &TfrmMain::btnImgSaveRearClick);
}

void TfrmMain::btnSaveFrontClick() {
  if (!SaveClipDialog) return;
  const QString file = SaveClipDialog(QDir::currentPath() + QLatin1String("/Front.avi"));
  if (file.isEmpty()) return;
  if (KindOf(gstrLastFile) != telemetry::ClipKind::kAvi) return;
  prStartExportJob(TCamera::Front, false, exporting::ClipExportArguments(TCamera::Front, ShownClipPath(), file));
}

void TfrmMain::btnSaveRearClick() {
  if (!SaveClipDialog) return;
  if (QFileInfo::exists(SettingsPath())) gstrSavePath = StoredFolder(SettingsPath(), "SAVE");
  const QString file = SaveClipDialog(gstrSavePath + QLatin1String("Rear.avi"));
  if (file.isEmpty()) return;
  // The folder is remembered when the settings can be written; the export runs either way.
  WriteSettingString("SAVE", "DIR", file.left(file.lastIndexOf(QLatin1Char('/')) + 1));
  prStartExportJob(TCamera::Rear, false, exporting::ClipExportArguments(TCamera::Rear, ShownClipPath(), file));
}

void TfrmMain::btnImgSaveFrontClick() {
  if (gstrLastFile.isEmpty()) {
    ShowMessageId(i18n::kTextNoMoviePlaying);
    return;
  }
  prSaveStills(TCamera::Front);
}

void TfrmMain::btnImgSaveRearClick() {
  if (ShownClipPath().isEmpty()) {
    ShowMessageId(i18n::kTextNoMoviePlaying);
    return;
  }
  prSaveStills(TCamera::Rear);
}

void TfrmMain::prSaveStills(TCamera camera) {
  // Made beside a program folder of the user's own for convenience; the
  // command writes where the user chooses.
  if (StillsFolder().isEmpty()) QDir().mkdir(gstrExePath + QLatin1String("images"));
  // An installed copy offers the user's pictures folder until a folder was chosen.
  const settings::IniFile ini(SettingsPath().toStdString());
  const QString fallback = StillsFolder().isEmpty() ? DefaultFolder() : StillsFolder();
  const QString proposed =
      ini.Exists() ? QString::fromStdString(ini.ReadString("IMGSAVE", "DIR", fallback.toStdString())) : StillsFolder();
  const QString clip = ShownClipPath();
  const QString stem = exporting::ClipStem(clip);
  const QString folder = ImageFolderDialog ? ImageFolderDialog(proposed) : QString();
  if (folder.isEmpty()) return;
  WriteSettingString("IMGSAVE", "DIR", folder);
  // The rear command takes any clip; the front one only AVI and MOV clips.
  if (camera == TCamera::Front && KindOf(clip) == telemetry::ClipKind::kOther) return;
  const QString caption = StillsCaption(CurrentLang());
  if (!caption.isEmpty()) lblMessage->setText(caption);
  prStartExportJob(camera, true, exporting::StillArguments(camera, clip, folder, stem));
}

void TfrmMain::prStartExportJob(TCamera camera, bool stills, const QStringList& arguments) {
  const QString tool = exporting::FfmpegTool(gstrExePath);
  setRunningThreadsCount(RunningThreadsCount() + 1);
  // The job cannot call back before this handler returns to the event loop,
  // so its state and its list entry are in place first.
  auto* job = new TRunConsoleAndCaptureThread(
      RunningThreadsCount(), tool, arguments,
      [this](TRunConsoleAndCaptureThread* sender, const int number) { SpecificInstanceThreadComplete(sender, number); },
      [this](TRunConsoleAndCaptureThread* sender, const int number, QByteArray data) {
        SpecificInstanceThreadCurrentData(sender, number, std::move(data));
      },
      [this](TRunConsoleAndCaptureThread* sender, const int number, QByteArray data) {
        SpecificInstanceThreadAllData(sender, number, std::move(data));
      },
      this,
      [this](TRunConsoleAndCaptureThread*, qint64 parentPid, qint64 childPid) {
        // Delivered on this thread, so no lock is needed. A child only belongs
        // to the latest job's process.
        if (childPid == 0) {
          gstrPIDParent = QString::number(parentPid);
          gstrPIDChild.clear();
        } else if (gstrPIDParent == QString::number(parentPid)) {
          gstrPIDChild = QString::number(childPid);
        }
      });
  new TExportJobState(job, camera, stills);
  SimpleThreadList.append(job);
  // The command as it runs, for the curious; it is never handed to a shell.
  lblMessage->setToolTip(exporting::CommandText(tool, arguments));
}

void TfrmMain::SpecificInstanceThreadCurrentData(TRunConsoleAndCaptureThread* Sender, const int, QByteArray Data) {
  TExportJobState* state = TExportJobState::Of(Sender);
  if (!state) return;
  state->progress.Feed(Data);
  const exporting::FfmpegProgress& p = state->progress;
  if (p.Ended()) return;  // the closing message follows
  QString text;
  if (state->stills) {
    const int percent = p.PercentOf(exporting::StillSpanUs(p.DurationUs()));
    if (percent < 0 && p.Frames() < 0) return;
    text = StillsCaption(CurrentLang());
    if (percent >= 0) text += QStringLiteral(" %1%").arg(percent);
    if (p.Frames() >= 0) text += QStringLiteral(" (%1)").arg(p.Frames());
  } else {
    const int percent = p.PercentOf(p.DurationUs());
    if (percent < 0) return;
    text = TextOf(state->camera == TCamera::Front ? i18n::kTextSaveFront : i18n::kTextSaveRear) +
           QStringLiteral(" %1%").arg(percent);
  }
  lblMessage->setText(text.trimmed());
}

void TfrmMain::SpecificInstanceThreadAllData(TRunConsoleAndCaptureThread* Sender, const int, QByteArray) {
  QCoreApplication::processEvents();
  lblMessage->clear();
  prShowExportResult(Sender);
}

void TfrmMain::SpecificInstanceThreadComplete(TRunConsoleAndCaptureThread* Sender, const int) {
  // A job that left no output (its tool could not be started, or it wrote
  // nothing) has had no message yet; one that was told to stop gets none.
  if (Sender && !Sender->isInterruptionRequested() && Sender->AllData.isEmpty()) {
    lblMessage->clear();
    prShowExportResult(Sender);
  }
  setRunningThreadsCount(RunningThreadsCount() - 1);
  for (qsizetype i = SimpleThreadList.size() - 1; i >= 0; --i)
    if (SimpleThreadList[i] == Sender) SimpleThreadList.removeAt(i);
}

void TfrmMain::prShowExportResult(TRunConsoleAndCaptureThread* job) {
  if (!job) return;
  if (job->Succeeded()) {
    ShowMessageId(i18n::kTextSaved);
    return;
  }
  // The tool's exit code decides; the user is told why in the tool's words.
  QString reason = job->Started() ? exporting::LastErrorLine(job->AllData)
                                  : job->CommandLine + QLatin1String(": ") + job->ErrorText();
  if (reason.isEmpty()) reason = QStringLiteral("exit code %1").arg(job->ExitCode());
  // The "file:" the paths were given with is ours, not the user's.
  static const QRegularExpression kFileMark(QStringLiteral("(^| )file:"));
  reason.replace(kFileMark, QStringLiteral("\\1"));
  const QString text = LanguageApplied() ? TextOf(i18n::kTextSaveFailed) + QLatin1Char('\n') + reason
                                                              : reason;
  widgets::ShowMessage(text);
}

void TfrmMain::prKillProcessByPID(const QString& strPID) {
  bool ok = false;
  const qint64 pid = strPID.trimmed().toLongLong(&ok);
  if (!ok || pid == 0) return;
  // Only a running job's process or a child of one is signalled; an id that
  // has ended (and may belong to another program by now) is left alone.
  exporting::InterruptThenTerminate(pid, 500);
}

}  // namespace brivan::app

#include "frmMain_export.moc"
