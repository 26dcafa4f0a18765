// The helper process kept running beside the program: it answers up to a
// marker line, and it takes none of the program's other descriptors with it,
// so a pipe another thread opened at the same moment still reaches its end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/child_process.h"

namespace brivan::platform {
namespace {

TEST(ChildProcess, AnswersUpToTheMarkerLine) {
  std::string error;
  const auto child = ChildProcess::Start({"cat"}, &error);
  ASSERT_TRUE(child) << error;
  ASSERT_TRUE(child->Write("first\nsecond\n{ready}\nafter\n", 2000));
  std::string text;
  ASSERT_EQ(child->ReadUntilLine("{ready}", 2000, 1 << 20, &text), ChildProcess::ReadEnd::kMarker);
  EXPECT_EQ(text, "first\nsecond\n");
  EXPECT_EQ(child->ReadUntilLine("{never}", 200, 1 << 20, &text), ChildProcess::ReadEnd::kTimeout);
  child->Finish(2000);
  EXPECT_FALSE(child->Running());
}

// A pipe made without close-on-exec (as D-Bus makes the one it reads its
// launcher's address from) while the helper starts: once the program closes
// its own write end, the read end sees the end, though the helper still runs.
TEST(ChildProcess, TakesNoOtherDescriptorWithIt) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string error;
  const auto child = ChildProcess::Start({"cat"}, &error);
  ASSERT_TRUE(child) << error;
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the helper holds the pipe's write end";
  char c;
  EXPECT_EQ(::read(fds[0], &c, 1), 0);
  ::close(fds[0]);
  EXPECT_TRUE(child->Running());
}

}  // namespace
}  // namespace brivan::platform
