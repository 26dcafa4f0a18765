// Stelkin, the launcher: starts Brivan from its own folder with the argument
// the program expects, handing on any further arguments (a clip or a card).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "Stelkin: cannot find its own folder: %s\n", std::strerror(errno));
    return 1;
  }
  std::string folder(self, static_cast<size_t>(n));
  folder.resize(folder.find_last_of('/') + 1);
  std::string program = folder + "Brivan";

  std::vector<std::string> args = {program, "/OPTION="};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  ::execv(program.c_str(), cargs.data());
  std::fprintf(stderr, "Stelkin: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
