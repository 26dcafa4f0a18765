// The decoded pictures kept for frame steps while a player is paused, so that
// a step back inside them costs no decoding. They come from three places: the
// pictures an exact seek decodes from the keyframe up to its target, the
// pictures shown while stepping, and the group of pictures before them that a
// background decoder reads while the user looks at the picture on screen.
//
// The cache knows which stretches it holds without a gap ("runs"): within a
// run, the picture before or after a cached one is the one the clip has, and
// a step can be answered from the cache alone. Thread-safe: every member takes
// the one mutex; pictures go out as new references.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

extern "C" {
struct AVFrame;
}

namespace brivan::media {

// A decoded picture (before any filter) and its time.
struct CachedPicture {
  AVFrame* frame = nullptr;  // owned
  int64_t ptsUs = 0;
  int64_t durationUs = 0;
};

void FreeCachedPicture(CachedPicture* p);

class StepCache {
 public:
  // At most `maxPictures` pictures and `maxBytes` of their memory (a 1080p
  // picture holds about 3 MB).
  explicit StepCache(size_t maxPictures, size_t maxBytes = SIZE_MAX) : maxPictures_(maxPictures), maxBytes_(maxBytes) {}
  ~StepCache();
  StepCache(const StepCache&) = delete;
  StepCache& operator=(const StepCache&) = delete;

  // Whether pictures are kept at all (only while paused). Turning it off
  // drops every picture.
  void SetWanted(bool on);
  bool Wanted() const { return wanted_.load(); }
  // The serial of the pictures kept: a newer one drops the older pictures.
  void Reset(int serial);
  int Serial() const { return serial_.load(); }
  void Clear();

  // Adds pictures decoded one after the other (in any order; sorted here),
  // with `nextUs` the time of the picture that follows the last of them
  // (INT64_MIN: unknown). Refused (and freed) when not wanted or `serial`
  // is older than the cache's. `centreUs`: the picture on screen, kept
  // farthest from eviction.
  void AddRun(int serial, std::vector<CachedPicture> run, int64_t nextUs, int64_t centreUs);
  // Adds a picture just shown, `prevUs` being the picture shown before it by
  // the same decoder with nothing between (INT64_MIN: none).
  void AddShown(int serial, int64_t prevUs, CachedPicture picture);

  // The picture just before / after the cached one at `ptsUs` when the
  // cache holds it without a gap between; false otherwise. `out` gets a new
  // reference.
  bool Before(int64_t ptsUs, CachedPicture* out) const;
  bool After(int64_t ptsUs, CachedPicture* out) const;
  // How many pictures the run holding `ptsUs` has before it (-1: `ptsUs` is
  // not cached), and when that run starts.
  int CountBefore(int64_t ptsUs, int64_t* runStartUs) const;
  size_t Size() const;
  size_t Bytes() const;
  // How many pictures of the size held last fit (the picture count when
  // nothing is held yet).
  size_t Capacity() const;

  // A copy of `frame` in a buffer of the cache's own, for a picture of a
  // decoder that keeps FFmpeg's pool: a picture of that pool kept for long
  // would make the pool grow for the rest of the clip. Null when out of
  // memory. Any thread.
  AVFrame* CopyPicture(const AVFrame* frame);

 private:
  struct Run {
    int64_t firstUs;
    int64_t lastUs;
    int64_t nextUs;  // the picture after lastUs, when known (INT64_MIN)
  };
  // All under mu_.
  void InsertLocked(CachedPicture p);
  void MergeLocked();
  void EvictLocked(int64_t centreUs);
  const Run* RunOfLocked(int64_t ptsUs) const;
  bool AcceptLocked(int serial);

  mutable std::mutex mu_;
  const size_t maxPictures_;
  const size_t maxBytes_;
  size_t bytes_ = 0;            // guarded by mu_: the memory of the pictures held
  size_t lastPictureBytes_ = 0;  // guarded by mu_
  std::map<int64_t, CachedPicture> pictures_;  // guarded by mu_, by time
  std::vector<Run> runs_;                      // guarded by mu_, apart and by time
  std::atomic<bool> wanted_{false};            // written under mu_
  std::atomic<int> serial_{-1};                // written under mu_
};

}  // namespace brivan::media
