// brivan-cli repair: the ffmpeg tool copies every stream of a cut AVI (front,
// sound, rear) into a new file, which gets a fresh index and header counts.
// The original is only read. The copy is written under a temporary name in
// OUT's folder and takes OUT's name only when it has been checked.
#include "cli/repair_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>

#include "cardmaker/containers.h"
#include "cardmaker/process.h"
#include "catalogue/clip_triage.h"
#include "i18n/text_tables.h"
#include "media/ff_decoder.h"
#include "telemetry/byte_source.h"
#include "telemetry/readers.h"
#include "telemetry/tag_search.h"

namespace brivan::cli {

namespace {

namespace fs = std::filesystem;

void Usage(std::ostream& os) {
  os << "Usage: brivan-cli repair [--progress] CLIP OUT\n"
        "Writes a copy of a cut AVI clip with a rebuilt index, keeping every stream\n"
        "(front, sound, rear). CLIP is never changed; OUT must not exist.\n"
        "--progress prints lines \"repair: NN%\" to stderr while the copy is written.\n"
        "Exit status: 0 repaired, 1 failed (nothing written), 2 bad arguments, missing\n"
        "or unreadable CLIP (the system's reason is said) or existing OUT, 3 nothing\n"
        "this program can repair.\n";
}

std::string Seconds(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
  return text;
}

// The last lines of the ffmpeg tool's error output, for the reason.
std::string Tail(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  const size_t cut = t.size() > 400 ? t.rfind('\n', t.size() - 400) : std::string::npos;
  return cut == std::string::npos ? t : t.substr(cut + 1);
}

// The payload of the block whose inner tag stands at `tag` (tag, LE32 size,
// payload), or nothing when the file does not hold all of it.
std::optional<std::vector<uint8_t>> BlockPayload(telemetry::ByteSource& file, int64_t tag) {
  if (tag < 0) return std::vector<uint8_t>{};
  uint8_t size[4];
  if (file.ReadAt(tag + 4, size, 4) != 4) return std::nullopt;
  const int64_t bytes = size[0] | size[1] << 8 | size[2] << 16 | int64_t{size[3]} << 24;
  if (bytes > file.Size() - tag - 8) return std::nullopt;
  std::vector<uint8_t> payload(static_cast<size_t>(bytes));
  if (file.ReadAt(tag + 8, payload.data(), payload.size()) != payload.size()) return std::nullopt;
  return payload;
}

// The reason sentences in English, for the command line.
std::string Reason(const catalogue::ClipTriage& t) {
  return catalogue::TriageReasonText(t, i18n::BuildTable(QStringLiteral("ENG"))).toStdString();
}

}  // namespace

int RepairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    Usage(out);
    return 0;
  }
  // "--" ends the options, so a clip named "-x.avi" can be given.
  std::vector<std::string> paths = args;
  bool progressLines = false;
  while (!paths.empty() && paths[0] == "--progress") {
    progressLines = true;
    paths.erase(paths.begin());
  }
  if (!paths.empty() && paths[0] == "--") paths.erase(paths.begin());
  if (paths.size() != 2 || paths[0].empty() || paths[1].empty()) {
    Usage(err);
    return 2;
  }
  std::error_code ec;
  const fs::path clip = fs::absolute(paths[0], ec);
  const fs::path target = fs::absolute(paths[1], ec);
  // The system's own reason for a clip that cannot be read (no such file,
  // permission denied): such a clip may be whole, and is no case for repair.
  if (const int e = catalogue::OpenError(clip.string()); e != 0) {
    err << "brivan-cli repair: " << paths[0] << ": " << std::strerror(e) << "\n";
    return 2;
  }
  if (!fs::is_regular_file(clip, ec)) {
    err << "brivan-cli repair: " << paths[0] << ": not a file\n";
    return 2;
  }
  if (fs::exists(fs::symlink_status(target, ec))) {
    err << "brivan-cli repair: " << paths[1] << ": already exists; choose a new name\n";
    return 2;
  }
  if (!fs::is_directory(target.parent_path(), ec)) {
    err << "brivan-cli repair: " << paths[1] << ": its folder does not exist\n";
    return 2;
  }

  const catalogue::ClipTriage triage = catalogue::TriageClip(clip.string());
  if (!triage.repairable) {
    err << "brivan-cli repair: " << paths[0] << ": nothing this program can repair (" << TriageStateName(triage.state)
        << ")";
    if (triage.state == catalogue::TriageState::kOk)
      err << ": its index, its length and its GPS and G-sensor data are all there.\n";
    else if (triage.state == catalogue::TriageState::kCut &&
             telemetry::ClipKindOf(clip.string()) != telemetry::ClipKind::kAvi)
      err << ": only AVI clips are repaired. " << Reason(triage) << "\n";
    else
      err << ". " << Reason(triage) << "\n";
    return 3;
  }

  // A hidden name beside OUT, so the final rename stays on one file system.
  std::string tempName = ".";
  tempName += target.filename().string();
  tempName += ".repair-";
  tempName += std::to_string(::getpid());
  const fs::path temp = target.parent_path() / tempName;
  fs::remove(temp, ec);
  // An argument list, no shell; the "file:" prefix keeps ffmpeg from reading
  // a name as a protocol or an option, whatever characters it holds.
  std::future<cardmaker::ProcessResult> copying = std::async(std::launch::async, [&] {
    return cardmaker::RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-n", "-i",
                                  "file:" + clip.string(), "-map", "0", "-c", "copy", "-f", "avi",
                                  "file:" + temp.string()});
  });
  // A stream copy writes about as many bytes as the clip holds: the copy's
  // size against the clip's is the progress, kept below 100 until it is checked.
  const int64_t clipBytes = std::max<std::uintmax_t>(fs::file_size(clip, ec), 1);
  int shown = -1;
  while (copying.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (!progressLines) continue;
    const std::uintmax_t written = fs::file_size(temp, ec);
    const int percent = ec ? 0 : static_cast<int>(std::min<int64_t>(static_cast<int64_t>(written) * 95 / clipBytes, 95));
    if (percent > shown) {
      shown = percent;
      err << "repair: " << percent << "%" << std::endl;
    }
  }
  const cardmaker::ProcessResult run = copying.get();
  auto fail = [&](const std::string& why) {
    fs::remove(temp, ec);
    err << "brivan-cli repair: " << paths[0] << ": the copy failed: " << why << "\n";
    return 1;
  };
  if (!run.Succeeded()) {
    const std::string detail = Tail(run.err);
    return fail(run.started ? "ffmpeg " + run.Describe() + (detail.empty() ? "" : ": " + detail)
                            : "the ffmpeg tool cannot be run (" + run.Describe() + ")");
  }

  // The stream copy leaves the camera's GPS and G-sensor blocks behind; a clip
  // whose header alone was damaged still has them: they go into the copy as
  // the camera writes them, after its index.
  if (triage.telemetryBlocks) {
    std::string error;
    const auto source = telemetry::FileSource::Open(clip.string(), &error);
    if (!source) return fail("cannot read the clip's GPS and G-sensor blocks: " + error);
    const telemetry::TelemetryTags tags = telemetry::FindTelemetryTags(*source);
    const auto gps = BlockPayload(*source, tags.gps);
    const auto g = BlockPayload(*source, tags.g);
    if (!gps || !g) return fail("the clip's GPS or G-sensor block runs past its end");
    const cardmaker::PatchResult patched = cardmaker::AppendAviTelemetry(temp.string(), *gps, *g);
    if (!patched.ok) return fail("cannot add the GPS and G-sensor blocks to the copy: " + patched.error);
  }

  // The copy must hold the streams and the pictures the clip holds.
  media::TFFDecoder source, copy;
  if (!copy.LoadFile(temp.string())) return fail("the copy cannot be opened: " + copy.LastError());
  const bool sourceProbed = source.LoadFile(clip.string());
  if (sourceProbed && copy.Streams().size() < source.Streams().size())
    return fail("the copy holds " + std::to_string(copy.Streams().size()) + " streams of " +
                std::to_string(source.Streams().size()));
  const catalogue::AviLayout layout = catalogue::ReadAviLayout(temp.string());
  if (!layout.hasIndex || layout.headerLengthZero || layout.frontFrames == 0)
    return fail("the copy has no usable index");

  // Publish under OUT without ever replacing a file that appeared meanwhile.
  if (::link(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    if (e == EEXIST) {
      fs::remove(temp, ec);
      err << "brivan-cli repair: " << paths[1] << ": already exists; choose a new name\n";
      return 2;
    }
    return fail(std::string("cannot name the copy: ") + std::strerror(e));
  }
  fs::remove(temp, ec);

  if (progressLines) err << "repair: 100%" << std::endl;
  out << "Repaired: " << target.string() << "\n"
      << "  " << copy.Streams().size() << " streams, " << layout.frontFrames << " front pictures, "
      << Seconds(layout.FrontLengthUs()) << "\n";
  if (triage.telemetryBlocks)
    out << "The clip's GPS and G-sensor data is kept in the copy.\n";
  else
    out << "The GPS and G-sensor data of this cut clip is gone: the camera writes it last, and it cannot be "
           "recovered. The copy has none.\n";
  return 0;
}

}  // namespace brivan::cli
