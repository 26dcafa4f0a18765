// The pictures kept for frame steps: which neighbour a step may take from
// them (only inside a stretch held without a gap), how stretches join, what
// goes first when the cache is full (by count or by memory), and when
// everything is dropped.
#include <gtest/gtest.h>

#include <cstring>

#include "media/step_cache.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace brivan::media::test {
namespace {

// A tiny picture whose luma carries `mark`.
CachedPicture Picture(int64_t ptsUs, int mark = 0) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 33;  // odd: rows wider than the picture
  f->height = 17;
  EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
  for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + y * f->linesize[0], mark, f->width);
  return {f, ptsUs, 10};
}

std::vector<CachedPicture> Pictures(std::initializer_list<int64_t> pts) {
  std::vector<CachedPicture> run;
  for (int64_t p : pts) run.push_back(Picture(p));
  return run;
}

// The neighbour the cache gives for a step from `pts` (-1: none).
int64_t BeforeOf(const StepCache& c, int64_t pts) {
  CachedPicture p;
  if (!c.Before(pts, &p)) return -1;
  FreeCachedPicture(&p);
  return p.ptsUs;
}
int64_t AfterOf(const StepCache& c, int64_t pts) {
  CachedPicture p;
  if (!c.After(pts, &p)) return -1;
  FreeCachedPicture(&p);
  return p.ptsUs;
}

TEST(StepCache, StepsOnlyInsideStretchesHeldWithoutAGap) {
  StepCache c(100);
  c.SetWanted(true);
  // An exact seek's pictures before its target (next: the target), then the
  // target shown, then a step forward from the decoder.
  c.AddRun(1, Pictures({20, 0, 10}), 30, 30);
  c.AddShown(1, INT64_MIN, Picture(30));
  c.AddShown(1, 30, Picture(40));
  // A picture shown after a jump (a skip while playing): a stretch of its own.
  c.AddShown(1, INT64_MIN, Picture(70));
  struct Case {
    int64_t from, before, after;
  } cases[] = {
      {0, -1, 10},   // the first held: nothing known before it
      {10, 0, 20},   {30, 20, 40},
      {40, 30, -1},  // the last of its stretch: what follows is not held
      {70, -1, -1},  // alone
      {50, -1, -1},  // not held at all
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    EXPECT_EQ(BeforeOf(c, k.from), k.before);
    EXPECT_EQ(AfterOf(c, k.from), k.after);
  }
  int64_t start = 0;
  EXPECT_EQ(c.CountBefore(40, &start), 4);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(c.CountBefore(50, &start), -1);

  // The group before, decoded in the background, joins the stretch it ends
  // at; a stretch that overlaps another joins it too.
  c.AddRun(1, Pictures({-30, -20, -10}), 0, 30);
  EXPECT_EQ(BeforeOf(c, 0), -10);
  c.AddRun(1, Pictures({40, 50, 60, 70}), 80, 40);
  EXPECT_EQ(AfterOf(c, 40), 50);
  EXPECT_EQ(AfterOf(c, 60), 70);
  EXPECT_EQ(c.CountBefore(70, &start), 10);
  EXPECT_EQ(start, -30);
  EXPECT_EQ(c.Size(), 11u);
}

TEST(StepCache, AFullCacheLetsGoOfThePicturesFarthestFromTheOneOnScreen) {
  StepCache c(5);
  c.SetWanted(true);
  c.AddRun(1, Pictures({50, 60, 70, 80, 90}), 100, 90);
  c.AddShown(1, INT64_MIN, Picture(100));  // the target of the seek: 50 goes
  EXPECT_EQ(c.Size(), 5u);
  EXPECT_EQ(BeforeOf(c, 60), -1);
  EXPECT_EQ(BeforeOf(c, 100), 90);
  // Stepped back to 70, the group before arrives: the pictures farthest from
  // 70 go, at either end.
  c.AddRun(1, Pictures({30, 40, 50}), 60, 70);
  EXPECT_EQ(c.Size(), 5u);
  EXPECT_EQ(BeforeOf(c, 60), 50);
  EXPECT_EQ(BeforeOf(c, 50), -1);
  EXPECT_EQ(AfterOf(c, 80), 90);
  EXPECT_EQ(AfterOf(c, 90), -1);  // 100 was let go: a step forward decodes it
  // Shown again by the decoder, 100 joins the stretch.
  c.AddShown(1, 90, Picture(100));
  EXPECT_EQ(AfterOf(c, 90), 100);
}

TEST(StepCache, TheMemoryBoundHoldsAsManyAsFitNearestTheOneOnScreen) {
  CachedPicture probe = Picture(0);
  size_t one = 0;
  for (const AVBufferRef* b : probe.frame->buf)
    if (b) one += b->size;
  FreeCachedPicture(&probe);
  ASSERT_GT(one, 0u);
  StepCache c(60, 3 * one + one / 2);  // three and a half pictures' worth
  c.SetWanted(true);
  EXPECT_EQ(c.Capacity(), 60u);  // nothing held yet: the count is all it knows
  // A group of ten decoded before the picture on screen (60): the three
  // nearest it stay, with it.
  c.AddShown(1, INT64_MIN, Picture(60));
  c.AddRun(1, Pictures({-40, -30, -20, -10, 0, 10, 20, 30, 40, 50}), 60, 60);
  EXPECT_EQ(c.Size(), 3u);
  EXPECT_EQ(c.Bytes(), 3 * one);
  EXPECT_EQ(c.Capacity(), 3u);
  EXPECT_EQ(BeforeOf(c, 50), 40);
  EXPECT_EQ(BeforeOf(c, 40), -1);
  EXPECT_EQ(AfterOf(c, 50), 60);
  // A picture larger than the whole bound is still held while on screen.
  StepCache tiny(60, 1);
  tiny.SetWanted(true);
  tiny.AddShown(1, INT64_MIN, Picture(0));
  EXPECT_EQ(tiny.Size(), 1u);
  EXPECT_EQ(tiny.Capacity(), 1u);
  c.Clear();
  EXPECT_EQ(c.Bytes(), 0u);
}

TEST(StepCache, ANewSerialOrPlayingDropsEverything) {
  StepCache c(100);
  c.AddRun(1, Pictures({0, 10}), 20, 10);  // not wanted (playing): refused
  EXPECT_EQ(c.Size(), 0u);
  c.SetWanted(true);
  c.AddRun(1, Pictures({0, 10}), 20, 10);
  EXPECT_EQ(c.Size(), 2u);
  c.Reset(2);  // a seek
  EXPECT_EQ(c.Size(), 0u);
  c.AddRun(1, Pictures({0, 10}), 20, 10);  // decoded for the old position
  EXPECT_EQ(c.Size(), 0u);
  c.AddShown(3, INT64_MIN, Picture(40));  // a stream switch seen first by a decoder
  EXPECT_EQ(c.Serial(), 3);
  EXPECT_EQ(c.Size(), 1u);
  c.SetWanted(false);
  EXPECT_EQ(c.Size(), 0u);
  CachedPicture p = Picture(0);
  EXPECT_EQ(c.CopyPicture(p.frame), nullptr);  // nothing is copied while playing
  FreeCachedPicture(&p);
}

TEST(StepCache, ACopyHoldsThePictureAfterTheDecoderLetsGo) {
  StepCache c(10);
  c.SetWanted(true);
  CachedPicture src = Picture(0, 77);
  src.frame->data[1][0] = 12;
  src.frame->data[2][src.frame->linesize[2] * 8 + 16] = 34;  // last row, last pixel
  AVFrame* copy = c.CopyPicture(src.frame);
  FreeCachedPicture(&src);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width, 33);
  EXPECT_EQ(copy->height, 17);
  EXPECT_EQ(copy->data[0][copy->linesize[0] * 16 + 32], 77);
  EXPECT_EQ(copy->data[1][0], 12);
  EXPECT_EQ(copy->data[2][copy->linesize[2] * 8 + 16], 34);
  av_frame_free(&copy);
}

}  // namespace
}  // namespace brivan::media::test
