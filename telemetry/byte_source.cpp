// The file and memory byte sources.
#include "telemetry/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace brivan::telemetry {

// Copies as many bytes as remain from the offset and no more: with 10 bytes held, offset 7 and
// count 8, three bytes are copied and 3 is returned.
size_t MemorySource::ReadAt(int64_t offset, uint8_t* buffer, size_t count) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size() || count == 0) return 0;
  const size_t at = static_cast<size_t>(offset);
  const size_t n = std::min(count, bytes_.size() - at);
  std::memcpy(buffer, bytes_.data() + at, n);
  return n;
}

// Every failure returns null and, when `error` is given, stores the system's message for the
// failing code.
std::unique_ptr<FileSource> FileSource::Open(const std::string& path, std::string* error) {
  auto fail = [error](int code) -> std::unique_ptr<FileSource> {
    if (error) *error = std::system_category().message(code);
    return nullptr;
  };
  // A directory opens fine as a stream on some systems and then fails every read.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail(EISDIR);
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // fopen need not set errno, so ENOENT is reported when it is still 0.
  if (!file) return fail(errno != 0 ? errno : ENOENT);
  std::setvbuf(file, nullptr, _IONBF, 0);
  static_assert(sizeof(long) >= 8, "file offsets beyond 2 GB need a 64-bit long");
  errno = 0;
  if (std::fseek(file, 0, SEEK_END) != 0) {
    const int code = errno != 0 ? errno : ESPIPE;
    std::fclose(file);
    return fail(code);
  }
  // The size comes from seeking to the end; a stream that cannot tell its position reports ESPIPE
  // when errno is unset.
  const long size = std::ftell(file);
  if (size < 0) {
    const int code = errno != 0 ? errno : ESPIPE;
    std::fclose(file);
    return fail(code);
  }
  auto source = std::unique_ptr<FileSource>(new FileSource(file, size));
  // The stream now stands at the end, so a first read at offset 0 seeks.
  source->position_ = size;
  return source;
}

FileSource::~FileSource() { std::fclose(file_); }

size_t FileSource::ReadAt(int64_t offset, uint8_t* buffer, size_t count) {
  if (offset < 0 || offset >= size_ || count == 0) return 0;
  // Sequential reads find the stream already at the offset and skip the seek.
  if (offset != position_) {
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
      // -1 never equals a valid offset, so the next read seeks again.
      position_ = -1;
      return 0;
    }
    position_ = offset;
  }
  const size_t n = std::fread(buffer, 1, count, file_);
  if (n < count) {
    // Clearing the end and error flags lets later reads on the stream go on.
    std::clearerr(file_);
    position_ = -1;  // after an error the stream's position is not known
    return n;
  }
  position_ += static_cast<int64_t>(n);
  return n;
}

}  // namespace brivan::telemetry
