// The main window's evidence menu on btnConfig in the transport box: the
// shown clip's evidence package, made by `brivan-cli evidence` in a
// background job with its progress in lblMessage, and the clip's track as
// GPX, KML and CSV; the same two and "Open containing folder" in the clip
// list's context menu. The folder last chosen is kept as [EVIDENCE] DIR;
// with a private key named as [EVIDENCE] KEY the menu offers the package
// signed with it.
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <fstream>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "source/clip_source.h"
#include "source/open_clip.h"
#include "playback/viewer_keys.h"
#include "export/console_job.h"
#include "export/export_commands.h"
#include "export/job_keeper.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "platform/file_names.h"
#include "settings/ini_file.h"
#include "telemetry/clip_telemetry.h"
#include "telemetry/decode.h"
#include "telemetry/readers.h"
#include "telemetry/track_files.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"

namespace brivan::app {

using exporting::TRunConsoleAndCaptureThread;

namespace {

QString StoredEvidenceFolder(const QString& settingsPath) {
  const settings::IniFile ini(settingsPath.toStdString());
  return QString::fromStdString(ini.ReadString("EVIDENCE", "DIR", (QDir::homePath() + QLatin1Char('/')).toStdString()));
}

// The private key the user signs packages with: an absolute path, or one
// under the home folder written "~/..."; empty when none is set.
QString StoredSigningKey(const QString& settingsPath) {
  if (!QFileInfo::exists(settingsPath)) return {};
  const settings::IniFile ini(settingsPath.toStdString());
  QString key = QString::fromStdString(ini.ReadString("EVIDENCE", "KEY", "")).trimmed();
  if (key.startsWith(QLatin1String("~/"))) key = QDir::homePath() + key.mid(1);
  return QDir::isAbsolutePath(key) ? key : QString();
}

// A new folder name in `parent` for the package of `clip`: "<stem> evidence",
// numbered when that is taken.
QString FreshPackageFolder(const QString& parent, const QString& clip) {
  QString stem = exporting::ClipStem(clip);
  if (stem.isEmpty()) stem = QFileInfo(clip).completeBaseName();
  const QString base = QDir(parent).filePath(stem + QLatin1String(" evidence"));
  QString name = base;
  for (int n = 2; QFileInfo::exists(name); ++n) name = base + QStringLiteral(" %1").arg(n);
  return name;
}

// The reason brivan-cli gave, without its own name in front.
QString ReasonOf(const QByteArray& output, int exitCode) {
  QString reason;
  for (const QString& line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("brivan-cli evidence: "))) reason = line.mid(21).trimmed();
  }
  return reason.isEmpty() ? QStringLiteral("exit code %1").arg(exitCode) : reason;
}

// The marked range when both marks are set and apart.
bool HasRange(const playback::RangeMarks& marks) { return marks.Complete() && *marks.startUs < *marks.endUs; }

// "hh:mm:ss.mmm" of a position in the clip.
QString ClipTimeText(int64_t us) {
  const int64_t ms = us / 1000;
  return QString::asprintf("%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3'600'000),
                           static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60),
                           static_cast<long long>(ms % 1000));
}

// Seconds as brivan-cli reads them: a full stop, whatever the locale.
QString SecondsArgument(int64_t us) { return QString::number(static_cast<double>(us) / 1e6, 'f', 6); }

// What brivan-cli needs to know of a clip of a camera that writes front and
// rear to files of their own: the rear file and where it stands, or that the
// clip is a lone rear recording. None for a clip holding both cameras.
QStringList PairArguments(const source::ClipSource& clip) {
  if (clip.rearAlone) return {QStringLiteral("--rear-alone")};
  if (!clip.rear.Present() || clip.RearInFrontFile()) return {};
  return {QStringLiteral("--rear"), clip.rear.file, QStringLiteral("--rear-offset"), SecondsArgument(clip.rearOffsetUs)};
}

}  // namespace

void TfrmMain::prConnectEvidence() {
  EvidenceFolderDialog = [this](const QString& proposedFolder) {
    return QFileDialog::getExistingDirectory(this, QString(), proposedFolder, QFileDialog::ShowDirsOnly);
  };
  OpenFolderUrl = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
  connect(btnConfig, &GlowButton::clicked, this, &TfrmMain::btnConfigClick);
}

void TfrmMain::prFilesMenuEvidence(const QString& path) {
  fFilesMenuClip = path;
  if (!mnuFiles) return;
  if (!mnuFilesSaveEvidence) {
    const auto add = [this](const char* name, int textId) {
      QAction* action = mnuFiles->addAction(TextOf(textId));
      action->setObjectName(QLatin1String(name));
      action->setProperty("textId", textId);
      return action;
    };
    mnuFiles->addSeparator();
    mnuFilesSaveEvidence = add("mnuFilesSaveEvidence", i18n::kTextSaveEvidence);
    mnuFilesExportTrack = add("mnuFilesExportTrack", i18n::kTextExportTrack);
    mnuFilesOpenFolder = add("mnuFilesOpenFolder", i18n::kTextOpenContainingFolder);
    // The actions fire inside the menu's exec, while fFilesMenuClip names the clicked clip.
    connect(mnuFilesSaveEvidence, &QAction::triggered, this, [this] { prSaveEvidencePackage(fFilesMenuClip); });
    connect(mnuFilesExportTrack, &QAction::triggered, this, [this] { prExportTrack(fFilesMenuClip); });
    connect(mnuFilesOpenFolder, &QAction::triggered, this, [this] {
      if (OpenFolderUrl) OpenFolderUrl(QUrl::fromLocalFile(QFileInfo(fFilesMenuClip).absolutePath()));
    });
  }
  mnuFilesSaveEvidence->setEnabled(!EvidenceRunning());
}

void TfrmMain::btnConfigClick() {
  delete mnuEvidence;
  mnuEvidence = new QMenu(this);
  mnuEvidence->setObjectName(QStringLiteral("mnuEvidence"));
  const QString clip = ShownClipPath();
  // The range marked with [ and ] in the open clip, else the whole clip.
  const playback::RangeMarks marks = prRangeMarks();
  const QString range = HasRange(marks) ? ClipTimeText(*marks.startUs) + QStringLiteral(" – ") + ClipTimeText(*marks.endUs)
                                        : TextOf(i18n::kTextWholeClip);
  QAction* save = mnuEvidence->addAction(TextOf(i18n::kTextSaveEvidence) + QLatin1String(" (") + range + QLatin1Char(')'));
  save->setObjectName(QStringLiteral("mnuSaveEvidence"));
  save->setEnabled(!clip.isEmpty() && !EvidenceRunning());
  connect(save, &QAction::triggered, this, [this, clip, marks] { prSaveEvidencePackage(clip, marks); });
  if (const QString key = StoredSigningKey(SettingsPath()); !key.isEmpty()) {
    QAction* sign =
        mnuEvidence->addAction(TextOf(i18n::kTextSaveSignedEvidence) + QLatin1String(" (") + range + QLatin1Char(')'));
    sign->setObjectName(QStringLiteral("mnuSaveSignedEvidence"));
    sign->setToolTip(key);
    sign->setEnabled(save->isEnabled());
    connect(sign, &QAction::triggered, this, [this, clip, marks, key] { prSaveEvidencePackage(clip, marks, key); });
  }
  QAction* track = mnuEvidence->addAction(TextOf(i18n::kTextExportTrack));
  track->setObjectName(QStringLiteral("mnuExportTrack"));
  track->setEnabled(!clip.isEmpty());
  connect(track, &QAction::triggered, this, [this, clip] { prExportTrack(clip); });
  if (EvidenceRunning()) {
    QAction* cancel = mnuEvidence->addAction(TextOf(i18n::kTextCancel));
    cancel->setObjectName(QStringLiteral("mnuCancelEvidence"));
    connect(cancel, &QAction::triggered, this, &TfrmMain::prCancelEvidence);
  }
  mnuEvidence->popup(btnConfig->mapToGlobal(QPoint(0, btnConfig->height())));
}

void TfrmMain::prSaveEvidencePackage(const QString& clip) { prSaveEvidencePackage(clip, playback::RangeMarks{}); }

void TfrmMain::prSaveEvidencePackage(const QString& clip, const playback::RangeMarks& marks,
                                     const QString& signingKey) {
  if (clip.isEmpty()) {
    ShowMessageId(i18n::kTextNoMoviePlaying);
    return;
  }
  if (EvidenceRunning() || !EvidenceFolderDialog) return;
  const QString proposed = QFileInfo::exists(SettingsPath()) ? StoredEvidenceFolder(SettingsPath()) : QString();
  const QString parent = EvidenceFolderDialog(proposed);
  if (parent.isEmpty()) return;
  if (!WriteSettingString("EVIDENCE", "DIR", parent)) return;
  fEvidenceTarget = FreshPackageFolder(parent, clip);
  fEvidenceCancelled = false;
  QString tool = EvidenceTool;
  if (tool.isEmpty()) {
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1String("/brivan-cli");
    tool = QFileInfo(beside).isExecutable() ? beside : QStringLiteral("brivan-cli");
  }
  // An argument list: the clip and the folder reach brivan-cli as they are.
  QStringList args = {QStringLiteral("evidence"), QStringLiteral("--progress")};
  if (HasRange(marks))
    args << QStringLiteral("--from") << SecondsArgument(*marks.startUs) << QStringLiteral("--to")
         << SecondsArgument(*marks.endUs);
  if (!signingKey.isEmpty()) args << QStringLiteral("--sign") << signingKey;
  // The pair as the window plays it: the open clip, or the list's row.
  if (openClip_ && openClip_->source.Path() == clip)
    args << PairArguments(openClip_->source);
  else if (const int row = grdFilesModel ? grdFilesModel->RowOfPath(clip) : -1; row >= 0)
    args << PairArguments(grdFilesModel->Source(row));
  args << QStringLiteral("--") << clip << fEvidenceTarget;
  lblMessage->setText(TextOf(i18n::kTextMakingEvidence));
  fEvidenceProgress.Reset();
  lblMessage->setToolTip(exporting::CommandText(tool, args));
  // Under the job keeper when there is one, so that the package can be
  // finished after the window closes.
  fEvidenceJob = prStartFolderJob(
      fEvidenceTarget, tool, args, [this](TRunConsoleAndCaptureThread* job) { prEvidenceDone(job); },
      [this](const QByteArray& data) { prEvidenceOutput(data); });
}

void TfrmMain::prEvidenceOutput(const QByteArray& data) {
  // "evidence: NN%" lines (--progress), one percent for the whole package,
  // until the keeper takes the job over.
  const int percent = fEvidenceProgress.Take(data);
  if (percent < 0) return;
  lblMessage->setText(TextOf(i18n::kTextMakingEvidence) + QStringLiteral(" %1%").arg(percent));
}

void TfrmMain::prEvidenceDone(TRunConsoleAndCaptureThread* job) {
  fEvidenceJob = nullptr;
  // Kept: the keeper finished it and reports at the next start.
  if (fEvidenceProgress.Kept()) return;
  lblMessage->clear();
  if (fEvidenceCancelled || jobsClosing_ == TJobsClosing::Cancelling) {
    // brivan-cli removes its unfinished folder when told to stop; one that
    // had to be killed leaves its hidden folder, removed here.
    exporting::RemoveEvidenceLeftovers(fEvidenceTarget);
    prJobEnded();
    return;
  }
  if (job && job->Succeeded()) {
    if (jobsClosing_ == TJobsClosing::None) {
      // Where the package is, and the way to it.
      QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                      TextOf(i18n::kTextEvidenceSaved).arg(QDir::toNativeSeparators(fEvidenceTarget)), QMessageBox::Ok,
                      this);
      QPushButton* open = box.addButton(TextOf(i18n::kTextOpenFolder), QMessageBox::ActionRole);
      open->setObjectName(QStringLiteral("btnOpenEvidenceFolder"));
      box.exec();
      if (box.clickedButton() == open && OpenFolderUrl) OpenFolderUrl(QUrl::fromLocalFile(fEvidenceTarget));
    }
    prJobEnded();
    return;
  }
  const QString reason = !job ? QString()
                         : job->Started() ? ReasonOf(job->AllData, job->ExitCode())
                                          : job->CommandLine + QLatin1String(": ") + job->ErrorText();
  widgets::ShowMessage(TextOf(i18n::kTextSaveFailed) + QLatin1Char('\n') + reason);
  prJobEnded();
}

void TfrmMain::prCancelEvidence() {
  if (!fEvidenceJob) return;
  fEvidenceCancelled = true;
  exporting::InterruptThenTerminate(fEvidenceJob->ProcessId(), 3000);
}

void TfrmMain::prExportTrack(const QString& clip) {
  if (clip.isEmpty()) {
    ShowMessageId(i18n::kTextNoMoviePlaying);
    return;
  }
  if (!EvidenceFolderDialog) return;
  const QString proposed = QFileInfo::exists(SettingsPath()) ? StoredEvidenceFolder(SettingsPath()) : QString();
  const QString folder = EvidenceFolderDialog(proposed);
  if (folder.isEmpty()) return;
  if (!WriteSettingString("EVIDENCE", "DIR", folder)) return;
  const std::string path = platform::FileNamePath(clip);
  const double today = telemetry::LocalTodayDays();
  const telemetry::ReadResult read = telemetry::ReadClipTelemetry(telemetry::TelemetrySource::OfClip(path), today);
  if (read.status != telemetry::ReadStatus::kOk || read.telemetry.gps.empty()) {
    widgets::ShowMessage(TextOf(i18n::kTextSaveFailed) + QLatin1Char('\n') +
                         QString::fromStdString(read.status == telemetry::ReadStatus::kOk
                                                    ? "The clip holds no GPS fix."
                                                    : telemetry::DescribeFailure(read, path)));
    return;
  }
  QString stem = exporting::ClipStem(clip);
  if (stem.isEmpty()) stem = QFileInfo(clip).completeBaseName();
  const struct {
    const char* ext;
    telemetry::TrackFormat format;
  } files[] = {{".gpx", telemetry::TrackFormat::kGpx}, {".kml", telemetry::TrackFormat::kKml}, {".csv", telemetry::TrackFormat::kCsv}};
  for (const auto& f : files) {
    const QString name = QDir(folder).filePath(stem + QLatin1String(f.ext));
    std::ofstream out(platform::FileNamePath(name), std::ios::binary | std::ios::trunc);
    telemetry::WriteTrack(f.format, out, path, read);
    out.flush();
    if (!out) {
      widgets::ShowMessage(TextOf(i18n::kTextSaveFailed) + QLatin1Char('\n') + name);
      return;
    }
  }
  ShowMessageId(i18n::kTextSaved);
}

}  // namespace brivan::app
