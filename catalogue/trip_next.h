// The clip a trip goes on with after a given clip, found among the listed
// clips without reading the whole card: only the clips whose names put them
// near it on the camera's clock are read and grouped, as trips group them.
// The window asks for it while a clip plays, on a worker thread, so that the
// next clip can be opened ahead.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <thread>

namespace brivan::catalogue {

// How far on the camera's clock (beyond the trip gap) a listed clip may lie
// from the current one and still be read: a clip of a few minutes that
// overlaps or follows it lies well inside.
inline constexpr int kTripNeighbourSeconds = 15 * 60;

// The full path of the clip after `currentPath` in its trip, among
// `listedPaths`; empty at a trip's end, for a clip whose name holds no camera
// time, or one that is not listed.
QString NextClipOfTrip(const QStringList& listedPaths, const QString& currentPath, int gapSeconds);

// NextClipOfTrip on a worker thread of its own; Found follows on the thread
// this object lives in.
class TripNextLookup : public QObject {
  Q_OBJECT

 public:
  explicit TripNextLookup(QObject* parent = nullptr) : QObject(parent) {}
  ~TripNextLookup() override;  // waits for a lookup under way

  // A lookup asked while another runs starts when that one is done.
  void Find(const QStringList& listedPaths, const QString& currentPath, int gapSeconds);

 signals:
  void Found(const QString& currentPath, const QString& nextPath);

 private:
  std::thread worker_;  // started and joined on this object's thread
};

}  // namespace brivan::catalogue
