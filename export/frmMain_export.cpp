// The main window's export and still commands: the four buttons, their
// dialogs and stored folders, the jobs they start, the progress shown in
// lblMessage while a job runs, and the message when it ends.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <memory>

#include "app/frmMain.h"
#include "export/console_job.h"
#include "export/export_commands.h"
#include "export/export_result.h"
#include "export/ffmpeg_output.h"
#include "export/job_keeper.h"
#include "export/job_output.h"
#include "export/job_state.h"
#include "i18n/text_ids.h"
#include "settings/ini_file.h"
#include "source/clip_source.h"
#include "source/open_clip.h"
#include "telemetry/readers.h"
#include "widgets/fonts.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "widgets/image_box.h"
#include "widgets/panels.h"

namespace brivan::app {

using exporting::TCamera;
using exporting::TJobOutput;
using exporting::TRunConsoleAndCaptureThread;

namespace {

// Keeps the job status where it can be seen whenever the layout changes: the
// top bar shown or hidden, the client area or a picture moved, resized or
// raised.
class TStatusPlacer : public QObject {
 public:
  TStatusPlacer(QObject* parent, std::function<void()> place) : QObject(parent), place_(std::move(place)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::ZOrderChange:
        place_();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  std::function<void()> place_;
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

// The clip the title bar shows, as a source: the open clip's when it is that
// one (a camera's files of their own), else the file holding both cameras.
source::ClipSource ShownSource(const TfrmMain& w) {
  if (!w.ShownClipPath().isEmpty() && w.TheOpenClip().source.Path() == w.ShownClipPath()) return w.TheOpenClip().source;
  return source::ClipSource::OfClip(w.ShownClipPath());
}

// A clip of a camera that writes each camera to a file of its own.
bool OwnFiles(const source::ClipSource& clip) { return !clip.RearInFrontFile() || clip.rearAlone; }

// Why a clip of such a camera has no picture of `camera`: the rear file is
// missing, or it is a lone rear recording.
int NoPictureTextId(exporting::TCamera camera) {
  return camera == TCamera::Rear ? i18n::kTextPairRearMissing : i18n::kTextPairRearOnly;
}

// The save dialog lists files of the kind proposed.
QString SaveFilter(const QString& proposedFile) {
  const QString suffix = QFileInfo(proposedFile).suffix().toLower();
  if (suffix == QLatin1String("mp4")) return QStringLiteral("MP4 file (*.mp4)");
  if (suffix == QLatin1String("mov")) return QStringLiteral("MOV file (*.mov)");
  return QStringLiteral("AVI file (*.avi)");
}

// The status text is drawn at this size, or smaller down to the last, so that
// it fits its place whole in every language.
constexpr int kStatusPxLargest = 11, kStatusPxSmallest = 8;
constexpr int kStatusMargin = 4;

// "<caption> 45% · 812 frames": what a running job has done so far; an
// unknown figure is left out.
QString JobStatusText(const QString& caption, int percent, qint64 frames, const QString& framesText) {
  QStringList parts;
  if (!caption.isEmpty()) parts << caption;
  QStringList figures;
  if (percent >= 0) figures << QStringLiteral("%1%").arg(percent);
  if (frames >= 0) figures << QString(framesText).replace(QLatin1String("%1"), QString::number(frames));
  if (!figures.isEmpty()) parts << figures.join(QString::fromUtf8(" \u00b7 "));
  return parts.join(QLatin1Char(' '));
}

}  // namespace

void TfrmMain::prConnectExport() {
  SaveClipDialog = [this](const QString& proposedFile) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save your clip"), proposedFile, SaveFilter(proposedFile),
                                        nullptr, QFileDialog::DontConfirmOverwrite);
  };
  // Qt's folder dialog offers to create a new folder.
  ImageFolderDialog = [this](const QString& proposedFolder) {
    return QFileDialog::getExistingDirectory(this, QString(), proposedFolder, QFileDialog::ShowDirsOnly);
  };
  connect(btnSaveFront, &GlowButton::clicked, this, &TfrmMain::btnSaveFrontClick);
  connect(btnSaveRear, &GlowButton::clicked, this, &TfrmMain::btnSaveRearClick);
  connect(btnImgSaveFront, &GlowButton::clicked, this, &TfrmMain::btnImgSaveFrontClick);
  connect(btnImgSaveRear, &GlowButton::clicked, this, &TfrmMain::btnImgSaveRearClick);

  lblMessage->setWordWrap(true);
  lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* placer = new TStatusPlacer(lblMessage, [this] { prPlaceMessage(); });
  for (QWidget* w : {clientArea(), static_cast<QWidget*>(pnlTop), static_cast<QWidget*>(pnlFront),
                     static_cast<QWidget*>(pnlRear)})
    w->installEventFilter(placer);
  prPlaceMessage();
}

void TfrmMain::prPlaceMessage() {
  QRect box;
  if (!IsMaxView()) {
    // In the top bar, from the map button to the picture buttons on its right
    // (whichever group the swap put there).
    const int left = pnlTop->x() + btnMap->geometry().right() + 1 + kStatusMargin;
    int right = pnlTop->x() + pnlTop->width();
    for (const QWidget* group : {static_cast<QWidget*>(pnlButtonFront), static_cast<QWidget*>(pnlButtonRear)})
      if (group->x() > btnMap->x()) right = std::min(right, pnlTop->x() + group->x());
    right = std::min(right, clientArea()->width());
    box = QRect(left, pnlTop->y() + 2, right - kStatusMargin - left, pnlTop->height() - 4);
  } else {
    // The enlarged picture leaves a strip of the window below it.
    int bottom = 0;
    for (const QWidget* picture : {static_cast<QWidget*>(pnlFront), static_cast<QWidget*>(pnlRear)})
      if (picture->isVisible()) bottom = std::max(bottom, picture->geometry().bottom() + 1);
    box = QRect(2 * kStatusMargin, bottom + kStatusMargin, clientArea()->width() - 4 * kStatusMargin,
                clientArea()->height() - bottom - 2 * kStatusMargin);
  }
  lblMessage->setGeometry(box);
  lblMessage->raise();
  prFitMessage();
}

void TfrmMain::prFitMessage() {
  QFont f = lblMessage->font();
  const int px = widgets::FittingPixelSize(f, lblMessage->contentsRect().size(), lblMessage->text(),
                                           kStatusPxLargest, kStatusPxSmallest);
  if (f.pixelSize() == px) return;
  f.setPixelSize(px);
  lblMessage->setFont(f);
}

void TfrmMain::prShowJobStatus(const QString& text) {
  lblMessage->setText(text);
  prFitMessage();
}

void TfrmMain::btnSaveFrontClick() {
  if (!SaveClipDialog) return;
  if (ShownClipPath().isEmpty()) {
    ShowMessageId(i18n::kTextNoMoviePlaying);
    return;
  }
  const source::ClipSource clip = ShownSource(*this);
  const exporting::CameraPicture picture = exporting::PictureOf(TCamera::Front, clip);
  // Of this camera's clips the front picture is taken out of AVI clips only;
  // another camera's front file is copied as it is.
  if (!OwnFiles(clip) && KindOf(ShownClipPath()) != telemetry::ClipKind::kAvi) {
    ShowMessageId(i18n::kTextFrontExportAviOnly);
    return;
  }
  if (!picture.Present()) {
    ShowMessageId(NoPictureTextId(TCamera::Front));
    return;
  }
  const QString file = SaveClipDialog(QDir::currentPath() + QLatin1String("/Front") + exporting::CopySuffix(picture));
  if (file.isEmpty()) return;
  prStartExportJob(TCamera::Front, false, file);
}

void TfrmMain::btnSaveRearClick() {
  if (!SaveClipDialog) return;
  if (ShownClipPath().isEmpty()) {
    ShowMessageId(i18n::kTextNoMoviePlaying);
    return;
  }
  const exporting::CameraPicture picture = exporting::PictureOf(TCamera::Rear, ShownSource(*this));
  if (!picture.Present()) {
    ShowMessageId(NoPictureTextId(TCamera::Rear));
    return;
  }
  if (QFileInfo::exists(SettingsPath())) gstrSavePath = StoredFolder(SettingsPath(), "SAVE");
  const QString file = SaveClipDialog(gstrSavePath + QLatin1String("Rear") + exporting::CopySuffix(picture));
  if (file.isEmpty()) return;
  // The folder is remembered when the settings can be written; the export runs either way.
  WriteSettingString("SAVE", "DIR", file.left(file.lastIndexOf(QLatin1Char('/')) + 1));
  prStartExportJob(TCamera::Rear, false, file);
}

// Both still commands take the clip the title bar shows: after the stop
// command there is none.
void TfrmMain::btnImgSaveFrontClick() { prSaveStills(TCamera::Front); }

void TfrmMain::btnImgSaveRearClick() { prSaveStills(TCamera::Rear); }

void TfrmMain::prSaveStills(TCamera camera) {
  const QString clip = ShownClipPath();
  if (clip.isEmpty()) {
    ShowMessageId(i18n::kTextNoMoviePlaying);
    return;
  }
  // The rear command takes any of this camera's clips, the front one only its
  // AVI and MOV clips; another camera's files each give their own camera.
  const source::ClipSource source = ShownSource(*this);
  if (!OwnFiles(source) && camera == TCamera::Front && KindOf(clip) == telemetry::ClipKind::kOther) {
    ShowMessageId(i18n::kTextStillsAviMovOnly);
    return;
  }
  if (!exporting::PictureOf(camera, source).Present()) {
    ShowMessageId(NoPictureTextId(camera));
    return;
  }
  // Made beside a program folder of the user's own for convenience; the
  // command writes where the user chooses.
  if (StillsFolder().isEmpty()) QDir().mkdir(gstrExePath + QLatin1String("images"));
  // An installed copy offers the user's pictures folder until a folder was chosen.
  const settings::IniFile ini(SettingsPath().toStdString());
  const QString fallback = StillsFolder().isEmpty() ? DefaultFolder() : StillsFolder();
  const QString proposed =
      ini.Exists() ? QString::fromStdString(ini.ReadString("IMGSAVE", "DIR", fallback.toStdString())) : StillsFolder();
  const QString folder = ImageFolderDialog ? ImageFolderDialog(proposed) : QString();
  if (folder.isEmpty()) return;
  WriteSettingString("IMGSAVE", "DIR", folder);
  prStartExportJob(camera, true, folder);
}

void TfrmMain::prStartExportJob(TCamera camera, bool stills, const QString& target) {
  // The tool writes under a temporary name, put in place once it succeeded.
  QString error;
  const std::shared_ptr<TJobOutput> output =
      TJobOutput::Create(stills ? TJobOutput::TKind::Stills : TJobOutput::TKind::File, target, &error);
  if (!output) {
    prShowSaveFailed(error);
    return;
  }
  // Each camera's picture from its own file; the stills are named after the
  // front's file (a lone rear's own), so that both cameras' stills pair up.
  const source::ClipSource clip = ShownSource(*this);
  const exporting::CameraPicture picture = exporting::PictureOf(camera, clip);
  const QStringList arguments =
      stills ? exporting::StillArguments(camera, picture, output->WritePath(), exporting::ClipStem(clip.Path()))
             : exporting::ClipExportArguments(picture, output->WritePath());
  if (stills) {
    const QString caption = StillsCaption(CurrentLang());
    if (!caption.isEmpty()) prShowJobStatus(caption);
  }
  const QString tool = exporting::FfmpegTool(gstrExePath);
  // Under the job keeper when there is one, so that the job can be kept
  // running after the window closes; the tool directly otherwise.
  const auto [program, programArguments] =
      prUnderKeeper(stills ? exporting::TKeptKind::Stills : exporting::TKeptKind::File, target, output->WritePath(),
                    tool, arguments);
  setRunningThreadsCount(RunningThreadsCount() + 1);
  // The job cannot call back before this handler returns to the event loop,
  // so its state and its list entry are in place first.
  auto* job = new TRunConsoleAndCaptureThread(
      RunningThreadsCount(), program, programArguments,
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
      },
      // On the job's thread, also when this window has gone: what the tool
      // wrote is put in place or removed, unless the keeper took it over.
      [output](TRunConsoleAndCaptureThread* sender) {
        if (exporting::KeeperTookOver(sender->AllData))
          output->Release();
        else
          output->Finish(exporting::ToolSucceeded(*sender));
      });
  new TExportJobState(job, camera, stills, output, program != tool, picture.offsetUs);
  SimpleThreadList.append(job);
  // The command as it runs, for the curious; it is never handed to a shell.
  lblMessage->setToolTip(exporting::CommandText(tool, arguments));
}

void TfrmMain::SpecificInstanceThreadCurrentData(TRunConsoleAndCaptureThread* Sender, const int, QByteArray Data) {
  TExportJobState* state = TExportJobState::Of(Sender);
  if (!state || state->kept) return;
  if (exporting::KeeperTookOver(Data)) {
    state->kept = true;
    return;
  }
  state->progress.Feed(Data);
  const exporting::FfmpegProgress& p = state->progress;
  if (p.Ended()) return;  // the closing message follows
  const int percent = p.PercentOf(state->stills ? exporting::StillSpanUs(p.DurationUs(), state->offsetUs) : p.DurationUs());
  if (percent < 0 && p.Frames() < 0) return;
  const QString caption =
      state->stills ? StillsCaption(CurrentLang())
                    : TextOf(state->camera == TCamera::Front ? i18n::kTextSaveFront : i18n::kTextSaveRear);
  prShowJobStatus(JobStatusText(caption, percent, p.Frames(), TextOf(i18n::kTextFramesDone)));
}

void TfrmMain::SpecificInstanceThreadAllData(TRunConsoleAndCaptureThread* Sender, const int, QByteArray) {
  if (const TExportJobState* state = TExportJobState::Of(Sender); state && state->kept) return;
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
  prJobEnded();
}

void TfrmMain::prShowExportResult(TRunConsoleAndCaptureThread* job) {
  if (!job) return;
  const TExportJobState* state = TExportJobState::Of(job);
  if (state && state->kept) return;  // the keeper reports it at the next start
  const exporting::TExportResult result = exporting::ExportResultOf(*job, state ? state->output.get() : nullptr);
  // Closing: the jobs' ends are said only when they failed, and not at all
  // when the user cancelled them.
  if (jobsClosing_ == TJobsClosing::Cancelling) return;
  if (jobsClosing_ == TJobsClosing::Waiting && result.kind == exporting::TExportResult::TKind::Saved) return;
  switch (result.kind) {
    case exporting::TExportResult::TKind::Saved:
      // Each job's end is its own message, even when two end together.
      if (LanguageApplied()) widgets::ShowMessage(TextOf(i18n::kTextSaved), widgets::MessageRepeat::Each);
      return;
    case exporting::TExportResult::TKind::NothingWritten:
      // A clip shorter than a second has no pictures from 1 s on.
      prShowSaveFailed(TextOf(state && state->stills ? i18n::kTextNoStillsWritten : i18n::kTextNothingWritten));
      return;
    case exporting::TExportResult::TKind::Failed:
      prShowSaveFailed(result.reason);
      return;
  }
}

void TfrmMain::prShowSaveFailed(const QString& reason) {
  widgets::ShowMessage(LanguageApplied() ? TextOf(i18n::kTextSaveFailed) + QLatin1Char('\n') + reason : reason,
                       widgets::MessageRepeat::Each);
}

void TfrmMain::prKillProcessByPID(const QString& strPID) {
  bool ok = false;
  const qint64 pid = strPID.trimmed().toLongLong(&ok);
  if (!ok || pid == 0) return;
  // Only a running job's process or a child of one is signalled; an id that
  // has ended (and may belong to another program by now) is left alone.
  exporting::InterruptThenTerminate(pid, 500);
}

void TfrmMain::prShowStatusText(const QString& text) {
  prShowJobStatus(text);
  lblMessage->setToolTip(text);
}

}  // namespace brivan::app

