// Subcommand dispatch, --help and --version of brivan-cli.
#include "commands.h"

#include <ostream>

#include "cardmaker/card_maker.h"
#include "probe_command.h"
#include "scan_command.h"
#include "telemetry_command.h"
#include "trips_command.h"

namespace brivan::cli {

namespace {

void PrintUsage(std::ostream& out) {
  out << "Usage: brivan-cli COMMAND [OPTIONS] [ARGS...]\n"
         "       brivan-cli --help | --version\n\n"
         "Commands:\n";
  for (const Command& c : Commands()) {
    out << "  " << c.name;
    for (size_t i = std::char_traits<char>::length(c.name); i < 12; ++i) out << ' ';
    out << c.summary << "\n";
  }
  out << "\nRun 'brivan-cli COMMAND --help' for the options of one command.\n";
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"make-card", "write a sample memory card with telemetry-carrying clips", &cardmaker::MakeCardCommand},
      {"probe", "print a clip's streams and how many pictures it holds", &ProbeCommand},
      {"scan", "print the clip list of a card, folder or file as the window lists it", &ScanCommand},
      {"telemetry", "print the GPS fixes and G samples of clips (json, csv, gpx, kml)", &TelemetryCommand},
      {"trips", "group the clips of a source into trips with distance and top speed", &TripsCommand},
  };
  return commands;
}

int RunCli(const Args& argv, std::ostream& out, std::ostream& err) {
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
  for (const Command& c : Commands()) {
    if (word == c.name) return c.run(Args(argv.begin() + 1, argv.end()), out, err);
  }
  err << "brivan-cli: unknown command '" << word << "'\n";
  PrintUsage(err);
  return 2;
}

}  // namespace brivan::cli
