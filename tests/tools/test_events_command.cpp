// brivan-cli events run as a process on the sample card: the knocks the maker
// puts in the middle of each Emergency clip, the rules given on the command
// line, a clip that cannot be read, and what a source that is none gives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kCard = QStringLiteral(BRIVAN_TESTCARD_DIR);

struct CliRun {
  int code = -1;
  QString out;
  QString err;
};

CliRun Events(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(BRIVAN_CLI), QStringList{QStringLiteral("events")} + args);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

TEST(EventsCommand, FindsTheKnockOfEachEmergencyClipAndNothingElse) {
  const CliRun run = Events({kCard});
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  const QStringList lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
  for (const QString& line : lines) {
    const QStringList f = line.split(QLatin1Char('\t'));
    ASSERT_EQ(f.size(), 8) << line.toStdString();
    EXPECT_TRUE(f[0].contains(QStringLiteral("/Emergency/EMER240531_")));
    EXPECT_EQ(f[1], QStringLiteral("4.9"));  // the maker knocks in the middle of the 10 s clip
    EXPECT_EQ(f[2], QStringLiteral("knock"));
    EXPECT_GT(f[3].toDouble(), 6.0);
    EXPECT_GT(f[4].toInt(), 0);
    EXPECT_NEAR(f[5].toDouble(), 37.55, 0.01);
    EXPECT_NEAR(f[6].toDouble(), 127.03, 0.01);
    // The camera's clock of the knock: the clip's name time plus 4.9 s.
    const QString stamp = f[0].section(QLatin1Char('_'), -1).left(6);
    EXPECT_EQ(f[7], QStringLiteral("2024-05-31T") + stamp.left(2) + QLatin1Char(':') + stamp.mid(2, 2) +
                        QLatin1Char(':') + QString::number(stamp.mid(4, 2).toInt() + 4).rightJustified(2, QLatin1Char('0')) +
                        QStringLiteral(".9"));
  }
  // A clip alone gives its own lines, whatever else the card holds.
  const QString clip = lines[0].section(QLatin1Char('\t'), 0, 0);
  const CliRun alone = Events({clip});
  ASSERT_EQ(alone.code, 0);
  EXPECT_EQ(Lines(alone.out), QStringList{lines[0]});
}

TEST(EventsCommand, RulesOnTheCommandLineAndJson) {
  // No knock reaches 7 G; the drive reaches 80 km/h, above 70 for longer than 3 s.
  const CliRun run = Events({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--knock"),
                          QStringLiteral("7"), QStringLiteral("--speed"), QStringLiteral("70"), kCard});
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  const QJsonArray events = QJsonDocument::fromJson(run.out.toUtf8()).array();
  ASSERT_FALSE(events.isEmpty()) << run.out.toStdString();
  for (const auto& v : events) {
    const QJsonObject e = v.toObject();
    EXPECT_EQ(e[QStringLiteral("kind")].toString(), QStringLiteral("speeding"));
    EXPECT_GT(e[QStringLiteral("size")].toDouble(), 70);
    EXPECT_TRUE(e.contains(QStringLiteral("camera_time")));
  }
  EXPECT_TRUE(Events({QStringLiteral("--knock"), QStringLiteral("7"), kCard}).out.isEmpty());
}

TEST(EventsCommand, ExitStatusForWhatIsNoSourceOrCannotBeRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    QStringList args;
    int code;
    const char* word;
  };
  QFile bad(dir.filePath(QStringLiteral("FILE240531_120000.AVI")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a clip at all");
  bad.close();
  QFile text(dir.filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.close();
  const Case cases[] = {
      {{dir.filePath(QStringLiteral("missing"))}, 2, "no such file or folder"},
      {{text.fileName()}, 2, "not a card, folder or AVI/MOV/MP4 clip"},
      {{}, 2, "no source given"},
      {{QStringLiteral("--knock"), QStringLiteral("0"), kCard}, 2, "--knock takes a number above 0"},
      {{QStringLiteral("--speed"), QStringLiteral("55.5"), kCard}, 2, "whole km/h"},
      {{QStringLiteral("--format"), QStringLiteral("xml"), kCard}, 2, "unknown format"},
      {{kCard, kCard}, 2, "one SOURCE only"},
      {{bad.fileName()}, 1, "RIFF"},
      {{QDir(dir.path()).path()}, 1, "RIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const CliRun run = Events(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_TRUE(run.err.contains(QLatin1String(c.word))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
  }
}

}  // namespace
