/*
 * Checks how ConversationListModel::rowEdits gets from one order of ids to another, and how much
 * of a ConversationListView is painted after one row changes. The order tests are table driven:
 * the edits found are replayed on a plain list by applied(), so both the order reached and the
 * number of steps are compared. The paint test needs a window on screen and records what its
 * viewport paints.
 */
#include <QPaintEvent>
#include <QStringListModel>
#include <QtTest>

#include "app/src/home/conversation_list_model.h"
#include "app/src/home/conversation_list_view.h"
#include "widgets/paint_recorder.h"

using namespace tovan;
using tovan::testing::PaintRecorder;

namespace {

using RowEdit = ConversationListModel::RowEdit;

// One id per letter: "abc" is the rows a, b, c.
QStringList ids(const char* letters) {
  QStringList out;
  for (const char* c = letters; *c; ++c) out.append(QString(QLatin1Char(*c)));
  return out;
}

// Each edit works on the list as the earlier edits left it, so its indexes are not those of the
// starting order. An insert carries no id: the id is the one that after has at the same index, so
// abcd to abxcd inserts at 2 and takes x from after.at(2).
QStringList applied(QStringList rows, const QList<RowEdit>& edits, const QStringList& after) {
  for (const RowEdit& edit : edits) {
    switch (edit.kind) {
      case RowEdit::Kind::remove: rows.removeAt(edit.from); break;
      case RowEdit::Kind::move: rows.move(edit.from, edit.to); break;
      case RowEdit::Kind::insert: rows.insert(edit.to, after.at(edit.to)); break;
    }
  }
  return rows;
}

}  // namespace

class tst_ConversationListRows : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The edits turn the old order into the new one, and a row that went up or down is one move.
  void editsBetweenOrders_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("edits");
    const QStringList abcd = ids("abcd");
    QTest::newRow("unchanged") << abcd << abcd << 0;
    QTest::newRow("a row went to the top") << abcd << ids("cabd") << 1;
    // Moving b, c and d up one by one would give the same order in three steps; taking a from 0 to
    // 3 is one.
    QTest::newRow("the top row went to the end") << abcd << ids("bcda") << 1;
    QTest::newRow("neighbours swapped") << abcd << ids("acbd") << 1;
    QTest::newRow("inserted in the middle") << abcd << ids("abxcd") << 1;
    QTest::newRow("inserted at the top") << abcd << ids("xabcd") << 1;
    QTest::newRow("removed") << abcd << ids("acd") << 1;
    QTest::newRow("all removed") << abcd << QStringList() << 4;
    QTest::newRow("from none") << QStringList() << ids("ab") << 2;
    // One way in three steps: abcd, acd without b, dac with d in front, dxac with x at 1.
    QTest::newRow("removed, moved and inserted") << abcd << ids("dxac") << 3;
  }
  void editsBetweenOrders() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, edits);
    const auto found = ConversationListModel::rowEdits(before, after, ConversationListModel::kMaxRowEdits);
    QVERIFY(found);
    QCOMPARE(applied(before, *found, after), after);
    QCOMPARE(found->size(), edits);
  }

  // Orders the edits cannot express, or only with many steps, are left to a reset.
  void noEditsForRepeatedIdsOrTooManySteps() {
    QStringList many;
    for (int i = 0; i < 40; ++i) many.append(QString::number(i));
    QStringList reversed(many.crbegin(), many.crend());
    // In a reversed list no two rows keep their order, so at least 39 of the 40 have to move.
    QVERIFY(!ConversationListModel::rowEdits(many, reversed, ConversationListModel::kMaxRowEdits));
    // With a repeated id it is open which row is meant, whether the repeat is in the old order or
    // in the new one.
    QVERIFY(!ConversationListModel::rowEdits(ids("aa"), ids("a"), ConversationListModel::kMaxRowEdits));
    QVERIFY(!ConversationListModel::rowEdits(ids("a"), ids("aa"), ConversationListModel::kMaxRowEdits));
  }

  // A row whose data changed is the only one painted again.
  void aChangedRowRepaintsOnlyItself() {
    QStringListModel model;
    QStringList rows;
    for (int i = 0; i < 20; ++i) rows.append(QStringLiteral("会话 %1").arg(i));
    model.setStringList(rows);
    ConversationListView view;
    view.setModel(&model);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Lets the paints from showing the window pass before the recorder starts.
    QCoreApplication::processEvents();
    PaintRecorder recorder(view.viewport());
    model.setData(model.index(3), QStringLiteral("新消息"));
    QTRY_VERIFY(!recorder.painted.isEmpty());
    // Another row painted late would widen the bounding rectangle compared below.
    QCoreApplication::processEvents();
    QCOMPARE(recorder.painted.boundingRect(), view.visualRect(model.index(3)));
  }
};

QTEST_MAIN(tst_ConversationListRows)
#include "tst_conversation_list_rows.moc"
