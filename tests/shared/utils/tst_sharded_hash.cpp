/*
 * Checks a hash table that is split into shards and shares its data between copies until one of
 * them is written to: copy independence, iteration, lookup, removal and equality. The tests read a
 * table back through asHash, which walks it with its own iterators into a QHash, so contents can
 * be compared with a plain container. Tables made by filled store {i, i + 1} under key(i), so the
 * expected value of an entry follows from its index alone.
 */
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <numeric>

#include "shared/utils/sharded_hash.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

using Table = ShardedHash<QString, QList<int>>;
using Edit = std::function<void(Table&)>;

QString key(int i) { return u"c-%1"_s.arg(i); }

// Enough keys that every shard holds several.
Table filled(int count) {
  Table table;
  for (int i = 0; i < count; ++i) table.insert(key(i), {i, i + 1});
  return table;
}

QHash<QString, QList<int>> asHash(const Table& table) {
  QHash<QString, QList<int>> hash;
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    // A plain insert would overwrite a repeated key and hide the double visit, so it is caught
    // first. qFatal ends the whole program; QVERIFY expands to a bare return, which does not fit a
    // function that returns a hash.
    if (hash.contains(it.key())) qFatal("key met twice: %s", qPrintable(it.key()));
    hash.insert(it.key(), it.value());
  }
  return hash;
}

}  // namespace

// Test-data columns store their values by meta-type, so the function type is declared to that
// system.
Q_DECLARE_METATYPE(Edit)

class ShardedHashTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A write to either copy leaves the other as it was, whichever shard the key falls in.
  void copiesAreIndependentAfterAWrite_data() {
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("writeToCopy");
    // Each edit has to change a table of 200 entries for real, because the test also requires the
    // written side to differ from before. For example key(3) goes from {3, 4} to {7}, and key(40)
    // from {40, 41} to {40, 41, 7}.
    const QList<std::pair<const char*, Edit>> edits{
        {"insert new", [](Table& t) { t.insert(u"new"_s, {7}); }},
        {"insert over", [](Table& t) { t.insert(key(3), {7}); }},
        {"subscript new", [](Table& t) { t[u"new"_s].append(7); }},
        {"subscript existing", [](Table& t) { t[key(40)].append(7); }},
        {"remove", [](Table& t) { QVERIFY(t.remove(key(5))); }},
        {"take",
         [](Table& t) {
           // A failed check in here is recorded but returns from the lambda only; the test
           // function goes on with its own checks.
           QCOMPARE(t.take(key(6)), QList<int>({6, 7}));
         }},
        {"clear", [](Table& t) { t.clear(); }},
    };
    for (const auto& [name, edit] : edits) {
      QTest::addRow("%s, to the copy", name) << edit << true;
      QTest::addRow("%s, to the original", name) << edit << false;
    }
  }
  void copiesAreIndependentAfterAWrite() {
    QFETCH(Edit, edit);
    QFETCH(bool, writeToCopy);
    Table original = filled(200);
    // The snapshot goes into a separate container before the copy exists, so it cannot change
    // along with either table.
    const QHash<QString, QList<int>> before = asHash(original);
    Table copy = original;
    // Without sharing at the start, the checks below would pass without ever testing the split on
    // write.
    QVERIFY(copy.isSharedWith(original));
    Table& written = writeToCopy ? copy : original;
    const Table& kept = writeToCopy ? original : copy;
    edit(written);
    QCOMPARE(asHash(kept), before);
    QCOMPARE(kept.size(), 200);
    QVERIFY(asHash(written) != before);
    // Compares the reported size with the number of entries met by iterating: 201 after "insert
    // new", 199 after "take", 0 after "clear".
    QCOMPARE(written.size(), asHash(written).size());
  }

  // Every entry once, for an empty table, a single entry, one per shard at most and many per shard.
  void iterationSeesEveryEntryOnce_data() {
    QTest::addColumn<int>("count");
    for (const int count : {0, 1, 20, 1000}) QTest::addRow("%d", count) << count;
  }
  void iterationSeesEveryEntryOnce() {
    QFETCH(int, count);
    const Table table = filled(count);
    const QHash<QString, QList<int>> seen = asHash(table);
    QCOMPARE(seen.size(), count);
    QCOMPARE(table.size(), count);
    for (int i = 0; i < count; ++i) QCOMPARE(seen.value(key(i)), QList<int>({i, i + 1}));
    QStringList keys = table.keys();
    QCOMPARE(keys.size(), count);
    // The order of keys is unspecified in both containers, so both lists are sorted before they
    // are compared.
    keys.sort();
    QStringList expected = seen.keys();
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(table.values().size(), count);
    qsizetype ranged = 0;
    // The comparison adds 1 for a list that still has its two elements, so the sum reaches count
    // only if the range loop meets all entries intact.
    for (const QList<int>& list : table) ranged += list.size() == 2;
    QCOMPARE(ranged, count);
  }

  void lookupsAndRemoval() {
    Table table = filled(100);
    QVERIFY(table.contains(key(42)));
    QCOMPARE(table.value(key(42)), QList<int>({42, 43}));
    QCOMPARE(table.constFind(key(42)).key(), key(42));
    QCOMPARE(*table.constFind(key(42)), QList<int>({42, 43}));
    QVERIFY(table.constFind(u"missing"_s) == table.cend());
    QCOMPARE(table.value(u"missing"_s), QList<int>());
    QCOMPARE(table.value(u"missing"_s, {9}), QList<int>({9}));

    // Removing a missing key changes nothing, not even the sharing.
    const Table copy = table;
    QVERIFY(!table.remove(u"missing"_s));
    QVERIFY(table.isSharedWith(copy));

    // The copy made above is still alive, so the first removal starts from shared data. Even
    // indices go and odd ones stay, which is why 42 is looked up as gone and 43 as present.
    for (int i = 0; i < 100; i += 2) QVERIFY(table.remove(key(i)));
    QCOMPARE(table.size(), 50);
    QVERIFY(!table.contains(key(42)));
    QVERIFY(table.constFind(key(42)) == table.cend());
    QVERIFY(table.contains(key(43)));
    QCOMPARE(asHash(table).size(), 50);
    // Inserting over an existing key does not grow the table.
    table.insert(key(43), {1});
    QCOMPARE(table.size(), 50);
    for (int i = 1; i < 100; i += 2) QVERIFY(table.remove(key(i)));
    QVERIFY(table.isEmpty());
    QVERIFY(table.cbegin() == table.cend());
    // A table emptied by removals must equal one that never held anything.
    QCOMPARE(table, Table());
  }

  void equalityDoesNotDependOnOrder() {
    QList<int> order(300);
    std::iota(order.begin(), order.end(), 0);
    Table forward;
    // Only one side reserves room, so equality must not depend on capacity.
    forward.reserve(order.size());
    for (const int i : order) forward.insert(key(i), {i});
    // The order differs from run to run, so a failure here may not come back with the next run.
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    Table shuffled;
    for (const int i : order) shuffled.insert(key(i), {i});
    // Built through a detour: an extra entry inserted and removed again.
    shuffled.insert(u"extra"_s, {1});
    QVERIFY(forward != shuffled);
    shuffled.remove(u"extra"_s);
    QVERIFY(forward == shuffled);
    // Equal but unshared tables show that the contents were compared, not just the identity of
    // shared data.
    QVERIFY(!forward.isSharedWith(shuffled));

    // Key 17 held {17}, so both tables keep the same keys and size and differ in one value only.
    shuffled.insert(key(17), {18});
    QVERIFY(forward != shuffled);
    QVERIFY(Table() == Table{});
    QVERIFY(Table({{u"a"_s, {1}}}) != Table());
  }
};

QTEST_GUILESS_MAIN(ShardedHashTest)
#include "tst_sharded_hash.moc"
