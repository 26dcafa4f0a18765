// The decoder's picture memory of the player's own: the pictures decoded into
// it are the ones FFmpeg's pool gives, they can be held past the decoder and
// its owner, and once let go only the few kept ready stay mapped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/ff_container.h"
#include "media/picture_buffers.h"
#include "tests/support/media_test_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace brivan::media::test {
namespace {

// Every picture of the clip's first picture stream, decoded with `threads`
// threads into `buffers` (null: FFmpeg's pool).
std::vector<AVFrame*> DecodeAll(const std::string& clip, PictureBuffers* buffers, int threads) {
  std::vector<AVFrame*> out;
  AVFormatContext* ic = nullptr;
  std::string why;
  if (OpenContainer(clip, "", &ic, &why) != orOk) return out;
  const int index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = index >= 0 ? avcodec_find_decoder(ic->streams[index]->codecpar->codec_id) : nullptr;
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx && avcodec_parameters_to_context(ctx, ic->streams[index]->codecpar) >= 0) {
    ctx->thread_count = threads;
    if (buffers) buffers->Attach(ctx);
    if (avcodec_open2(ctx, codec, nullptr) >= 0) {
      AVPacket* pkt = av_packet_alloc();
      for (bool more = true; more;) {
        more = av_read_frame(ic, pkt) >= 0;
        if (more && pkt->stream_index != index) {
          av_packet_unref(pkt);
          continue;
        }
        avcodec_send_packet(ctx, more ? pkt : nullptr);
        av_packet_unref(pkt);
        for (;;) {
          AVFrame* f = av_frame_alloc();
          if (avcodec_receive_frame(ctx, f) != 0) {
            av_frame_free(&f);
            break;
          }
          out.push_back(f);
        }
      }
      av_packet_free(&pkt);
    }
  }
  avcodec_free_context(&ctx);
  avformat_close_input(&ic);
  return out;
}

void FreeAll(std::vector<AVFrame*>* frames) {
  for (AVFrame*& f : *frames) av_frame_free(&f);
  frames->clear();
}

// Whether two pictures hold the same pixels (the visible area of every plane).
bool SamePixels(const AVFrame* a, const AVFrame* b) {
  if (a->format != b->format || a->width != b->width || a->height != b->height) return false;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a->format));
  for (int p = 0; p < 4 && a->data[p]; ++p) {
    const bool chroma = p == 1 || p == 2;
    const int w = chroma ? AV_CEIL_RSHIFT(a->width, d->log2_chroma_w) : a->width;
    const int h = chroma ? AV_CEIL_RSHIFT(a->height, d->log2_chroma_h) : a->height;
    for (int y = 0; y < h; ++y)
      if (std::memcmp(a->data[p] + y * a->linesize[p], b->data[p] + y * b->linesize[p], w) != 0) return false;
  }
  return true;
}

TEST(PictureBuffers, DecodesTheSamePicturesAndKeepsOnlyAFewReadyOnceLetGo) {
  // An odd size (lines padded past the picture), moving content, and
  // pictures that refer to the ones before them.
  const std::string clip = TempDir() + "/moving.avi";
  ASSERT_TRUE(RunFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=70x38:r=30:d=1", "-c:v", "libx264",
                         "-g", "10", "-bf", "2", "-pix_fmt", "yuv420p", clip}));
  std::vector<AVFrame*> reference = DecodeAll(clip, nullptr, 1);
  ASSERT_EQ(reference.size(), 30u);
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    constexpr size_t kReady = 3;
    auto buffers = std::make_unique<PictureBuffers>(kReady);
    // Every picture held at once, as a paused player's cache holds them.
    std::vector<AVFrame*> ours = DecodeAll(clip, buffers.get(), threads);
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_TRUE(buffers->Owns(ours[i])) << i;
      EXPECT_FALSE(buffers->Owns(reference[i])) << i;
      EXPECT_TRUE(SamePixels(ours[i], reference[i])) << i;
    }
    EXPECT_GE(buffers->Mapped(), ours.size());
    // Let go: a few stay ready for the next pictures, the rest are unmapped.
    for (size_t i = 0; i + 5 < ours.size(); ++i) av_frame_free(&ours[i]);
    EXPECT_LE(buffers->Mapped(), 5 + kReady);
    // Playing again: none wait any more.
    buffers->SetKeepReady(0);
    EXPECT_EQ(buffers->Mapped(), 5u);
    // The owner goes first (the player closed): the pictures still held stay
    // valid until they are let go.
    buffers.reset();
    for (size_t i = ours.size() - 5; i < ours.size(); ++i) EXPECT_TRUE(SamePixels(ours[i], reference[i])) << i;
    FreeAll(&ours);
  }
  FreeAll(&reference);
}

}  // namespace
}  // namespace brivan::media::test
