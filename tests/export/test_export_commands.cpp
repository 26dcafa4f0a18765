// The export and still command lines, the still file names, and reading
// FFmpeg's progress and error lines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "export/export_commands.h"
#include "export/ffmpeg_output.h"

using namespace brivan::exporting;

TEST(ExportCommands, TheFourCommandLines) {
  const QStringList progress = {"-nostats", "-progress", "pipe:1"};
  EXPECT_EQ(ClipExportArguments(TCamera::Front, "/card/FILE1.AVI", "/out/Front.avi"),
            progress + QStringList({"-i", "file:/card/FILE1.AVI", "-map", "0:0", "-c", "copy", "-f", "avi", "file:/out/Front.avi", "-y"}));
  EXPECT_EQ(ClipExportArguments(TCamera::Rear, "/card/FILE1.AVI", "/out/Rear.avi"),
            progress + QStringList({"-i", "file:/card/FILE1.AVI", "-map", "0:2", "-c", "copy", "-f", "avi", "file:/out/Rear.avi", "-y"}));
  const QStringList stillOptions = {"-ss", "1", "-t", "60", "-f", "image2", "-qscale", "0", "-vcodec", "mjpeg"};
  EXPECT_EQ(StillArguments(TCamera::Front, "/card/FILE1.AVI", "/img", "FILE1"),
            progress + QStringList({"-i", "file:/card/FILE1.AVI", "-map", "0:0"}) + stillOptions +
                QStringList({"file:/img/FRONT_FILE1_%03d.jpg", "-y"}));
  EXPECT_EQ(StillArguments(TCamera::Rear, "/card/FILE1.AVI", "/img/", "FILE1"),
            progress + QStringList({"-i", "file:/card/FILE1.AVI", "-map", "0:2"}) + stillOptions +
                QStringList({"file:/img/REAR_FILE1_%03d.jpg", "-y"}));
}

// Each camera's picture comes from its own file: this camera's clips keep
// their two streams, another camera's pair gives each camera its file's first
// picture (the rear's stills shifted to the front's moments), a lone rear
// recording is the rear, and a camera that was not recorded has no picture.
TEST(ExportCommands, EachCameraFromItsOwnFile) {
  using brivan::source::ClipSource;
  const QStringList progress = {"-nostats", "-progress", "pipe:1"};
  ClipSource loneRear = ClipSource::OfPair("/card/R/2024_0531_123401_R.MP4", "", 0, 0);
  loneRear.rearAlone = true;
  const ClipSource pair = ClipSource::OfPair("/card/20240531_123400_NF.mp4", "/card/20240531_123401_NR.mp4", -1'000'000, 0);
  const ClipSource early = ClipSource::OfPair("/card/A_F.MOV", "/card/A_R.MOV", 1'500'000, 0);  // the rear began first
  const ClipSource late = ClipSource::OfPair("/card/B_F.MP4", "/card/B_R.mp4", -2'250'000, 0);   // 2.25 s after the front
  const struct {
    const char* what;
    ClipSource clip;
    TCamera camera;
    QStringList exported;  // -i ... up to the output; empty: no picture
    const char* suffix;
    QStringList stills;  // -i ... -t <span>
  } cases[] = {
      {"AVI front", ClipSource::OfClip("/card/FILE1.AVI"), TCamera::Front,
       {"-i", "file:/card/FILE1.AVI", "-map", "0:0", "-c", "copy", "-f", "avi"}, ".avi",
       {"-i", "file:/card/FILE1.AVI", "-map", "0:0", "-ss", "1", "-t", "60"}},
      {"AVI rear", ClipSource::OfClip("/card/FILE1.AVI"), TCamera::Rear,
       {"-i", "file:/card/FILE1.AVI", "-map", "0:2", "-c", "copy", "-f", "avi"}, ".avi",
       {"-i", "file:/card/FILE1.AVI", "-map", "0:2", "-ss", "1", "-t", "60"}},
      {"MOV rear", ClipSource::OfClip("/card/MANU1.MOV"), TCamera::Rear,
       {"-i", "file:/card/MANU1.MOV", "-map", "0:2", "-c", "copy", "-f", "avi"}, ".avi",
       {"-i", "file:/card/MANU1.MOV", "-map", "0:2", "-ss", "1", "-t", "60"}},
      {"pair front", pair, TCamera::Front,
       {"-i", "file:/card/20240531_123400_NF.mp4", "-map", "0:v:0", "-c", "copy", "-f", "mp4"}, ".mp4",
       {"-i", "file:/card/20240531_123400_NF.mp4", "-map", "0:v:0", "-ss", "1", "-t", "60"}},
      {"pair rear", pair, TCamera::Rear,
       {"-i", "file:/card/20240531_123401_NR.mp4", "-map", "0:v:0", "-c", "copy", "-f", "mp4"}, ".mp4",
       {"-i", "file:/card/20240531_123401_NR.mp4", "-map", "0:v:0", "-ss", "0", "-t", "60"}},
      {"MOV pair rear began first", early, TCamera::Rear,
       {"-i", "file:/card/A_R.MOV", "-map", "0:v:0", "-c", "copy", "-f", "mov"}, ".mov",
       {"-i", "file:/card/A_R.MOV", "-map", "0:v:0", "-ss", "2.5", "-t", "60"}},
      {"pair rear began after the first still", late, TCamera::Rear,
       {"-i", "file:/card/B_R.mp4", "-map", "0:v:0", "-c", "copy", "-f", "mp4"}, ".mp4",
       {"-i", "file:/card/B_R.mp4", "-map", "0:v:0", "-ss", "0", "-t", "58.75"}},
      {"lone rear as the rear", loneRear, TCamera::Rear,
       {"-i", "file:/card/R/2024_0531_123401_R.MP4", "-map", "0:v:0", "-c", "copy", "-f", "mp4"}, ".mp4",
       {"-i", "file:/card/R/2024_0531_123401_R.MP4", "-map", "0:v:0", "-ss", "1", "-t", "60"}},
      {"lone rear has no front", loneRear, TCamera::Front, {}, "", {}},
      {"front-only pair has no rear", ClipSource::OfPair("/card/C_F.MP4", "", 0, 0), TCamera::Rear, {}, "", {}},
      {"no clip", ClipSource(), TCamera::Front, {}, "", {}},
  };
  for (const auto& c : cases) {
    const CameraPicture picture = PictureOf(c.camera, c.clip);
    ASSERT_EQ(picture.Present(), !c.exported.isEmpty()) << c.what;
    if (!picture.Present()) continue;
    EXPECT_EQ(CopySuffix(picture), c.suffix) << c.what;
    EXPECT_EQ(ClipExportArguments(picture, "/out/x"), progress + c.exported + QStringList({"file:/out/x", "-y"})) << c.what;
    const QString prefix = c.camera == TCamera::Front ? "FRONT_" : "REAR_";
    const QStringList stillOptions = {"-f", "image2", "-qscale", "0", "-vcodec", "mjpeg"};
    EXPECT_EQ(StillArguments(c.camera, picture, "/img", "STEM"),
              progress + c.stills + stillOptions + QStringList({"file:/img/" + prefix + "STEM_%03d.jpg", "-y"}))
        << c.what;
  }
  // This camera's clips: the same command lines as by the clip's path alone.
  for (const TCamera camera : {TCamera::Front, TCamera::Rear}) {
    const CameraPicture picture = PictureOf(camera, ClipSource::OfClip("/card/FILE1.AVI"));
    EXPECT_EQ(ClipExportArguments(picture, "/o.avi"), ClipExportArguments(camera, "/card/FILE1.AVI", "/o.avi"));
    EXPECT_EQ(StillArguments(camera, picture, "/img", "S"), StillArguments(camera, "/card/FILE1.AVI", "/img", "S"));
  }
}

TEST(ExportCommands, OddPathsStayOneFileArgumentEach) {
  const QStringList odd = {"/a b/c d.avi", "-y.avi", "-", "a\"b'c.avi", "x;rm -rf y&.avi", "$(touch z)`id`|.avi",
                           QString::fromUtf8("/카드/映像 é.avi"), "pipe:1", "concat:a|b", ""};
  for (const QString& path : odd) {
    const QStringList args = ClipExportArguments(TCamera::Front, path, path);
    EXPECT_EQ(args.size(), 13);
    EXPECT_EQ(args.count("file:" + path), 2) << path.toStdString();
    // Another camera's front and rear files likewise.
    if (path.isEmpty()) continue;
    const auto pair = brivan::source::ClipSource::OfPair(path, path + ".R.mp4", -1'000'000, 0);
    for (const TCamera camera : {TCamera::Front, TCamera::Rear}) {
      const CameraPicture picture = PictureOf(camera, pair);
      const QStringList pairArgs = ClipExportArguments(picture, path);
      ASSERT_EQ(pairArgs.size(), 13) << path.toStdString();
      EXPECT_EQ(pairArgs.at(4), "file:" + picture.file) << path.toStdString();
      EXPECT_EQ(pairArgs.at(11), "file:" + path) << path.toStdString();
    }
  }
  // Only the frame number is filled in, whatever the folder and the clip are called.
  EXPECT_EQ(StillPattern(TCamera::Front, "/100%/x", "A%dB"), "/100%%/x/FRONT_A%%dB_%03d.jpg");
  EXPECT_EQ(StillPattern(TCamera::Rear, "/", ""), "/REAR__%03d.jpg");
  EXPECT_EQ(StillArguments(TCamera::Front, "-c.AVI", "-dir", "-c").at(17), "file:-dir/FRONT_-c_%03d.jpg");
}

TEST(ExportCommands, StemAndStillNames) {
  const struct {
    const char* clip;
    const char* stem;
  } cases[] = {
      {"/card/Normal/FILE240531_123400.AVI", "FILE240531_123400"},
      {"/card/FILE1.2.AVI", "FILE1"},      // up to the first full stop
      {"/card.d/NODOT", ""},               // no full stop in the name: empty
      {"/card/.AVI", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ClipStem(c.clip), c.stem) << c.clip;
  EXPECT_EQ(StillFileName(TCamera::Front, "FILE1", 1), "FRONT_FILE1_001.jpg");
  EXPECT_EQ(StillFileName(TCamera::Rear, "", 1800), "REAR__1800.jpg");
}

TEST(ExportCommands, ToolNextToTheProgramOrFromThePath) {
  QTemporaryDir exe;
  const QString exePath = exe.path() + "/";
  EXPECT_EQ(FfmpegTool(exePath), "ffmpeg");
  QDir().mkpath(exePath + "env");
  QFile tool(exePath + "env/ffmpeg");
  ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
  tool.close();
  EXPECT_EQ(FfmpegTool(exePath), "ffmpeg");  // there, but not executable
  tool.setPermissions(tool.permissions() | QFile::ExeOwner);
  EXPECT_EQ(FfmpegTool(exePath), exePath + "env/ffmpeg");
}

TEST(ExportCommands, CommandTextQuotesWhatAShellWouldSplit) {
  EXPECT_EQ(CommandText("ffmpeg", {"-i", "file:/a b/it's.avi", "-map", "0:0", "x;y"}),
            "ffmpeg -i 'file:/a b/it'\\''s.avi' -map 0:0 'x;y'");
}

namespace {

// FFmpeg's output of a still extraction, as the job captures it.
const char kStillsOutput[] =
    "ffmpeg version 5.1.9 Copyright (c) 2000-2026 the FFmpeg developers\n"
    "Input #0, avi, from 'file:/card/FILE1.AVI':\n"
    "  Duration: 00:00:10.00, start: 0.000000, bitrate: 2460 kb/s\n"
    "  Stream #0:0: Video: h264, yuv420p, 640x360, 30 fps\n"
    "frame=132\nfps=0.00\nstream_0_0_q=0.0\nbitrate=N/A\ntotal_size=N/A\n"
    "out_time_us=4400000\nout_time_ms=4400000\nout_time=00:00:04.400000\nspeed=8.7x\nprogress=continue\n"
    "frame=270\nout_time_us=9000000\nprogress=end\n"
    "frame=  270 fps=0.0 q=0.0 Lsize=N/A time=00:00:09.00 bitrate=N/A speed=16.8x    \n"
    "video:8635kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n";

}  // namespace

TEST(FfmpegOutput, ProgressFollowsTheReportHoweverItIsCut) {
  const QByteArray all(kStillsOutput);
  const qsizetype middle = all.indexOf("progress=continue") + qsizetype(sizeof "progress=continue");
  for (qsizetype cut = 1; cut < all.size(); cut += 7) {
    FfmpegProgress p;
    p.Feed(all.left(std::min(cut, middle)));
    p.Feed(all.mid(std::min(cut, middle), middle - std::min(cut, middle)));
    ASSERT_EQ(p.DurationUs(), 10'000'000) << cut;
    ASSERT_EQ(p.Frames(), 132) << cut;
    ASSERT_EQ(p.OutTimeUs(), 4'400'000) << cut;
    ASSERT_EQ(p.PercentOf(StillSpanUs(p.DurationUs())), 48) << cut;  // 4.4 s of 9 s
    ASSERT_FALSE(p.Ended());
    p.Feed(all.mid(middle));
    ASSERT_TRUE(p.Ended());
    ASSERT_EQ(p.Frames(), 270);
    ASSERT_EQ(p.PercentOf(9'000'000), 100);
  }
  FfmpegProgress none;
  none.Feed("  Duration: N/A, bitrate: N/A\nout_time_us=N/A\n");
  EXPECT_EQ(none.DurationUs(), -1);
  EXPECT_EQ(none.PercentOf(none.DurationUs()), -1);
}

TEST(FfmpegOutput, StillSpanIsAtMostAMinuteFromOneSecondIn) {
  const qint64 cases[][2] = {{10'000'000, 9'000'000}, {61'000'000, 60'000'000}, {600'000'000, 60'000'000},
                             {500'000, 0},           {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(StillSpanUs(c[0]), c[1]) << c[0];
  // A rear file that began a second after the front: its stills start at its
  // 0 s; one that began 2.5 s after: at its 0 s, 1.5 s fewer; one that began
  // half a second before: at its 1.5 s.
  const qint64 shifted[][3] = {{10'000'000, -1'000'000, 10'000'000}, {600'000'000, -1'000'000, 60'000'000},
                               {600'000'000, -2'500'000, 58'500'000}, {600'000'000, 500'000, 60'000'000},
                               {10'000'000, 500'000, 8'500'000},      {1'000'000, 500'000, 0}};
  for (const auto& c : shifted) EXPECT_EQ(StillSpanUs(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(FfmpegOutput, LastErrorLineSkipsTheClosingReport) {
  const struct {
    const char* output;
    const char* line;
  } cases[] = {
      {"Input #0, avi\n  Stream #0:2: Video: h264\nfile:/ro/x.avi: Operation not permitted\n",
       "file:/ro/x.avi: Operation not permitted"},
      {"[image2 @ 0x55d0c0e0] Could not open file : file:/ro/F_001.jpg\n"
       "av_interleaved_write_frame(): Input/output error\nframe=2\nprogress=end\n"
       "frame=    3 fps=0.0 q=0.0 Lsize=N/A time=00:00:00.10 bitrate=N/A speed=1.61x    \n"
       "video:90kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"
       "Conversion failed!\n",
       "Could not open file : file:/ro/F_001.jpg"},
      // The progress report pads some values; it may come after the error.
      {"[image2 @ 0x55d0c0e0] Could not open file : file:/ro/F_001.jpg\nbitrate= 512.0kbits/s\nspeed= 1.8x\n",
       "Could not open file : file:/ro/F_001.jpg"},
      {"file:: No such file or directory\n", "file:: No such file or directory"},
      // Stills on a full disk: the muxer's echo holds the reason, and the log
      // folds the copies of it into a note.
      {"      encoder         : Lavc59.37.100 mjpeg\n    Side data:\n"
       "      cpb: bitrate max/min/avg: 0/0/200000 buffer size: 0 vbv_delay: N/A\n"
       "av_interleaved_write_frame(): No space left on device\n    Last message repeated 2 times\n"
       "video:83kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"
       "Conversion failed!\n",
       "No space left on device"},
      {"Error writing trailer of file:/o/x.avi: No space left on device\nframe=  300 fps=0.0 q=-1.0 Lsize=  64kB\n"
       "Error closing file file:/o/x.avi: Disk quota exceeded\n",
       "Disk quota exceeded"},
      {"progress=end\n\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LastErrorLine(c.output), QString(c.line)) << c.output;
}

TEST(FfmpegOutput, WriteFailureIsFoundWhereTheExitCodeSaysNothing) {
  const struct {
    const char* output;
    const char* reason;
  } cases[] = {
      // A full disk while the index is written: FFmpeg ends with 0 all the same.
      {"[avi @ 0x5561] Timestamps are unset in a packet for stream 0.\n"
       "Error writing trailer of file:/full/.Front.avi.Ab12Cd.part: No space left on device\n"
       "frame=  300 fps=0.0 q=-1.0 Lsize=      64kB time=00:00:10.00 bitrate=  52.4kbits/s speed=2.71e+03x    \n"
       "Error closing file file:/full/.Front.avi.Ab12Cd.part: No space left on device\n",
       "No space left on device"},
      {"frame=2\rError closing file file:/a: b.avi: Input/output error\n", "Input/output error"},
      // A clean run; an error echo while writing frames is not a failed close.
      {"frame=300\nprogress=end\nvideo:67kB audio:0kB\n", ""},
      {"av_interleaved_write_frame(): No space left on device\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteFailure(c.output), QString(c.reason)) << c.output;
}
