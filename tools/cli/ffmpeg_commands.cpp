// The commands that need the FFmpeg libraries, as brivan-cli-ffmpeg runs them.
#include "catalogue/clip_triage.h"
#include "catalogue/pair_check.h"
#include "cli/commands.h"
#include "cli/evidence_command.h"
#include "cli/probe_command.h"
#include "cli/repair_command.h"
#include "cli/scan_command.h"

namespace brivan::cli {

namespace {

// Runs the shared scan with two hooks: each clip's path is triaged and reported by the name of its
// triage state, and rear notes are worded by catalogue::RearNoteTextId.
int ScanCheckCommand(const Args& args, std::ostream& out, std::ostream& err) {
  return ScanCommandWith(
      args, out, err,
      [](const std::string& path) { return catalogue::TriageStateName(catalogue::TriageClip(path).state); },
      &catalogue::RearNoteTextId);
}

}  // namespace

const std::vector<Command>& FfmpegCommands() {
  // Built once, on the first call, and returned by reference, so every caller sees the same four
  // commands that brivan-cli-ffmpeg's main hands to RunCli.
  static const std::vector<Command> commands = {
      {"evidence", "", &EvidenceCommand},
      {"probe", "", &ProbeCommand},
      {"repair", "", &RepairCommand},
      {"scan", "", &ScanCheckCommand},
  };
  return commands;
}

}  // namespace brivan::cli
