// The viewer's keys in the main window: frame steps both ways with both
// pictures on the same time, seeks by 1, 5 and 60 seconds, start and last
// second, range marks, mute, the exact snapshot of both pictures, the step
// to the next or previous trip or event, and the keys card. Which key asks for what is playback::ViewerActionOf.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTableView>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>

#include "app/frmMain.h"
#include "playback/viewer_keys.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "media/ff_player.h"
#include "playback/camera_pair.h"
#include "playback/keys_card.h"
#include "playback/snapshot.h"
#include "settings/ini_file.h"

namespace brivan::app {

using playback::ViewerAction;

namespace {

// Where typing goes: a key there is the user's text, not a command.
bool IsEditField(const QWidget* w) {
  if (!w) return false;
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
      qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
    return true;
  const auto* combo = qobject_cast<const QComboBox*>(w);
  return combo && combo->isEditable();
}

}  // namespace

void TfrmMain::prConnectKeys() {}

bool TfrmMain::prWindowKeyPress(QKeyEvent* event) {
  if (IsEditField(QApplication::focusWidget())) return false;
  if (KeysCardShown()) {
    const bool closes = event->key() == Qt::Key_Escape || event->key() == Qt::Key_F1 ||
                        event->text() == QLatin1String("?");
    if (closes && !event->isAutoRepeat()) prHideKeysCard();
    return true;  // the card takes every key while it shows
  }
  QWidget* focus = QApplication::focusWidget();
  const bool inList = focus && (focus == grdFilesTV || grdFilesTV->isAncestorOf(focus) || TripRowsHaveFocus(focus));
  const ViewerAction action = playback::ViewerActionOf(event->key(), event->modifiers(), event->text(), inList);
  // On the seek bar Home is the bar's own: it moves to the start at once and
  // seeks both players there, the same place.
  const bool barsOwn = action == ViewerAction::kStart && focus == static_cast<QWidget*>(trkBar);
  if (action == ViewerAction::kNone || barsOwn) return FormKeyPress(event);
  if (event->isAutoRepeat() && !playback::Repeats(action)) return true;
  if (const int64_t delta = playback::SeekDeltaUs(action)) {
    prSeekBoth(cameras->CurrentPos() + delta);
    return true;
  }
  switch (action) {
    case ViewerAction::kStepForward: prStepFrames(+1); break;
    case ViewerAction::kStepBack: prStepFrames(-1); break;
    case ViewerAction::kStart: prSeekBoth(0); break;
    case ViewerAction::kLastSecond: prSeekBoth(std::max<int64_t>(0, cameras->DurationUs() - 1000000)); break;
    case ViewerAction::kMarkStart: prSetRangeMark(true); break;
    case ViewerAction::kMarkEnd: prSetRangeMark(false); break;
    case ViewerAction::kMute: btnSoundClick(); break;
    case ViewerAction::kSnapshot: prSaveSnapshot(); break;
    case ViewerAction::kKeysCard: prShowKeysCard(); break;
    case ViewerAction::kNextTrip: prStepTrip(+1); break;
    case ViewerAction::kPreviousTrip: prStepTrip(-1); break;
    case ViewerAction::kNextEvent: prStepEvent(+1); break;
    case ViewerAction::kPreviousEvent: prStepEvent(-1); break;
    default: break;
  }
  return true;
}

void TfrmMain::prSeekBoth(int64_t targetUs) { cameras->Seek(targetUs); }

void TfrmMain::prStepFrames(int pictures) {
  if (PlayersStopped() || pictures == 0) return;
  prOfferPlay(true);  // the step leaves both paused: the button offers play
  cameras->Step(pictures);
}

void TfrmMain::prSetRangeMark(bool start) {
  const QString& clip = OpenClipPath();
  if (PlayersStopped() || clip.isEmpty()) return;
  if (!rangeMarks_ || rangeMarks_->clip != clip)
    rangeMarks_ = std::make_unique<playback::RangeMarks>(playback::RangeMarks{clip, {}, {}});
  const int64_t at = cameras->CurrentPos();
  (start ? rangeMarks_->startUs : rangeMarks_->endUs) = at;
  prShowStatusText(TextOf(start ? i18n::kTextRangeStart : i18n::kTextRangeEnd).arg(playback::PositionText(at)));
}

playback::RangeMarks TfrmMain::prRangeMarks() const {
  if (!rangeMarks_ || rangeMarks_->clip.isEmpty() || rangeMarks_->clip != OpenClipPath()) return {};
  return playback::OrderedMarks(*rangeMarks_);
}

QString TfrmMain::prStillFolder() const {
  // The folder last chosen for stills; until then the one the still
  // commands offer first (an installed copy's pictures folder, else home).
  const QString fallback = StillsFolder().isEmpty() ? QDir::homePath() : StillsFolder();
  const settings::IniFile ini(SettingsPath().toStdString());
  const QString stored = QString::fromStdString(ini.ReadString("IMGSAVE", "DIR", fallback.toStdString()));
  return stored.isEmpty() ? fallback : stored;
}

QStringList TfrmMain::prSaveSnapshot() {
  const media::ShownPicture front = cameras->ShownFrame(playback::Camera::kFront);
  const media::ShownPicture rear = cameras->ShownFrame(playback::Camera::kRear);
  if (front.Empty() && rear.Empty()) {
    prShowStatusText(TextOf(i18n::kTextNoPictureToSave));
    return {};
  }
  const QString folder = prStillFolder();
  // Both files carry the front picture's time, so they pair up; each file's
  // text says where its own picture stands.
  const QString stem = playback::SnapshotStem(OpenClipPath(), prMomentAt(front.Empty() ? rear.PtsUs() : front.PtsUs()));
  std::vector<playback::SnapshotFile> files;
  for (const auto& [picture, camera] : {std::pair{&front, QStringLiteral("FRONT")}, std::pair{&rear, QStringLiteral("REAR")}}) {
    if (picture->Empty()) continue;
    playback::SnapshotFile f;
    f.picture = picture;
    f.path = QDir(folder).filePath(stem + QLatin1Char('_') + camera + QStringLiteral(".png"));
    f.texts = playback::SnapshotTexts(OpenClipPath(), camera, prMomentAt(picture->PtsUs()));
    files.push_back(std::move(f));
  }
  const bool ok = QFileInfo(folder).isDir() && playback::WriteSnapshots(files);
  QStringList written, names;
  QString error = QFileInfo(folder).isDir() ? QString() : QStringLiteral("no such folder");
  for (const playback::SnapshotFile& f : files) {
    if (f.error.isEmpty() && QFileInfo(folder).isDir()) {
      written << f.path;
      names << QFileInfo(f.path).fileName();
    } else if (error.isEmpty()) {
      error = f.error;
    }
  }
  prShowStatusText(ok ? TextOf(i18n::kTextSnapshotSaved).arg(QDir::toNativeSeparators(folder), names.join(QStringLiteral(", ")))
                      : TextOf(i18n::kTextSnapshotFailed).arg(QDir::toNativeSeparators(folder), error));
  return written;
}

void TfrmMain::prShowKeysCard() {
  if (!keysCard_) {
    keysCard_ = new playback::KeysCard(clientArea());
    connect(keysCard_, &playback::KeysCard::closeRequested, this, &TfrmMain::prHideKeysCard);
  }
  // In the current language; English where none of the three applies.
  const auto text = [this](int id) {
    const QString t = TextOf(id);
    if (!t.isEmpty()) return t;
    for (const i18n::TextRow& r : i18n::TextRows())
      if (r.id == id) return QString::fromUtf8(r.eng);
    return QString();
  };
  using namespace i18n;
  playback::KeysCard::Texts t;
  t.title = text(kTextKeysCardTitle);
  t.keysHeading = text(kTextKeysHeading);
  t.mouseHeading = text(kTextMouseHeading);
  t.footer = text(kTextKeysCardClose);
  for (const playback::KeyRow& row : playback::KeyRows()) t.keys.push_back({QString::fromUtf8(row.keys), text(row.textId)});
  for (const int id : playback::MouseTextIds()) t.mouse.push_back(text(id));
  keysCard_->SetTexts(t);
  keysCard_->show();
  keysCard_->raise();
}

void TfrmMain::prHideKeysCard() {
  if (keysCard_) keysCard_->hide();
}

bool TfrmMain::KeysCardShown() const { return keysCard_ && keysCard_->isVisible(); }

}  // namespace brivan::app
