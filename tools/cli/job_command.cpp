// brivan-cli job: its arguments and its help; the keeper itself is export's.
#include "cli/job_command.h"

#include <QString>
#include <QStringList>
#include <ostream>

#include "export/job_keeper.h"

namespace brivan::cli {

int JobCommand(const Args& args, std::ostream& out, std::ostream& err) {
  // Help is recognised only as the first argument; a later --help or -h is left to the keeper's
  // parser.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << "Usage: brivan-cli job --kind file|stills|evidence --target PATH [--write TEMP] [--report FILE]\n"
           "                      [--parent PID] -- PROGRAM [ARGS...]\n"
           "Runs PROGRAM for the window and passes its output through. It ends with the\n"
           "window unless told to keep the job (SIGUSR1): then it finishes the job alone,\n"
           "puts TEMP in place as PATH (or removes it when the job failed) and writes what\n"
           "came of it to FILE, which the window shows at its next start.\n"
           "Exit status: the program's; 127 when it could not be started; 2 bad arguments.\n";
    return 0;
  }
  QStringList list;
  // The keeper's parser takes a QStringList, so each argument is read in the local 8-bit encoding.
  for (const std::string& a : args) list << QString::fromLocal8Bit(a.c_str());
  exporting::TKeeperJob job;
  QString error;
  // A parse failure prints its reason and exits 2 before anything is started, as the help
  // promises.
  if (!exporting::ParseKeeperArguments(list, &job, &error)) {
    err << "brivan-cli job: " << error.toStdString() << "\n";
    return 2;
  }
  // The command's exit status is whatever RunKeeper returns, which the help gives as the program's
  // own or 127.
  return exporting::RunKeeper(job);
}

}  // namespace brivan::cli
