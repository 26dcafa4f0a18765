// The two players kept on one moment: what each command does to the front
// and the rear, and in which order.
#include "playback/camera_pair.h"
#include "platform/file_names.h"

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "telemetry/readers.h"

namespace brivan::playback {

using media::TFFPlayer;

namespace {

// Pictures within half a frame of each other show the same moment.
constexpr int64_t kSameMomentUs = 16000;
// How often, and how long, a pause is watched until both engines took it.
constexpr int kSettlePollMs = 5;
constexpr int kSettleTries = 200;

// A camera's clip (AVI or MOV) that FFmpeg only opens as a bare stream has
// lost what tells its cameras apart.
bool LostItsContainer(const QString& file, const std::string& format) {
  const telemetry::ClipKind kind = telemetry::ClipKindOf(QFile::encodeName(file).toStdString());
  if (kind != telemetry::ClipKind::kAvi && kind != telemetry::ClipKind::kMov) return false;
  return media::IsBareStreamFormat(format);
}

}  // namespace

CameraPair::CameraPair(QObject* parent)
    : QObject(parent), front_(new TFFPlayer(this)), rear_(new TFFPlayer(this)),
      probe_(std::make_unique<media::TFFDecoder>()) {
  front_->setObjectName("playFront");
  rear_->setObjectName("playRear");
  rear_->SetDisableAudio(true);
  front_->SetVideoStreamNumber(0);
  rear_->SetVideoStreamNumber(1);
  // Both cameras show the same moment: the rear picture follows the front
  // player's clock (its sound), whatever each picture's decoding costs.
  rear_->FollowClockOf(front_);

  connect(front_, &TFFPlayer::OnFileOpen, this,
          [this](QObject*, qint64 durationUs, int, int, int, int) { FrontOpened(durationUs); });
  connect(front_, &TFFPlayer::OnPosition, this, [this](QObject*, qint64 ptsUs) { FrontPosition(ptsUs); });
  connect(front_, &TFFPlayer::OnDuration, this, [this](QObject*, qint64 durationUs) { emit Duration(durationUs); });
  connect(front_, &TFFPlayer::OnState, this, [this](QObject*, media::TPlayState state) { emit State(state); });
  connect(front_, &TFFPlayer::OnStopped, this,
          [this](QObject*, media::TStopReason reason, const QString& detail) { emit Stopped(reason, detail); });

  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(kSettlePollMs);
  connect(settle_, &QTimer::timeout, this, &CameraPair::AlignStep);
}

CameraPair::~CameraPair() = default;

void CameraPair::SetSinks(std::shared_ptr<media::VideoSink> front, std::shared_ptr<media::VideoSink> rear) {
  frontSink_ = std::move(front);
  rearSink_ = std::move(rear);
}

void CameraPair::SetLibraryFolder(const QString& folder) {
  libraryFolder_ = folder;
  probe_->LoadAVLib(folder.toStdString());
}

bool CameraPair::LibrariesLoaded(TFFPlayer* player) {
  return player->AVLibLoaded() || player->LoadAVLib(libraryFolder_);
}

int CameraPair::ProbePictureStreams(const QString& file) {
  probe_->LoadFile(platform::FileNamePath(file), "");
  const int streams = probe_->VideoStreamCount();
  probe_->CloseFile();
  return streams;
}

CameraPair::Opening CameraPair::Open(const source::ClipSource& source, int64_t startUs) {
  settle_->stop();
  const bool placed = startUs >= 0;
  // The first report of an opening at a place tells the picture it landed on.
  seekPending_ = placed;
  source_ = source;
  rearOpened_ = false;
  rearPlaced_ = false;
  rearAlone_ = false;
  if (!LibrariesLoaded(front_)) return Opening::kNotStarted;

  front_->SetVideoStreamNumber(source.front.stream);
  // A lone rear recording goes to the rear panel; the front panel is black.
  // The rear player lets go of that panel first.
  if (source.rearAlone) {
    rear_->Stop(false);
    if (frontSink_) frontSink_->Clear();
    rearAlone_ = true;
  }
  // Opened at a place, a player starts paused: playing from there is the
  // caller's next word, not a moment of the clip played before it.
  bool opened = front_->TryOpen(source.front.file, source.rearAlone ? rearSink_ : frontSink_, placed, startUs);
  if (opened && LostItsContainer(source.front.file, front_->Decoder().FormatName())) {
    front_->Stop(true);
    opened = false;
  }
  // The front player, when it opened the clip, has read its streams already.
  pictureStreams_ = opened ? front_->Decoder().VideoStreamCount() : ProbePictureStreams(source.front.file);
  if (!opened) return Opening::kFrontFailed;
  front_->Pause();
  front_->SetAudioHook(true);

  // A rear picture in the front's own file exists when the file holds a
  // second picture stream; a rear file of its own is opened as it is.
  const bool hasRear =
      source.rear.Present() && (!source.RearInFrontFile() || pictureStreams_ >= 2);
  if (hasRear) {
    if (!LibrariesLoaded(rear_)) return Opening::kRearLibraries;
    rear_->SetVideoStreamNumber(source.rear.stream);
    rear_->SetFollowOffsetUs(source.rearOffsetUs);
    // At the front's place on the rear's own clock, decoding at once beside
    // the front.
    rearOpened_ = rear_->TryOpen(source.rear.file, rearSink_, placed,
                                 placed ? std::max<int64_t>(0, source.RearTimeOf(front_->CurrentPos())) : -1);
    rearPlaced_ = rearOpened_ && placed;
    rear_->SetAudioHook(false);
    rear_->Pause();
    rear_->SetSyncType(media::stExternal);
    if (rearOpened_ && !source.RearInFrontFile()) pictureStreams_ = std::max(pictureStreams_, 1) + 1;
  }
  return pictureStreams_ == 0 ? Opening::kNoPicture : Opening::kOpened;
}

void CameraPair::FrontOpened(qint64 durationUs) {
  // The rear starts on the front's picture: its own opening left it on its
  // first one, which the rear's offset may put elsewhere.
  if (rearOpened_) {
    rear_->SetMute(true);
    // Opened at the front's place it is there already: a seek would decode
    // the same picture again from the keyframe.
    if (!std::exchange(rearPlaced_, false))
      rear_->Seek(source_.RearTimeOf(front_->CurrentPos()), media::sfNone, false);
  } else {
    rear_->Stop(false);
  }
  emit Opened(durationUs);
}

void CameraPair::Stop(bool wait) {
  settle_->stop();
  front_->Stop(wait);
  rear_->Stop(wait);
  rearAlone_ = false;
}

void CameraPair::TogglePause() {
  settle_->stop();
  front_->TogglePause();
  rear_->TogglePause();
  if (front_->PlayState() == media::psPause) AlignAfterPause();
}

void CameraPair::Pause() {
  settle_->stop();
  rear_->Pause();
  front_->Pause();
}

void CameraPair::AlignAfterPause() {
  settleTries_ = 0;
  settle_->start();
}

void CameraPair::AlignStep() {
  if (front_->PlayState() != media::psPause) return;
  const bool rearOpen = rear_->PlayState() != media::psStop;
  if (!front_->PauseTaken() || (rearOpen && !rear_->PauseTaken())) {
    if (++settleTries_ < kSettleTries) settle_->start();
    return;
  }
  const media::ShownPicture front = front_->ShownFrame();
  if (front.Empty()) return;
  if (rearOpen) {
    const media::ShownPicture rear = rear_->ShownFrame();
    const int64_t want = source_.RearTimeOf(front.PtsUs());
    if (rear.Empty() || std::llabs(rear.PtsUs() - want) >= kSameMomentUs)
      rear_->Seek(want, media::sfNone, false);
  }
  emit Position(front.PtsUs(), true);
}

void CameraPair::FrontPosition(qint64 ptsUs) {
  // A seek has landed once the front tells the time of the picture it shows.
  bool landed = false;
  if (seekPending_) {
    const media::ShownPicture shown = front_->ShownFrame();
    landed = !shown.Empty() && shown.PtsUs() == ptsUs;
    seekPending_ = !landed;
  }
  emit Position(ptsUs, landed);
}

bool CameraPair::ResumeAfterOpening() {
  if (front_->PlayState() != media::psPause) return false;
  settle_->stop();
  front_->TogglePause();
  if (rear_->PlayState() == media::psPause) rear_->TogglePause();
  return true;
}

void CameraPair::Seek(int64_t targetUs) {
  settle_->stop();
  if (front_->PlayState() == media::psStop) return;
  const int64_t duration = front_->DurationUs();
  targetUs = std::max<int64_t>(0, duration > 0 ? std::min(targetUs, duration) : targetUs);
  front_->Seek(targetUs, media::sfNone, false);
  rear_->Seek(source_.RearTimeOf(targetUs), media::sfNone, false);
  seekPending_ = true;
}

void CameraPair::Step(int pictures) {
  if (front_->PlayState() == media::psStop || pictures == 0) return;
  settle_->stop();
  const bool wasPlaying = front_->PlayState() == media::psPlay;
  if (rear_->PlayState() == media::psStop) {
    front_->StepFrame(pictures);
    return;
  }
  const bool together =
      !wasPlaying && rear_->PlayState() != media::psPlay &&
      std::llabs(rear_->CurrentPos() - source_.RearTimeOf(front_->CurrentPos())) < kSameMomentUs;
  if (together) {
    front_->StepFrame(pictures);
    rear_->StepFrame(pictures);
    return;
  }
  // Each player paused on a picture of its own: the rear goes to the front's
  // new picture exactly.
  rear_->Pause();
  front_->StepFrame(pictures, true);
  rear_->Seek(source_.RearTimeOf(front_->CurrentPos()), media::sfNone, false);
}

void CameraPair::SetSpeed(double speed) {
  front_->SetPlaybackSpeed(speed);
  rear_->SetPlaybackSpeed(speed);
  front_->SetSyncType(media::stExternal);
  rear_->SetSyncType(media::stExternal);
}

void CameraPair::SetVideoFilters(const QString& text) {
  front_->SetVideoFilters(text);
  rear_->SetVideoFilters(text);
}

void CameraPair::EnableLevelHook() {
  front_->SetAudioHook(true);
  rear_->SetAudioHook(false);
}

void CameraPair::PrepareNext(const source::ClipSource& next) {
  // To or from a lone rear recording the picture changes panel: that clip
  // is opened when it comes, not taken over.
  if (rearAlone_ || next.rearAlone) return;
  front_->PrepareNext(next.front.file);
  if (rear_->PlayState() != media::psStop && next.rear.Present()) rear_->PrepareNext(next.rear.file);
}

bool CameraPair::NextReady(const source::ClipSource& next) const {
  return !next.Empty() && !rearAlone_ && !next.rearAlone && front_->NextFile() == next.front.file &&
         front_->NextReady();
}

void CameraPair::DropNext() {
  front_->DropNext();
  rear_->DropNext();
}

bool CameraPair::TakeOverNext(const source::ClipSource& next) {
  if (!NextReady(next)) return false;
  settle_->stop();
  const bool rear = next.rear.Present() && rear_->NextFile() == next.rear.file && rear_->NextReady();
  front_->TakeOverNext(true);
  rear_->SetFollowOffsetUs(next.rearOffsetUs);
  if (rear)
    rear_->TakeOverNext(true);
  else
    rear_->Stop(false);  // the next clip has no rear picture
  source_ = next;
  rearOpened_ = rear;
  pictureStreams_ = front_->Decoder().VideoStreamCount();
  if (rear && !next.RearInFrontFile()) pictureStreams_ = std::max(pictureStreams_, 1) + 1;
  return true;
}

}  // namespace brivan::playback
