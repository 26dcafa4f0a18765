// The program entry's checks, before any window exists: the launcher argument,
// the per-user single-instance lock and the executable's own name.
#pragma once

#include <QString>
#include <string>

namespace brivan::platform {
class SingleInstanceLock;
}

namespace brivan::app {

enum class EntryVerdict {
  kRefused,    // "/OPTION=" missing: show the refusal and end
  kLockBusy,   // another instance holds the lock: end silently; or the lock
               // could not be made (LastError() says why): say so and fail
  kWrongName,  // the executable was renamed: end silently at once
  kRun,        // go on: the lock is held
};

inline constexpr const char* kLauncherArgument = "/OPTION=";
inline constexpr const char* kRefusalMessage = "Please run Stelkin.exe !";
inline constexpr const char* kInstanceLockName = "BRIVANEXE";
inline constexpr int kInstanceLockWaitMs = 200;
inline constexpr int kHandOverWaitMs = 10000;  // a running window still being built answers late
inline constexpr int kLockFailedExitCode = 1;

// The whole command line as one text: the program's path and every argument,
// separated by spaces.
std::string JoinCommandLine(int argc, const char* const* argv);

// The executable's file name, upper-cased, must be "BRIVAN" ("BRIVAN.EXE" on
// Windows builds).
bool ExecutableNameAccepted(const std::string& exePath);

// The checks in their order: the argument first (so the refusal shows even
// when another instance runs), then the lock, then the name.
EntryVerdict CheckEntry(const std::string& commandLine, platform::SingleInstanceLock& lock,
                        const std::string& exePath);

// The clip or folder to open: the first argument that is not the
// launcher's, made absolute against the current folder; empty when none.
std::string StartSource(int argc, const char* const* argv);

// What the command line asks before anything else: --help (or -h) and
// --version print and end, as a command-line program does; anything else runs.
enum class CommandLineRequest { kRun, kHelp, kVersion };
CommandLineRequest CommandLineRequestOf(int argc, const char* const* argv);
// The text --help prints.
std::string UsageText();

// Shows the refusal in the standard message box.
void ShowEntryRefusal();

// The words for a lock that could not be made ("Brivan cannot start: <why>")
// in a language ("ENG", "JAP", "KOR"), and the box that shows them in the
// desktop's language; it needs an application object but no window.
QString LockFailureText(const std::string& error, const QString& languageCode);
void ShowLockFailure(const std::string& error);

// The whole program: checks, windows, message loop, lock released at the end.
int RunProgram(int argc, char** argv);

}  // namespace brivan::app
