// The clip list: the empty row, sorting by date and by header, numbering,
// dropping the rows of clips that went.
#include <gtest/gtest.h>

#include <QHash>

#include "catalogue/clip_list_model.h"

using namespace brivan::catalogue;

namespace {

// Builds a row as the scan would: the path is "/c/" plus the name, the size and mtime come from
// the arguments, ListFormats is left default and the type text is "t". The date sort orders rows
// by mtime and the size sort by size.
ClipRow Row(const char* name, int64_t mtime, int64_t size) {
  ClipFile f{name, QString("/c/") + name, size, mtime};
  return MakeClipRow(f, ListFormats{}, "t");
}

// Collects one column's cell texts from the top row down through Cell. On an empty model this
// still returns one entry, the empty row's.
QStringList Column(const ClipListModel& m, int column) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.Cell(r, column);
  return out;
}

}  // namespace

// A new model already shows one row and reports itself empty. SetRows with no rows keeps it that
// way, and numbering gives that row "1".
TEST(ClipListModel, EmptyListIsOneEmptyRowNumberedOne) {
  ClipListModel m;
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_TRUE(m.IsEmptyList());
  m.SetRows({});
  m.SortByDateAndNumber();
  EXPECT_EQ(Column(m, kColNumber), QStringList({"1"}));
  EXPECT_EQ(m.Cell(0, kColName), "");
  EXPECT_EQ(m.columnCount(), 8);
}

TEST(ClipListModel, EventsColumnDotsTheClipsWithEventsAndSortsByTheirCount) {
  ClipListModel m;
  m.AppendRows({Row("A.AVI", 100, 1), Row("B.AVI", 200, 1), Row("C.AVI", 300, 1), Row("D.AVI", 400, 1)});
  // Not read yet, none, three, one.
  const QHash<QString, int> counts{{"/c/B.AVI", 0}, {"/c/C.AVI", 3}, {"/c/D.AVI", 1}};
  // Paths missing from the hash count -1 (A, not read yet). B has 0, C has 3 and D has 1, so only
  // C and D get the dot and a tooltip.
  m.SetEvents([&](const QString& path) { return counts.value(path, -1); });
  m.SetEventsText([](const QString& path) { return "events of " + path; });
  const QString dot = QString(QChar(kEventsDot));
  EXPECT_EQ(Column(m, kColEvents), QStringList({"", "", dot, dot}));
  EXPECT_EQ(m.data(m.index(2, kColEvents), Qt::ToolTipRole).toString(), "events of /c/C.AVI");
  EXPECT_FALSE(m.data(m.index(1, kColEvents), Qt::ToolTipRole).isValid());  // none: nothing to say
  // Descending by event count: C (3), D (1), B (0), then A (-1). The unread clip sorts below the
  // clip with no events.
  m.SortByColumn(kColEvents, Qt::DescendingOrder);
  EXPECT_EQ(Column(m, kColName), QStringList({"C.AVI", "D.AVI", "B.AVI", "A.AVI"}));
}

TEST(ClipListModel, DateSortNumbersAndHeaderSortsRenumber) {
  ClipListModel m;
  m.AppendRows({Row("B.AVI", 300, 5000), Row("A.AVI", 100, 900000)});
  // The sort below covers both AppendRows batches together. By mtime 100, 200 and 300 that gives
  // A, C, B, numbered 1 to 3.
  m.AppendRows({Row("C.AVI", 200, 100)});
  m.SortByDateAndNumber();
  EXPECT_EQ(Column(m, kColName), QStringList({"A.AVI", "C.AVI", "B.AVI"}));
  EXPECT_EQ(Column(m, kColNumber), QStringList({"1", "2", "3"}));

  m.SortByColumn(kColSize, Qt::AscendingOrder);  // by value, not by text
  EXPECT_EQ(Column(m, kColName), QStringList({"C.AVI", "B.AVI", "A.AVI"}));
  // A header sort renumbers the rows from the top in their new order, rather than keeping each
  // clip's old number.
  EXPECT_EQ(Column(m, kColNumber), QStringList({"1", "2", "3"}));
  m.SortByColumn(kColName, Qt::DescendingOrder);
  EXPECT_EQ(Column(m, kColName), QStringList({"C.AVI", "B.AVI", "A.AVI"}));
  // The list's direction now descends, and the date sort follows it.
  m.SortByDateAndNumber();
  // With the direction descending, the mtimes run 300, 200, 100, which gives B, C, A.
  EXPECT_EQ(Column(m, kColName), QStringList({"B.AVI", "C.AVI", "A.AVI"}));
}

TEST(ClipListModel, DroppedRowsLeaveTheRestNumberedInTheirOrder) {
  ClipListModel m;
  m.SetRows({Row("A.AVI", 100, 1), Row("B.AVI", 200, 1), Row("C.AVI", 300, 1)});
  m.NumberRows();
  // Returns a predicate that matches a row by its name cell, so DropRows can be told which clip to
  // drop.
  auto named = [](const char* name) { return [name](const ClipRow& r) { return r.cells[kColName] == name; }; };
  EXPECT_EQ(m.DropRows(named("X.AVI")), 0);
  EXPECT_EQ(m.DropRows(named("B.AVI")), 1);
  EXPECT_EQ(Column(m, kColName), QStringList({"A.AVI", "C.AVI"}));
  EXPECT_EQ(Column(m, kColNumber), QStringList({"1", "2"}));
  // Dropping every remaining row returns 2 and leaves the model empty. The next call drops
  // nothing, because the placeholder row is not counted as a clip.
  EXPECT_EQ(m.DropRows([](const ClipRow&) { return true; }), 2);
  EXPECT_TRUE(m.IsEmptyList());
  EXPECT_EQ(m.DropRows([](const ClipRow&) { return true; }), 0);  // the empty row stays
  EXPECT_EQ(m.rowCount(), 1);
}

TEST(ClipListModel, RetranslatesTypesAndKeepsThePathColumn) {
  ClipListModel m;
  m.SetRows({Row("FILE1.AVI", 1, 1)});
  // FILE… is a Normal clip (text 128).
  m.RetranslateTypes([](int id) { return id == 128 ? QString("Normal") : QString(); });
  EXPECT_EQ(m.Cell(0, kColType), "Normal");
  EXPECT_EQ(m.Cell(0, kColPath), "/c/FILE1.AVI");
  EXPECT_EQ(m.data(m.index(0, kColSize), Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
}
