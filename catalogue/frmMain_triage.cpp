// The damage check of the listed clips: each clip of a new listing is checked
// on a thread of its own and its row marked (a colour and a tooltip saying
// what is missing and what cannot be recovered); the list's context menu
// offers the repaired copy of a cut clip (export/frmMain_repair.cpp).
#include <QAction>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "catalogue/clip_triage.h"
#include "catalogue/clip_triage_runner.h"
#include "i18n/text_ids.h"
#include "widgets/image_box.h"

namespace brivan::app {

namespace {

using catalogue::TriageState;

// A cut clip and one whose telemetry is damaged play (amber); a clip without
// a picture or not readable at all shows nothing (red).
QVariant MarkColour(TriageState state) {
  switch (state) {
    case TriageState::kOk:
      return {};
    case TriageState::kCut:
    case TriageState::kBadTelemetry:
      return QColor(120, 96, 32);
    case TriageState::kNoPicture:
    case TriageState::kUnreadable:
      break;
  }
  return QColor(120, 40, 40);
}

}  // namespace

void TfrmMain::prConnectTriage() {
  triageRunner_ = new catalogue::ClipTriageRunner(this);
  connect(triageRunner_, &catalogue::ClipTriageRunner::ClipTriaged, this,
          [this](int, const QString& path, const catalogue::ClipTriage& triage) {
            catalogue::RowMark mark;
            mark.state = QString::fromLatin1(catalogue::TriageStateName(triage.state));
            mark.reasonTextIds = triage.reasonTextIds;
            mark.background = MarkColour(triage.state);
            mark.repairable = triage.repairable;
            grdFilesModel->SetMark(path, std::move(mark));
          });
  grdFilesModel->SetReasonText([this](const std::vector<int>& ids) {
    QStringList sentences;
    for (int id : ids) sentences << TextOf(id);
    return sentences.join(QLatin1Char(' '));
  });
  // A listing replaces or adds rows; the check starts once the listing is
  // done, whatever path it took.
  auto listed = [this] {
    if (triagePending_) return;
    triagePending_ = true;
    QTimer::singleShot(0, this, [this] {
      triagePending_ = false;
      prStartTriage();
    });
  };
  connect(grdFilesModel, &QAbstractItemModel::modelReset, this, listed);
  connect(grdFilesModel, &QAbstractItemModel::rowsInserted, this, listed);

  mnuFiles = new QMenu(grdFilesTV);
  mnuFiles->setObjectName("mnuFiles");
  mnuRepairCopy = mnuFiles->addAction(QStringLiteral("Repair copy…"));
  mnuRepairCopy->setObjectName("mnuRepairCopy");
  mnuRepairCopy->setProperty("textId", i18n::kTextRepairCopy);
  grdFilesTV->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grdFilesTV, &QWidget::customContextMenuRequested, this, &TfrmMain::grdFilesTVContextMenu);
}

void TfrmMain::prStartTriage() { triageRunner_->Start(grdFilesModel->Paths()); }

bool TfrmMain::TriageRunning() const { return triageRunner_ && triageRunner_->IsRunning(); }

void TfrmMain::grdFilesTVContextMenu(const QPoint& pos) {
  const QModelIndex index = grdFilesTV->indexAt(pos);
  if (!index.isValid()) return;
  const catalogue::ClipRow& row = grdFilesModel->Row(index.row());
  const QString path = row.source.Path();
  if (path.isEmpty()) return;
  // Only a cut clip has anything to mend, and one repair runs at a time.
  mnuRepairCopy->setEnabled(row.mark.repairable && !RepairRunning());
  prFilesMenuEvidence(path);
  prFilesMenuDrive(path);
  if (mnuFiles->exec(grdFilesTV->viewport()->mapToGlobal(pos)) == mnuRepairCopy) prRepairCopy(path);
}

}  // namespace brivan::app
