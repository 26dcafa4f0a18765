// The program entry: refuse when not started by the launcher, run one instance
// per user, refuse a renamed executable, then the two windows and the loop.
#include "app/program_entry.h"

#include <QApplication>

#include "app/frmMain.h"
#include "display/frmMap.h"
#include "platform/os_info.h"
#include "platform/single_instance.h"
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

int RunProgram(int argc, char** argv) {
  platform::SingleInstanceLock lock(kInstanceLockName);
  switch (CheckEntry(JoinCommandLine(argc, argv), lock, platform::ExecutablePath())) {
    case EntryVerdict::kRefused: {
      QApplication app(argc, argv);
      ShowEntryRefusal();
      return 0;
    }
    case EntryVerdict::kLockBusy:
      return 0;
    case EntryVerdict::kWrongName:
      // The lock is left to the system, which drops it with the process.
      platform::EndOwnProcess(0);
    case EntryVerdict::kRun:
      break;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Brivan");
  QApplication::setApplicationDisplayName("Brivan");
  auto* frmMain = new TfrmMain();
  auto* frmMap = new display::TfrmMap();
  frmMain->frmMap = frmMap;
  frmMap->textOf = [frmMain](int id) { return frmMain->TextIfApplied(id); };
  // The first argument that is not the launcher's is a clip or card to open.
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (!arg.contains(QLatin1String(kLauncherArgument))) {
      frmMain->gstrStartSource = arg;
      break;
    }
  }
  frmMain->show();
  int code = app.exec();
  delete frmMap;
  delete frmMain;
  lock.Release();
  return code;
}

}  // namespace brivan::app
