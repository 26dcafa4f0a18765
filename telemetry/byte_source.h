// Random-access byte sources the telemetry readers work on: a clip file on
// disk, or bytes already in memory (tests and the fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace brivan::telemetry {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total length in bytes.
  virtual int64_t Size() const = 0;
  // Copies up to `count` bytes starting at `offset` into `buffer` and returns
  // how many were copied: fewer at the end of the source, 0 beyond it or for a
  // negative offset. A read error counts as the end of the source.
  virtual size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) = 0;
};

// Bytes held by the caller; they must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A file opened for reading only. Reads go straight to the system (the stream
// is unbuffered) because callers read whole chunks.
class FileSource final : public ByteSource {
 public:
  // Null when the file cannot be opened or is not a regular, seekable file;
  // `error` then holds the system's reason.
  static std::unique_ptr<FileSource> Open(const std::string& path, std::string* error);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  int64_t Size() const override { return size_; }
  size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) override;

 private:
  FileSource(std::FILE* file, int64_t size) : file_(file), size_(size) {}

  std::FILE* file_;
  int64_t size_;
  int64_t position_ = 0;  // where the stream stands, so sequential reads skip the seek
};

}  // namespace brivan::telemetry
