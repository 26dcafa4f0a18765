// The program entry: refuse when not started by the launcher, run one instance
// per user, refuse a renamed executable, then the two windows and the loop.
#include "app/program_entry.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "app/frmMain.h"
#include "app/quiet_output.h"
#include "display/frmMap.h"
#include "display/map_graphics.h"
#include "i18n/text_ids.h"
#include "i18n/text_tables.h"
#include "platform/hand_over.h"
#include "platform/os_info.h"
#include "platform/single_instance.h"
#include "platform/user_places.h"
#include "widgets/image_box.h"

namespace brivan::app {

std::string JoinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += argv[i];
  }
  return line;
}

bool ExecutableNameAccepted(const std::string& exePath) {
  std::string name = exePath.substr(exePath.find_last_of('/') + 1);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
#ifdef _WIN32
  return name == "BRIVAN.EXE";
#else
  return name == "BRIVAN";
#endif
}

EntryVerdict CheckEntry(const std::string& commandLine, platform::SingleInstanceLock& lock,
                        const std::string& exePath) {
  if (commandLine.find(kLauncherArgument) == std::string::npos) return EntryVerdict::kRefused;
  if (!lock.Acquire(kInstanceLockWaitMs)) return EntryVerdict::kLockBusy;
  if (!ExecutableNameAccepted(exePath)) return EntryVerdict::kWrongName;
  return EntryVerdict::kRun;
}

void ShowEntryRefusal() { widgets::ShowMessage(QString::fromLatin1(kRefusalMessage)); }

QString LockFailureText(const std::string& error, const QString& languageCode) {
  return i18n::ValueOf(i18n::BuildTable(languageCode), i18n::kTextCannotStart).arg(QString::fromStdString(error));
}

void ShowLockFailure(const std::string& error) {
  // The settings are read by the window, which never comes: the desktop's
  // language speaks.
  widgets::ShowMessage(LockFailureText(error, QString::fromStdString(platform::FirstStartLanguage())));
}

std::string StartSource(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.find(kLauncherArgument) == std::string::npos && !arg.empty())
      return QFileInfo(QFile::decodeName(argv[i])).absoluteFilePath().toStdString();
  }
  return {};
}

CommandLineRequest CommandLineRequestOf(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return CommandLineRequest::kHelp;
    if (arg == "--version") return CommandLineRequest::kVersion;
  }
  return CommandLineRequest::kRun;
}

std::string UsageText() {
  return "Usage: brivan [CLIP | FOLDER]\n"
         "Plays the clips of a two-channel dash camera's memory card: the front and rear\n"
         "pictures side by side with the GPS speed, the time, the G-sensor graph and the\n"
         "track on a map.\n"
         "\n"
         "  CLIP       a clip file (AVI, MOV) to open\n"
         "  FOLDER     a card or folder whose clips are listed\n"
         "  --help     show this text and end\n"
         "  --version  show the version and end\n"
         "\n"
         "While Brivan runs, a second start with a clip or folder opens it in the\n"
         "running window. The command-line tools are in brivan-cli (brivan-cli --help).\n";
}

int RunProgram(int argc, char** argv) {
  // Asked of any program on the command line: answered without a window, a
  // lock or the launcher's argument.
  switch (CommandLineRequestOf(argc, argv)) {
    case CommandLineRequest::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLineRequest::kVersion:
      std::printf("Brivan %s\n", platform::FileVersionText().c_str());
      return 0;
    case CommandLineRequest::kRun: break;
  }
  // Before the first library speaks: our own notes only, unless BRIVAN_DEBUG=1.
  QuietLibraryOutput();
  display::ChooseSoftwareGraphics();
  platform::SingleInstanceLock lock(kInstanceLockName);
  const std::string source = StartSource(argc, argv);
  switch (CheckEntry(JoinCommandLine(argc, argv), lock, platform::ExecutablePath())) {
    case EntryVerdict::kRefused: {
      QApplication app(argc, argv);
      ShowEntryRefusal();
      return 0;
    }
    case EntryVerdict::kLockBusy:
      if (!lock.LastError().empty()) {
        // A lock that could not be made at all: a start from the desktop's
        // menu has no terminal, so the user is told in a box too, and the
        // start ends as failed.
        std::fprintf(stderr, "Brivan: %s\n", lock.LastError().c_str());
        QApplication app(argc, argv);
        QApplication::setApplicationDisplayName("Brivan");
        ShowLockFailure(lock.LastError());
        return kLockFailedExitCode;
      }
      // Another instance holds it: the running instance opens the clip or
      // folder and comes to the front; without one this start ends silently.
      if (!source.empty() && !platform::SendToRunningInstance(kInstanceLockName, source, kHandOverWaitMs))
        std::fprintf(stderr, "Brivan: the running window did not take %s\n", source.c_str());
      return 0;
    case EntryVerdict::kWrongName:
      // The lock is left to the system, which drops it with the process.
      platform::EndOwnProcess(0);
    case EntryVerdict::kRun:
      break;
  }

  // Later starts of this session hand their clip or folder over through this
  // socket. It listens at once, so a start made while this window is still
  // being built waits in its queue instead of finding nobody.
  platform::HandOverServer handOver(kInstanceLockName);
  const bool listening = handOver.Listen();
  if (!listening)
    std::fprintf(stderr, "Brivan: later starts cannot hand over a clip: %s\n", handOver.LastError().c_str());

  QApplication app(argc, argv);
  QApplication::setApplicationName("Brivan");
  QApplication::setApplicationDisplayName("Brivan");
  auto* frmMain = new TfrmMain();
  auto* frmMap = new display::TfrmMap();
  frmMain->frmMap = frmMap;
  frmMap->textOf = [frmMain](int id) { return frmMain->TextIfApplied(id); };
  frmMap->SettingsFile = frmMain->SettingsPath();
  frmMain->gstrStartSource = QFile::decodeName(source.c_str());

  std::unique_ptr<QSocketNotifier> handOverNotifier;
  if (listening) {
    handOverNotifier = std::make_unique<QSocketNotifier>(handOver.Fd(), QSocketNotifier::Read);
    QObject::connect(handOverNotifier.get(), &QSocketNotifier::activated, frmMain, [&handOver, frmMain] {
      std::string handed;
      if (handOver.AcceptOne(handed)) frmMain->prTakeHandedOverSource(QFile::decodeName(handed.c_str()));
    });
  }

  frmMain->show();
  int code = app.exec();
  handOverNotifier.reset();
  delete frmMap;
  delete frmMain;
  lock.Release();
  return code;
}

}  // namespace brivan::app
