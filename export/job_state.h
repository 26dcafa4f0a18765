// What the window knows of one of its export and still jobs, kept as a child
// of the job so it ends with it.
#pragma once

#include <QObject>
#include <memory>

#include "export/console_job.h"
#include "export/export_commands.h"
#include "export/ffmpeg_output.h"
#include "export/job_output.h"

namespace brivan::app {

class TExportJobState : public QObject {
  Q_OBJECT

 public:
  TExportJobState(exporting::TRunConsoleAndCaptureThread* job, exporting::TCamera camera, bool stills,
                  std::shared_ptr<exporting::TJobOutput> output, bool underKeeper, qint64 offsetUs = 0)
      : QObject(job),
        camera(camera),
        stills(stills),
        output(std::move(output)),
        underKeeper(underKeeper),
        offsetUs(offsetUs) {}
  static TExportJobState* Of(exporting::TRunConsoleAndCaptureThread* job) {
    return job ? job->findChild<TExportJobState*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  }

  const exporting::TCamera camera;
  const bool stills;
  // Shared with the job's finishing step, which puts it in place on the job's
  // thread; read here only once the job reports its end.
  const std::shared_ptr<exporting::TJobOutput> output;
  // The tool runs under brivan-cli job, which can take it over.
  const bool underKeeper;
  // The camera's file time of front position t is t + offsetUs (its stills
  // cover the front's moments).
  const qint64 offsetUs;
  exporting::FfmpegProgress progress;  // main thread
  bool kept = false;                   // main thread: the keeper took it over; the window is done with it
};

}  // namespace brivan::app
