// Subcommand dispatch, --help and --version of brivan-cli.
#include "cli/commands.h"

#include <algorithm>
#include <ostream>

#include "cardmaker/card_maker.h"
#include "cli/job_command.h"
#include "cli/scan_command.h"
#include "cli/telemetry_command.h"
#include "cli/events_command.h"
#include "cli/trips_command.h"
#include "cli/verify_command.h"

namespace brivan::cli {

namespace {

// Names are padded to 12 columns: "make-card", of 9 characters, gets 3 spaces. A name of 12
// characters or more gets none.
void PrintUsage(std::ostream& out) {
  out << "Usage: brivan-cli COMMAND [OPTIONS] [ARGS...]\n"
         "  or:  brivan-cli --help | --version\n\n"
         "Commands:\n";
  for (const Command& c : Commands()) {
    out << "  " << c.name;
    for (size_t i = std::char_traits<char>::length(c.name); i < 12; ++i) out << ' ';
    out << c.summary << "\n";
  }
  out << "\nRun 'brivan-cli COMMAND --help' for the options of one command.\n";
}

}  // namespace

// Built once on its first call; the order here is the order --help prints.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"events", "print the knocks, hard brakes and speeding stretches of the clips of a source (tsv, json)",
       &EventsCommand},
      {"evidence", "write a self-checking evidence package of a clip: copies, side-by-side video, report", nullptr},
      {"job", "run one export, still or evidence job for the window, so it can finish after the window closes",
       &JobCommand},
      {"keygen", "make an Ed25519 key pair that signs evidence packages (evidence --sign)", &KeygenCommand},
      {"make-card", "write a sample memory card with telemetry-carrying clips", &cardmaker::MakeCardCommand},
      {"probe", "print a clip's streams and how many pictures it holds", nullptr},
      {"repair", "write a copy of a cut AVI clip with a rebuilt index, every stream kept", nullptr},
      {"scan", "print the clip list of a card, folder or file as the window lists it", &ScanCommand},
      {"telemetry", "print the GPS fixes and G samples of clips (json, csv, gpx, kml)", &TelemetryCommand},
      {"trips", "group the clips of a source into trips with distance and top speed", &TripsCommand},
      {"verify", "check an evidence package: hashes, added or removed files, signature, time stamp", &VerifyCommand},
  };
  return commands;
}

// scan needs FFmpeg only with --check anywhere after the word. Any other listed command needs it
// exactly when it has no run function here, and an unknown word gives false so RunCli can report
// it.
bool NeedsFfmpeg(const Args& argv) {
  if (argv.empty()) return false;
  if (argv[0] == "scan") return std::find(argv.begin() + 1, argv.end(), "--check") != argv.end();
  for (const Command& c : Commands())
    if (argv[0] == c.name) return c.run == nullptr;
  return false;
}

// No arguments print usage to err with exit 2; the help forms print usage to out with exit 0.
int RunCli(const Args& argv, std::ostream& out, std::ostream& err, const std::vector<Command>& own) {
  if (argv.empty()) {
    PrintUsage(err);
    return 2;
  }
  const std::string& word = argv[0];
  if (word == "--help" || word == "-h" || word == "help") {
    PrintUsage(out);
    return 0;
  }
  if (word == "--version") {
    out << "brivan-cli " << BRIVAN_VERSION_TEXT << "\n";
    return 0;
  }
  // Commands get their arguments without the subcommand word.
  const Args args(argv.begin() + 1, argv.end());
  // `own` is searched first, so the helper's entries stand in for the entries that have no run
  // function in Commands().
  for (const Command& c : own) {
    if (word == c.name) return c.run(args, out, err);
  }
  for (const Command& c : Commands()) {
    if (word != c.name) continue;
    if (c.run) return c.run(args, out, err);
    // A helper-only command reached here exits 1, naming the helper.
    err << "brivan-cli: '" << word << "' needs " << kFfmpegHelperName << "\n";
    return 1;
  }
  err << "brivan-cli: unknown command '" << word << "'\n";
  PrintUsage(err);
  return 2;
}

}  // namespace brivan::cli
