// Decode and encode of a chat snapshot of 500 conversations x 50 messages, the stored snapshot's JSON text.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>

#include "chat_snapshot_seed.h"
#include "core/json/json_text.h"
#include "features/chat/model/friend_dm_snapshot.h"

using namespace tovan;

namespace {

constexpr int kConversations = 500;
constexpr int kMessagesPerConversation = 50;
// Must be at least one, since the minimum reads the first sample. An odd count gives the median a
// true middle: with 9 samples, index 4 has four on each side.
constexpr int kRounds = 9;

FriendDmSnapshot buildSnapshot() { return bench::seededChatSnapshot(kConversations, kMessagesPerConversation); }

struct Timing {
  double medianMs;
  double minMs;
};

// Times fn; the value it returns is destroyed outside the timing, as a caller would keep it.
template <typename Fn>
Timing measure(Fn&& fn) {
  QList<double> samples;
  for (int round = 0; round < kRounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    auto result = fn();
    samples.append(timer.nsecsElapsed() / 1e6);
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.first()};
}

void report(const char* what, Timing timing, qsizetype bytes) {
  // Decimal megabytes over the median in seconds: 20,000,000 bytes in 100 ms print as 200 MB/s.
  // The rows that never touch text are also rated against the text's size, so all rows compare
  // directly.
  qInfo("%-28s median %8.2f ms  min %8.2f ms  %8.1f MB/s", what, timing.medianMs, timing.minMs,
        bytes / 1e6 / (timing.medianMs / 1e3));
}

}  // namespace

class BenchChatSnapshotCodec : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void decodeAndEncode() {
    const FriendDmSnapshot snapshot = buildSnapshot();
    const QByteArray text = toJsonText(snapshot.toJson());
    // The round trip must restore an equal snapshot; otherwise the test ends here, before anything
    // is timed.
    QVERIFY(FriendDmSnapshot::fromJson(parseJsonText(text).toObject()) == snapshot);
    qInfo("snapshot: %d conversations x %d messages, %.2f MB of JSON text", kConversations, kMessagesPerConversation,
          text.size() / 1e6);

    // Both trees are made ahead of the timings, so the read and write rows below measure one half
    // of the work each.
    const JsonObject parsed = parseJsonText(text).toObject();
    const JsonObject built = snapshot.toJson();
    // Decoding includes freeing the intermediate JSON tree.
    report("decode (text -> snapshot)",
           measure([&] { return FriendDmSnapshot::fromJson(parseJsonText(text).toObject()); }), text.size());
    // The tree is the returned value here, so freeing it is not timed; the two partial rows can
    // add up to less than the whole decode.
    report("  of which JSON parse", measure([&] { return parseJsonText(text); }), text.size());
    report("  of which record read", measure([&] { return FriendDmSnapshot::fromJson(parsed); }), text.size());
    report("encode (snapshot -> text)", measure([&] { return toJsonText(snapshot.toJson()); }), text.size());
    report("  of which record write", measure([&] { return snapshot.toJson(); }), text.size());
    report("  of which JSON write", measure([&] { return toJsonText(built); }), text.size());
    // Encoding the same snapshot again must give identical bytes, so the output may not vary
    // between calls.
    const QByteArray encoded = toJsonText(snapshot.toJson());
    QCOMPARE(encoded, text);
  }
};

QTEST_GUILESS_MAIN(BenchChatSnapshotCodec)
#include "bench_chat_snapshot_codec.moc"
