// Reading a background job's output as the window does: whole lines only, a
// percent that only rises, and nothing counted after the keeper's word.
#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "export/job_keeper.h"
#include "export/job_progress.h"

using brivan::exporting::TJobProgress;

namespace {

struct Case {
  const char* what;
  std::vector<QByteArray> reads;  // the output, as the pipe hands it over
  std::vector<int> shown;         // what each read answers
  int percent;                    // the highest read at the end
  bool kept;
};

}  // namespace

TEST(JobProgress, ReadsWholeLinesRisingPercentsAndTheKeepersWord) {
  const QByteArray kept = QByteArray("\n") + brivan::exporting::kKeeperTookOverLine + "\n";
  const Case cases[] = {
      {"one line a read", {"drive: 5%\n", "drive: 40%\n"}, {5, 40}, 40, false},
      {"a read cut in the middle of a line", {"drive: 1", "0%\ndri", "ve: 12%\n"}, {-1, 10, 12}, 12, false},
      {"several lines in one read: the last counts", {"drive: 3%\ndrive: 7%\ndrive: 9%\n"}, {9}, 9, false},
      {"a figure that falls back is not shown", {"drive: 50%\n", "drive: 20%\n", "drive: 50%\n"}, {50, -1, -1}, 50,
       false},
      {"another tool's percent and other words", {"evidence: 80%\nffmpeg says drive 3\n"}, {-1}, -1, false},
      {"the keeper's word ends it", {"drive: 30%\n", kept, "drive: 90%\n"}, {30, -1, -1}, 30, true},
      {"the keeper's word after half a line", {"drive: 4", kept + "drive: 60%\n"}, {-1, -1}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TJobProgress progress(QStringLiteral("drive"));
    std::vector<int> shown;
    for (const QByteArray& r : c.reads) shown.push_back(progress.Take(r));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(progress.Percent(), c.percent);
    EXPECT_EQ(progress.Kept(), c.kept);
  }
}

TEST(JobProgress, ANewJobStartsFromNothing) {
  TJobProgress progress(QStringLiteral("evidence"));
  progress.Take("evidence: 70%\nevidence: 7");
  progress.Take(QByteArray("\n") + brivan::exporting::kKeeperTookOverLine + "\n");
  ASSERT_TRUE(progress.Kept());
  progress.Reset();
  EXPECT_FALSE(progress.Kept());
  EXPECT_EQ(progress.Percent(), -1);
  // The half line of the job before is gone with it.
  EXPECT_EQ(progress.Take("0%\nevidence: 2%\n"), 2);
}
