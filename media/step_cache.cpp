// The pictures kept for frame steps (see step_cache.h).
#include "media/step_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace brivan::media {

void FreeCachedPicture(CachedPicture* p) { av_frame_free(&p->frame); }

namespace {

size_t PictureBytes(const AVFrame* frame) {
  size_t bytes = 0;
  if (frame)
    for (const AVBufferRef* b : frame->buf)
      if (b) bytes += b->size;
  return bytes;
}

void UnmapPicture(void* opaque, uint8_t* data) { munmap(data, reinterpret_cast<uintptr_t>(opaque)); }

// A mapping of its own, not the heap: when the cache lets go of a picture,
// its memory goes back to the system at once (freed heap blocks of this size
// stay with the process, and it would grow by the pictures of every pause).
// Populated at once: one call rather than a fault per page.
AVBufferRef* MapPicture(size_t size) {
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mem == MAP_FAILED) return nullptr;
  AVBufferRef* buf = av_buffer_create(static_cast<uint8_t*>(mem), size, UnmapPicture,
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(size)), 0);
  if (!buf) munmap(mem, size);
  return buf;
}

}  // namespace

AVFrame* StepCache::CopyPicture(const AVFrame* frame) {
  // Not while playing: nothing is kept then.
  if (!wanted_.load()) return nullptr;
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
  const int size = av_image_get_buffer_size(fmt, frame->width, frame->height, 64);
  if (size <= 0) return nullptr;  // a picture in a form that is not plain memory
  AVBufferRef* buf = MapPicture(static_cast<size_t>(size));
  if (!buf) return nullptr;
  AVFrame* copy = av_frame_alloc();
  if (!copy) {
    av_buffer_unref(&buf);
    return nullptr;
  }
  copy->buf[0] = buf;
  copy->format = frame->format;
  copy->width = frame->width;
  copy->height = frame->height;
  if (av_image_fill_arrays(copy->data, copy->linesize, buf->data, fmt, frame->width, frame->height, 64) < 0 ||
      av_frame_copy_props(copy, frame) < 0) {
    av_frame_free(&copy);
    return nullptr;
  }
  av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(frame->data), frame->linesize, fmt,
                frame->width, frame->height);
  return copy;
}

StepCache::~StepCache() { Clear(); }

void StepCache::Clear() {
  std::map<int64_t, CachedPicture> gone;
  {
    std::lock_guard lock(mu_);
    gone.swap(pictures_);
    runs_.clear();
    bytes_ = 0;
  }
  // Freed outside the lock: a big picture's memory goes back to the system.
  for (auto& [pts, p] : gone) FreeCachedPicture(&p);
}

void StepCache::SetWanted(bool on) {
  {
    std::lock_guard lock(mu_);
    wanted_ = on;
  }
  if (!on) Clear();
}

void StepCache::Reset(int serial) {
  bool drop = false;
  {
    std::lock_guard lock(mu_);
    if (serial > serial_.load()) {
      serial_ = serial;
      drop = true;
    }
  }
  if (drop) Clear();
}

bool StepCache::AcceptLocked(int serial) {
  if (!wanted_.load() || serial < serial_.load()) return false;
  if (serial > serial_.load()) {
    serial_ = serial;
    for (auto& [pts, p] : pictures_) FreeCachedPicture(&p);
    pictures_.clear();
    runs_.clear();
    bytes_ = 0;
  }
  return true;
}

void StepCache::InsertLocked(CachedPicture p) {
  const size_t bytes = PictureBytes(p.frame);
  auto [it, inserted] = pictures_.emplace(p.ptsUs, p);
  if (!inserted) {
    FreeCachedPicture(&p);  // held already
    return;
  }
  bytes_ += bytes;
  lastPictureBytes_ = bytes;
}

void StepCache::AddRun(int serial, std::vector<CachedPicture> run, int64_t nextUs, int64_t centreUs) {
  std::sort(run.begin(), run.end(), [](const CachedPicture& a, const CachedPicture& b) { return a.ptsUs < b.ptsUs; });
  std::unique_lock lock(mu_);
  if (run.empty() || !AcceptLocked(serial)) {
    lock.unlock();
    for (CachedPicture& p : run) FreeCachedPicture(&p);
    return;
  }
  runs_.push_back({run.front().ptsUs, run.back().ptsUs, nextUs});
  for (CachedPicture& p : run) InsertLocked(p);
  MergeLocked();
  EvictLocked(centreUs);
}

void StepCache::AddShown(int serial, int64_t prevUs, CachedPicture picture) {
  std::lock_guard lock(mu_);
  if (!picture.frame || !AcceptLocked(serial)) {
    FreeCachedPicture(&picture);
    return;
  }
  const int64_t pts = picture.ptsUs;
  if (RunOfLocked(pts)) {  // held already
    FreeCachedPicture(&picture);
    return;
  }
  InsertLocked(picture);
  bool joined = false;
  for (Run& r : runs_) {
    // Right after a run: its last picture was shown just before, or the run
    // knows this one comes next (an exact seek's pictures before its target).
    if ((prevUs != INT64_MIN && r.lastUs == prevUs) || r.nextUs == pts) {
      r.lastUs = pts;
      r.nextUs = INT64_MIN;
      joined = true;
      break;
    }
  }
  if (!joined) runs_.push_back({pts, pts, INT64_MIN});
  MergeLocked();
  EvictLocked(pts);
}

void StepCache::MergeLocked() {
  std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.firstUs < b.firstUs; });
  std::vector<Run> merged;
  for (const Run& r : runs_) {
    if (!merged.empty()) {
      Run& m = merged.back();
      if (r.firstUs <= m.lastUs || m.nextUs == r.firstUs) {
        if (r.lastUs > m.lastUs) {
          m.lastUs = r.lastUs;
          m.nextUs = r.nextUs;
        }
        continue;
      }
    }
    merged.push_back(r);
  }
  runs_.swap(merged);
}

void StepCache::EvictLocked(int64_t centreUs) {
  // The one on screen stays whatever its size.
  while (!pictures_.empty() && (pictures_.size() > maxPictures_ || (bytes_ > maxBytes_ && pictures_.size() > 1))) {
    // The picture farthest from the one on screen goes first; it is always
    // at one end of a run.
    const auto first = pictures_.begin();
    const auto last = std::prev(pictures_.end());
    const bool dropFirst = centreUs - first->first > last->first - centreUs;
    const auto gone = dropFirst ? first : last;
    const int64_t pts = gone->first;
    const auto after = std::next(gone);
    const int64_t newFirst = after != pictures_.end() ? after->first : INT64_MIN;
    const int64_t newLast = gone != pictures_.begin() ? std::prev(gone)->first : INT64_MIN;
    bytes_ -= std::min(bytes_, PictureBytes(gone->second.frame));
    FreeCachedPicture(&gone->second);
    pictures_.erase(gone);
    for (size_t i = 0; i < runs_.size(); ++i) {
      Run& r = runs_[i];
      if (r.firstUs == pts && r.lastUs == pts) {
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
      if (r.firstUs == pts) {
        r.firstUs = newFirst;
        break;
      }
      if (r.lastUs == pts) {
        r.lastUs = newLast;
        r.nextUs = pts;
        break;
      }
    }
  }
}

const StepCache::Run* StepCache::RunOfLocked(int64_t ptsUs) const {
  if (pictures_.find(ptsUs) == pictures_.end()) return nullptr;
  for (const Run& r : runs_)
    if (r.firstUs <= ptsUs && ptsUs <= r.lastUs) return &r;
  return nullptr;
}

bool StepCache::Before(int64_t ptsUs, CachedPicture* out) const {
  std::lock_guard lock(mu_);
  const Run* r = RunOfLocked(ptsUs);
  if (!r || r->firstUs == ptsUs) return false;
  const auto it = std::prev(pictures_.find(ptsUs));
  AVFrame* ref = av_frame_clone(it->second.frame);
  if (!ref) return false;
  *out = {ref, it->second.ptsUs, it->second.durationUs};
  return true;
}

bool StepCache::After(int64_t ptsUs, CachedPicture* out) const {
  std::lock_guard lock(mu_);
  const Run* r = RunOfLocked(ptsUs);
  if (!r || r->lastUs == ptsUs) return false;
  const auto it = std::next(pictures_.find(ptsUs));
  AVFrame* ref = av_frame_clone(it->second.frame);
  if (!ref) return false;
  *out = {ref, it->second.ptsUs, it->second.durationUs};
  return true;
}

int StepCache::CountBefore(int64_t ptsUs, int64_t* runStartUs) const {
  std::lock_guard lock(mu_);
  const Run* r = RunOfLocked(ptsUs);
  if (!r) return -1;
  *runStartUs = r->firstUs;
  return static_cast<int>(std::distance(pictures_.lower_bound(r->firstUs), pictures_.find(ptsUs)));
}

size_t StepCache::Size() const {
  std::lock_guard lock(mu_);
  return pictures_.size();
}

size_t StepCache::Bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

size_t StepCache::Capacity() const {
  std::lock_guard lock(mu_);
  if (lastPictureBytes_ == 0 || maxBytes_ == SIZE_MAX) return maxPictures_;
  return std::max<size_t>(1, std::min(maxPictures_, maxBytes_ / lastPictureBytes_));
}

}  // namespace brivan::media
