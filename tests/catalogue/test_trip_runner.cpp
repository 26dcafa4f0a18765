// The background grouping on the sample card: the grouping first, then every
// trip's figures and route once, and nothing of a run that was replaced or
// stopped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <cmath>
#include <map>

#include "catalogue/clip_scan.h"
#include "catalogue/trip_runner.h"

namespace brivan::catalogue {
namespace {

const QString kCard = QStringLiteral(BRIVAN_TESTCARD_DIR "/");

struct Deliveries {
  std::vector<std::shared_ptr<const TripListing>> listings;
  std::map<int, std::vector<std::shared_ptr<const TripRoute>>> routes;  // trip -> every delivery
  int readsBeforeGrouping = 0;
  bool offThread = false;
  bool finished = false;

  explicit Deliveries(TripRunner& runner) {
    QObject::connect(&runner, &TripRunner::Grouped, [this](std::shared_ptr<const TripListing> l) {
      offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
      listings.push_back(std::move(l));
    });
    QObject::connect(&runner, &TripRunner::TripRead, [this](int trip, std::shared_ptr<const TripRoute> r) {
      offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
      if (listings.empty()) ++readsBeforeGrouping;
      routes[trip].push_back(std::move(r));
    });
    QObject::connect(&runner, &TripRunner::Finished, [this] { finished = true; });
  }
};

TEST(TripRunnerCard, GroupsThenReadsEveryTripOnceOnTheOwnersThread) {
  if (!QFileInfo(kCard + "Normal").isDir()) GTEST_SKIP() << "no sample card";
  TripRunner runner;
  Deliveries got(runner);
  runner.Start(ScanCategory(kCard, "ALL"), 60);
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.finished; }, 30000));
  EXPECT_FALSE(got.offThread);
  EXPECT_EQ(got.readsBeforeGrouping, 0);
  ASSERT_EQ(got.listings.size(), 1u);
  const TripListing& l = *got.listings[0];
  ASSERT_EQ(l.trips.size(), 3u);
  EXPECT_EQ(l.clips[l.clipOfPath.value(kCard + "Manual/MANU240531_123440.MOV")].trip, 1);
  EXPECT_EQ(l.clips[l.clipOfPath.value(kCard + "Parking/PARK240531_124220.AVI")].trip, 3);
  ASSERT_EQ(got.routes.size(), 3u);
  for (const auto& [trip, deliveries] : got.routes) {
    ASSERT_EQ(deliveries.size(), 1u) << trip;
    // One leg per clip of the trip, each with its ten fixes at seconds 0..9.
    const TripRoute& r = *deliveries[0];
    ASSERT_EQ(r.legs.size(), l.trips[static_cast<size_t>(trip - 1)].clips.size()) << trip;
    for (const telemetry::RouteLeg& leg : r.legs) {
      ASSERT_EQ(leg.size(), 10u) << trip;
      EXPECT_EQ(leg.front().second, 0);
      EXPECT_EQ(leg.back().second, 9);
    }
  }
  // The figures brivan-cli trips prints for the drive.
  EXPECT_EQ(std::lround(got.routes[1][0]->figures.distanceM), 931);
  EXPECT_EQ(got.routes[1][0]->figures.maxKmh, 80);
  // The events of each clip come with the route, from the same read: the
  // drive's knocks stand in its Emergency clips, one each.
  for (const auto& [trip, deliveries] : got.routes) {
    const Trip& t = l.trips[static_cast<size_t>(trip - 1)];
    ASSERT_EQ(deliveries[0]->events.size(), t.clips.size()) << trip;
    for (size_t k = 0; k < t.clips.size(); ++k) {
      int knocks = 0;
      for (const telemetry::ClipEvent& e : deliveries[0]->events[k]) knocks += e.kind == telemetry::EventKind::kKnock;
      EXPECT_EQ(knocks, l.clips[t.clips[k]].category == QLatin1String("EVENT") ? 1 : 0)
          << l.clips[t.clips[k]].file.name.toStdString();
    }
  }
}

TEST(TripRunnerCard, AReplacedOrStoppedRunDeliversNothingMore) {
  if (!QFileInfo(kCard + "Normal").isDir()) GTEST_SKIP() << "no sample card";
  TripRunner runner;
  Deliveries got(runner);
  runner.Start(ScanCategory(kCard, "ALL"), 60);
  runner.Start(ScanCategory(kCard, "PARKING"), 600);
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.finished; }, 30000));
  QTest::qWait(100);
  ASSERT_EQ(got.listings.size(), 1u);
  EXPECT_EQ(got.listings[0]->clips.size(), 2u);
  EXPECT_EQ(got.listings[0]->trips.size(), 1u);
  EXPECT_EQ(got.routes.size(), 1u);

  TripRunner stopped;
  Deliveries none(stopped);
  stopped.Start(ScanCategory(kCard, "ALL"), 60);
  stopped.Stop();
  EXPECT_FALSE(stopped.IsRunning());
  QTest::qWait(200);
  EXPECT_TRUE(none.listings.empty());
  EXPECT_TRUE(none.routes.empty());
  EXPECT_FALSE(none.finished);
}

}  // namespace
}  // namespace brivan::catalogue
