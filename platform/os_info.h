// What the program asks of the operating system about itself: its version
// text, the executable's path and version, and ending its own process.
#pragma once

#include <cstdint>
#include <string>

namespace brivan::platform {

// "major.minor" of the running system, without leading zeros ("6.1").
std::string GetOSVersionText();
// The same from a kernel release string such as "6.1.0-18-amd64"; "0.0" when
// it holds no version.
std::string OSVersionTextFromRelease(const std::string& release);

// Full path of the running executable (links resolved); empty when unknown.
std::string ExecutablePath();

// The executable's file version, "1.0.0.22" for this build.
std::string FileVersionText();

uint32_t CurrentProcessId();

// Who runs the program: the user's login name (the number when it has none)
// and, under sudo, the user who called it ("alice (sudo from bob)").
std::string UserName();
// This machine's host name; empty when unknown.
std::string HostName();

// Ends this process at once with the exit code, skipping every later shutdown
// step (open files are closed by the system; standard streams are flushed).
[[noreturn]] void EndOwnProcess(int exitCode);

}  // namespace brivan::platform
