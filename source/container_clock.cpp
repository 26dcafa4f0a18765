// Reading the movie header's creation time: the top-level boxes are walked
// by their sizes (the picture data is skipped, never read), then "moov" is
// searched for "mvhd". A size that points outside the file ends the walk.
#include "source/container_clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace brivan::source {

namespace {

// Seconds from 1904-01-01 (the container's epoch) to 1970-01-01.
constexpr int64_t kSecondsFrom1904 = 2082844800;
// A header beyond this many boxes is no camera's.
constexpr int kMaxBoxes = 4096;

uint64_t Big(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

bool ReadAt(int fd, int64_t at, uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// The box of type `type` among [from, to): its content's start and end.
bool FindBox(int fd, int64_t from, int64_t to, const char* type, int64_t* contentFrom, int64_t* contentTo) {
  int64_t at = from;
  for (int n = 0; n < kMaxBoxes && at + 8 <= to; ++n) {
    std::array<uint8_t, 16> h{};
    if (!ReadAt(fd, at, h.data(), 8)) return false;
    uint64_t size = Big(h.data(), 4);
    int64_t header = 8;
    if (size == 1) {
      if (!ReadAt(fd, at + 8, h.data() + 8, 8)) return false;
      size = Big(h.data() + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = static_cast<uint64_t>(to - at);  // to the end
    }
    if (size < static_cast<uint64_t>(header) || size > static_cast<uint64_t>(to - at)) return false;
    if (h[4] == static_cast<uint8_t>(type[0]) && h[5] == static_cast<uint8_t>(type[1]) &&
        h[6] == static_cast<uint8_t>(type[2]) && h[7] == static_cast<uint8_t>(type[3])) {
      *contentFrom = at + header;
      *contentTo = at + static_cast<int64_t>(size);
      return true;
    }
    at += static_cast<int64_t>(size);
  }
  return false;
}

// The movie header's first fields: version, creation time, time scale, duration.
struct MovieHeader {
  uint64_t created = 0;
  uint32_t timeScale = 0;
  uint64_t duration = 0;
};

bool ReadMovieHeader(const std::string& path, MovieHeader* h) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  int64_t moovFrom = 0, moovTo = 0, mvhdFrom = 0, mvhdTo = 0;
  std::array<uint8_t, 32> v{};
  if (end > 0 && FindBox(fd, 0, end, "moov", &moovFrom, &moovTo) &&
      FindBox(fd, moovFrom, moovTo, "mvhd", &mvhdFrom, &mvhdTo)) {
    // Version 1 keeps 64-bit times, version 0 32-bit ones, after the flags.
    const int64_t need = mvhdTo - mvhdFrom;
    const bool wide = need >= 1 && ReadAt(fd, mvhdFrom, v.data(), 1) && v[0] == 1;
    const size_t size = wide ? 32 : 20;
    if (need >= static_cast<int64_t>(size) && ReadAt(fd, mvhdFrom, v.data(), size)) {
      h->created = wide ? Big(v.data() + 4, 8) : Big(v.data() + 4, 4);
      h->timeScale = static_cast<uint32_t>(wide ? Big(v.data() + 20, 4) : Big(v.data() + 12, 4));
      h->duration = wide ? Big(v.data() + 24, 8) : Big(v.data() + 16, 4);
      ok = true;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool ContainerCreationMs(const std::string& path, int64_t* ms) {
  MovieHeader h;
  if (!ReadMovieHeader(path, &h) || h.created == 0 || h.created >= (uint64_t{1} << 40)) return false;
  *ms = (static_cast<int64_t>(h.created) - kSecondsFrom1904) * 1000;
  return true;
}

bool ContainerDurationUs(const std::string& path, int64_t* us) {
  MovieHeader h;
  // Ten days is no camera's clip: a larger value is no length.
  if (!ReadMovieHeader(path, &h) || h.timeScale == 0 || h.duration / h.timeScale > 864000) return false;
  *us = static_cast<int64_t>(h.duration * 1000000 / h.timeScale);
  return true;
}

}  // namespace brivan::source
