// The memory a video decoder decodes its pictures into, one mapping per
// picture, instead of FFmpeg's pool for the decoder. A picture of FFmpeg's
// pool that is held for long (kept for steps back while paused) makes that
// pool allocate another in its place and keep both until the clip closes;
// the step cache had to copy every picture it kept. A picture of these
// buffers can be kept as it is: when it is let go, its memory goes back to
// the system, except the few kept ready for the next pictures.
// Thread-safe: decoders with threads of their own ask from any thread, and
// a picture is let go wherever its last reference goes.
#pragma once

#include <cstddef>

extern "C" {
struct AVCodecContext;
struct AVFrame;
}

namespace brivan::media {

class PictureBuffers {
 public:
  // `keepReady`: buffers let go that wait for the next pictures rather than
  // going back to the system (enough for a decoder's steady turnover while
  // playing).
  explicit PictureBuffers(size_t keepReady);
  // The pictures still held elsewhere stay valid; their buffers go back to
  // the system when they are let go.
  ~PictureBuffers();
  PictureBuffers(const PictureBuffers&) = delete;
  PictureBuffers& operator=(const PictureBuffers&) = delete;

  // Before avcodec_open2: `ctx` decodes into these buffers (a decoder that
  // cannot decode into a caller's memory keeps FFmpeg's own pool).
  void Attach(AVCodecContext* ctx);
  // How many let-go buffers wait for the next pictures from now on (the
  // ones beyond go back to the system).
  void SetKeepReady(size_t keepReady);
  // Whether `frame`'s memory is one of these buffers (and can be kept
  // without a copy).
  bool Owns(const AVFrame* frame) const;
  // Buffers held now (pictures out, and ready ones), for tests.
  size_t Mapped() const;

  struct Shared;

 private:
  Shared* shared_;  // shared with every buffer out; freed by the last of them
};

}  // namespace brivan::media
