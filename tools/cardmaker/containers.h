// Puts the camera's GPS and G blocks into a clip that ffmpeg has finished:
// two RIFF chunks at the end of an AVI's top list, or two top-level atoms at
// the end of a MOV. Also the byte-wise search the player uses to find them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivan::cardmaker {

// The two AVI chunks, each with its 8-byte header and word padding:
//   "gpsa" LE32(8 + gps.size()) "gps0" LE32(gps.size()) gps
//   "gsea" LE32(8 + g.size())   "gsen" LE32(g.size())   g  [0 if odd]
std::vector<uint8_t> AviTelemetryChunks(const std::vector<uint8_t>& gps, const std::vector<uint8_t>& g);

// The two MOV atoms:
//   BE32 size "gpsa" { BE32(8 + gps.size()) "gps0" gps }
//   BE32 size "gsea" { BE32(12 + g.size()) "gsen" 00 00 00 00 g }
std::vector<uint8_t> MovTelemetryAtoms(const std::vector<uint8_t>& gps, const std::vector<uint8_t>& g);

struct PatchResult {
  bool ok = false;
  // The blocks were written, but a byte search from the file's start would
  // stop at an accidental tag in the compressed video first. Encoding the
  // clip again with other settings moves the video bytes.
  bool misleading_tag = false;
  std::string error;  // what went wrong, when !ok
};

// Appends the chunks inside the file's top "RIFF....AVI " list and fixes its
// size. Refuses a file whose first RIFF list does not end the file (an AVI
// grown past 1 GB with "AVIX" lists), whose chunks do not walk cleanly, or
// that already carries the blocks. Then checks that the player's search finds
// the new blocks.
PatchResult AppendAviTelemetry(const std::string& path, const std::vector<uint8_t>& gps,
                               const std::vector<uint8_t>& g);

// Appends the atoms after the file's last top-level atom, with the same checks.
PatchResult AppendMovTelemetry(const std::string& path, const std::vector<uint8_t>& gps,
                               const std::vector<uint8_t>& g);

// The offset of the first `needle` at or after `from` in the file, as a plain
// byte search from the file's start finds it.
std::optional<uint64_t> FindInFile(const std::string& path, const std::string& needle, uint64_t from = 0);

// Where the player will take a block's inner tag to be: the first `inner` at
// or after the first `outer` ("gpsa"/"gps0", "gsea"/"gsen").
std::optional<uint64_t> FindBlockTag(const std::string& path, const std::string& outer, const std::string& inner);

}  // namespace brivan::cardmaker
