// Appends the GPS and G blocks to finished AVI and MOV clips, keeping the
// container well formed, and checks the player's byte search finds them.
#include "cardmaker/containers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace brivan::cardmaker {

namespace {

// Appends v's four bytes lowest first, as RIFF sizes are stored: 0x12345678 goes out as 78 56 34
// 12.
void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The big-endian counterpart, for MOV atom sizes: 0x12345678 goes out as 12 34 56 78.
void AppendBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies only the tag literal's four characters, leaving out its terminating zero.
void AppendTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// The top byte is widened to uint32_t before its 24-bit shift so it cannot move into an int's sign
// bit; the lower bytes fit an int after promotion.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

std::string ErrnoText() { return std::strerror(errno); }

// An open file descriptor, closed on scope exit.
class File {
 public:
  // fd_ is -1 when open fails, which ok() reports; O_CLOEXEC keeps the descriptor out of any
  // program started while it is open.
  File(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The file's current length from fstat, or nullopt when fstat fails.
  std::optional<uint64_t> Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

  // Reads exactly `n` bytes at `offset`; false on error or end of file.
  bool ReadAt(uint64_t offset, uint8_t* data, size_t n) const {
    while (n > 0) {
      const ssize_t got = ::pread(fd_, data, n, static_cast<off_t>(offset));
      // An interrupted call is retried; a zero-byte read means the file ended before n bytes
      // arrived, and the call fails instead of looping.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      data += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }

  // Writes all n bytes at offset, retrying on EINTR and moving on through short writes; false on
  // any error or a write of zero bytes.
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t n) const {
    while (n > 0) {
      const ssize_t put = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      data += put;
      offset += static_cast<uint64_t>(put);
      n -= static_cast<size_t>(put);
    }
    return true;
  }

 private:
  int fd_;
};

PatchResult Fail(std::string message) {
  PatchResult r;
  r.error = std::move(message);
  return r;
}

// After the blocks went in at `gps_inner` and `g_inner` (offsets of the
// "gps0" and "gsen" tags): does the player's search land on them?
PatchResult CheckSearch(const std::string& path, uint64_t gps_inner, uint64_t g_inner) {
  // Both tags are searched as the player searches them, from the start of the file.
  const std::optional<uint64_t> gps = FindBlockTag(path, "gpsa", "gps0");
  const std::optional<uint64_t> g = FindBlockTag(path, "gsea", "gsen");
  // A tag that is not found gives nullopt, which compares unequal to the expected offset and so
  // also counts as a miss.
  if (gps == gps_inner && g == g_inner) return {true, false, {}};
  PatchResult r;
  r.misleading_tag = true;
  // The offset reported is the GPS one when that search missed, otherwise the G one; a tag not
  // found at all shows as 0.
  r.error = "a search for the telemetry tags stops at offset " +
            std::to_string(gps != gps_inner ? gps.value_or(0) : g.value_or(0)) +
            ", inside the video, before the blocks written at the end of the file";
  return r;
}

}  // namespace

std::vector<uint8_t> AviTelemetryChunks(const std::vector<uint8_t>& gps, const std::vector<uint8_t>& g) {
  std::vector<uint8_t> out;
  out.reserve(gps.size() + g.size() + 33);
  AppendTag(out, "gpsa");
  AppendLe32(out, static_cast<uint32_t>(8 + gps.size()));
  AppendTag(out, "gps0");
  AppendLe32(out, static_cast<uint32_t>(gps.size()));
  out.insert(out.end(), gps.begin(), gps.end());
  // The pad byte after odd GPS data keeps the "gsea" chunk on an even offset; like the gsen pad,
  // no size field counts it.
  if (gps.size() % 2 != 0) out.push_back(0);
  AppendTag(out, "gsea");
  AppendLe32(out, static_cast<uint32_t>(8 + g.size()));
  AppendTag(out, "gsen");
  AppendLe32(out, static_cast<uint32_t>(g.size()));
  out.insert(out.end(), g.begin(), g.end());
  if (g.size() % 2 != 0) out.push_back(0);  // RIFF word alignment, not counted in the size
  return out;
}

std::vector<uint8_t> MovTelemetryAtoms(const std::vector<uint8_t>& gps, const std::vector<uint8_t>& g) {
  std::vector<uint8_t> out;
  out.reserve(gps.size() + g.size() + 36);
  // Each atom's size counts its own 8-byte header: gpsa holds that, the 8-byte gps0 header and the
  // data (16 + gps.size()); gsea also holds the four zero bytes (20 + g.size()).
  AppendBe32(out, static_cast<uint32_t>(16 + gps.size()));
  AppendTag(out, "gpsa");
  AppendBe32(out, static_cast<uint32_t>(8 + gps.size()));
  AppendTag(out, "gps0");
  out.insert(out.end(), gps.begin(), gps.end());
  AppendBe32(out, static_cast<uint32_t>(20 + g.size()));
  AppendTag(out, "gsea");
  AppendBe32(out, static_cast<uint32_t>(12 + g.size()));
  AppendTag(out, "gsen");
  AppendBe32(out, 0);  // the reader skips these four bytes
  out.insert(out.end(), g.begin(), g.end());
  return out;
}

PatchResult AppendAviTelemetry(const std::string& path, const std::vector<uint8_t>& gps,
                               const std::vector<uint8_t>& g) {
  // Opened read-write because both the file's tail and the size field in its header are rewritten.
  File file(path, O_RDWR);
  if (!file.ok()) return Fail("cannot open " + path + ": " + ErrnoText());
  const std::optional<uint64_t> size = file.Size();
  uint8_t head[12];
  if (!size || !file.ReadAt(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "AVI ", 4) != 0) {
    return Fail(path + " is not an AVI file");
  }
  // The RIFF size field counts everything after the first 8 bytes, so a field of 10000 gives end
  // 10008, which must equal the file size.
  const uint64_t end = 8 + static_cast<uint64_t>(Le32(head + 4));
  // The chunks are written at end, so any bytes after the list would be overwritten; a second
  // "RIFF" there gets its own message.
  if (end < *size) {
    uint8_t next[4] = {};
    if (file.ReadAt(end, next, 4) && std::memcmp(next, "RIFF", 4) == 0) {
      return Fail(path + " has more than one RIFF list (an AVIX extension); the blocks would have to go "
                         "inside the first list, in the middle of the file");
    }
    return Fail(path + " has " + std::to_string(*size - end) + " bytes after its RIFF list");
  }
  if (end > *size) return Fail(path + " is shorter than its RIFF header says");
  // The appended chunks must start on a word boundary, so an odd end is refused.
  if (end % 2 != 0) return Fail(path + " has an odd RIFF size");

  // Walk the top list's chunks: they must tile it exactly, and idx1 must be there.
  bool has_index = false;
  // The walk starts at 12, after "RIFF", the size and "AVI ", and steps over each chunk's 8-byte
  // header, its data and one pad byte when the size is odd.
  for (uint64_t pos = 12; pos < end;) {
    uint8_t chunk[8];
    if (pos + 8 > end || !file.ReadAt(pos, chunk, 8)) {
      return Fail(path + ": chunk header at offset " + std::to_string(pos) + " runs past the RIFF list");
    }
    const uint32_t chunk_size = Le32(chunk + 4);
    if (std::memcmp(chunk, "idx1", 4) == 0) has_index = true;
    // Refusing existing blocks makes a second run on the same clip fail rather than add a second
    // pair.
    if (std::memcmp(chunk, "gpsa", 4) == 0 || std::memcmp(chunk, "gsea", 4) == 0) {
      return Fail(path + " already carries telemetry chunks");
    }
    pos += 8 + static_cast<uint64_t>(chunk_size) + (chunk_size & 1);
    if (pos > end) {
      return Fail(path + ": the chunk '" + std::string(reinterpret_cast<const char*>(chunk), 4) +
                  "' runs past the RIFF list");
    }
  }
  if (!has_index) return Fail(path + " has no idx1 chunk");

  const std::vector<uint8_t> chunks = AviTelemetryChunks(gps, g);
  const uint64_t new_size = end + chunks.size();
  // The size field is 32 bits and counts the list minus its first 8 bytes.
  if (new_size - 8 > std::numeric_limits<uint32_t>::max()) return Fail(path + " would outgrow a RIFF list");
  uint8_t riff_size[4];
  for (int i = 0; i < 4; ++i) riff_size[i] = static_cast<uint8_t>((new_size - 8) >> (8 * i));
  // The chunks go in before the size field changes, so a failed chunk write leaves the header as
  // it was.
  if (!file.WriteAt(end, chunks.data(), chunks.size()) || !file.WriteAt(4, riff_size, 4)) {
    return Fail("cannot write to " + path + ": " + ErrnoText());
  }
  const uint64_t gps_inner = end + 8;
  // "gsen" follows the gpsa header, the gps0 header, the GPS data with its pad and the gsea
  // header: with end 1000 and 5 GPS bytes, gps0 is at 1008 and gsen at 1000 + 8 + 8 + 5 + 1 + 8 =
  // 1030.
  const uint64_t g_inner = end + 8 + 8 + gps.size() + (gps.size() & 1) + 8;
  return CheckSearch(path, gps_inner, g_inner);
}

PatchResult AppendMovTelemetry(const std::string& path, const std::vector<uint8_t>& gps,
                               const std::vector<uint8_t>& g) {
  File file(path, O_RDWR);
  if (!file.ok()) return Fail("cannot open " + path + ": " + ErrnoText());
  const std::optional<uint64_t> size = file.Size();
  if (!size) return Fail("cannot read " + path + ": " + ErrnoText());

  // A MOV has no enclosing size to fix, so only the top-level atoms are walked and the new ones go
  // at the file's end.
  bool has_movie = false;
  for (uint64_t pos = 0; pos < *size;) {
    uint8_t atom[16];
    if (pos + 8 > *size || !file.ReadAt(pos, atom, 8)) {
      return Fail(path + ": atom header at offset " + std::to_string(pos) + " runs past the end");
    }
    uint64_t atom_size = Be32(atom);
    // Size 1 means a 64-bit size in the next eight bytes; size 0 means the atom runs to the end of
    // the file, so atoms written after it would count as part of it.
    if (atom_size == 1) {
      if (!file.ReadAt(pos + 8, atom + 8, 8)) return Fail(path + ": truncated 64-bit atom size");
      atom_size = static_cast<uint64_t>(Be32(atom + 8)) << 32 | Be32(atom + 12);
    } else if (atom_size == 0) {
      return Fail(path + ": its last atom runs to the end of the file, so nothing can follow it");
    }
    // A size under 8 cannot cover the atom's own header, and stepping by it would land inside that
    // header.
    if (atom_size < 8) return Fail(path + ": atom at offset " + std::to_string(pos) + " is too small");
    if (std::memcmp(atom + 4, "moov", 4) == 0) has_movie = true;
    if (std::memcmp(atom + 4, "gpsa", 4) == 0 || std::memcmp(atom + 4, "gsea", 4) == 0) {
      return Fail(path + " already carries telemetry atoms");
    }
    pos += atom_size;
    if (pos > *size) return Fail(path + ": the atom at the end runs past the file");
  }
  if (!has_movie) return Fail(path + " has no moov atom");

  const std::vector<uint8_t> atoms = MovTelemetryAtoms(gps, g);
  if (!file.WriteAt(*size, atoms.data(), atoms.size())) return Fail("cannot write to " + path + ": " + ErrnoText());
  const uint64_t gps_inner = *size + 12;
  // With a 2000-byte file and 7 GPS bytes, gps0 is at 2000 + 12 = 2012, the gsea atom starts at
  // 2000 + 16 + 7 = 2023 and gsen lies 12 bytes into it, at 2035.
  const uint64_t g_inner = *size + 16 + gps.size() + 12;
  return CheckSearch(path, gps_inner, g_inner);
}

std::optional<uint64_t> FindInFile(const std::string& path, const std::string& needle, uint64_t from) {
  File file(path, O_RDONLY);
  if (!file.ok() || needle.empty()) return std::nullopt;
  // Reads go in 1 MiB blocks; the buffer has room for a block plus the bytes carried over from the
  // previous one.
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> buffer(kBlock + needle.size());
  size_t kept = 0;          // bytes carried over from the previous block
  uint64_t base = from;     // file offset of buffer[0]
  for (;;) {
    // Each read lands after the carried bytes, at file offset base + kept, so the buffer always
    // holds an unbroken run of the file starting at base.
    const ssize_t got = ::pread(file.fd(), buffer.data() + kept, kBlock, static_cast<off_t>(base + kept));
    if (got < 0 && errno == EINTR) continue;
    // At the end of the file, or on a read error, with no match found, the result is nullopt.
    if (got <= 0) return std::nullopt;
    const size_t filled = kept + static_cast<size_t>(got);
    const std::string_view view(buffer.data(), filled);
    const size_t hit = view.find(needle);
    if (hit != std::string_view::npos) return base + hit;
    // Keep the tail that could start a match spanning the next block.
    kept = std::min(filled, needle.size() - 1);
    // With needle "gps0" the last three bytes are kept: "gp" at the end of one block and "s0" at
    // the start of the next still match, and three bytes cannot hold a whole match, so none is
    // found twice.
    std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
    base += filled - kept;
  }
}

std::optional<uint64_t> FindBlockTag(const std::string& path, const std::string& outer, const std::string& inner) {
  // The inner search starts at the first outer tag, so a stray outer tag in the video bytes makes
  // this return an inner tag other than the block's, which CheckSearch reports.
  const std::optional<uint64_t> at = FindInFile(path, outer);
  if (!at) return std::nullopt;
  return FindInFile(path, inner, *at);
}

}  // namespace brivan::cardmaker
