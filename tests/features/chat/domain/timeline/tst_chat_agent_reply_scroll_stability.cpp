/*
 * Checks how the scroll position is corrected while an agent reply grows. A playback change notes
 * the current position and queues one frame job, and that job compares the position with the new
 * layout and jumps if needed. The tests therefore call step(), alter the metrics or the anchor as
 * a layout would, and then call runFrame().
 */
#include <QtTest>

#include "features/chat/domain/timeline/chat_agent_reply_scroll_stability_coordinator.h"

using namespace tovan;

namespace {

// A list of fixed metrics, an anchor with a top, and a frame queue run by hand.
struct FakeList {
  // Offset 0 of at most 1000 is a reader away from the bottom; tests that start at the bottom set
  // the offset to 1000.
  std::optional<ChatScrollMetrics> metrics = ChatScrollMetrics{0, 0, 1000};
  std::optional<QString> anchor = QStringLiteral("client:a");
  std::optional<double> anchorTop = 100;
  QList<double> jumps;
  std::vector<std::function<void()>> frames;

  void runFrame() {
    // The queue is taken out before it runs, so a job queued by a step waits for the next frame.
    auto now = std::move(frames);
    frames.clear();
    for (auto& step : now) step();
  }
};

struct Fixture {
  // The coordinator comes last because it uses the other members. Its callbacks capture the
  // fixture's address, so a fixture must not be copied or moved.
  FakeList list;
  // Drops every callback it is given, so work scheduled through this controller does not run in
  // these tests.
  ChatRenderStabilityController render{[](std::function<void()>) {}};
  ChatReplyPlaybackNotifier playback;
  ChatAgentReplyScrollStabilityCoordinator coordinator{
      ChatScrollPort{[this] { return list.metrics; },
                     [this](double offset) {
                       list.jumps.append(offset);
                       if (list.metrics) list.metrics->offset = offset;
                     }},
      render, [this] { return list.anchor; },
      [this](const QString& key) { return key == list.anchor ? list.anchorTop : std::nullopt; },
      [this](std::function<void()> step) { list.frames.push_back(std::move(step)); }};

  Fixture() { coordinator.bind(&playback); }
  void step() { Q_EMIT playback.changed(); }
};

}  // namespace

class ChatAgentReplyScrollStabilityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aReplyGrowingAtTheBottomKeepsTheBottom() {
    Fixture f;
    f.list.metrics = ChatScrollMetrics{1000, 0, 1000};
    for (int grown = 1; grown <= 3; ++grown) {
      f.step();
      f.step();  // one frame job at a time
      QCOMPARE(f.list.frames.size(), size_t(1));
      // The end moves from 1000 to 1024, 1048 and 1072, and each frame must follow with exactly
      // one jump.
      f.list.metrics->maxOffset += 24;
      f.list.runFrame();
      QCOMPARE(f.list.jumps.size(), grown);
      QCOMPARE(f.list.metrics->offset, f.list.metrics->maxOffset);
    }
  }

  void aReaderFurtherUpKeepsTheFirstVisibleMessage() {
    Fixture f;
    f.step();
    // The anchor's top moves from 100 to 130, so the offset goes from 0 to 30 to keep the message
    // in place.
    f.list.anchorTop = 130;  // the rows above grew by 30 px
    f.list.runFrame();
    QCOMPARE(f.list.jumps, QList<double>{30});

    // Less than a pixel: nothing.
    f.step();
    // The second step noted a top of 130, so the shift is only 0.6.
    f.list.anchorTop = 130.6;
    f.list.runFrame();
    QCOMPARE(f.list.jumps.size(), 1);
  }

  void noCorrectionWhenTheUserScrolledOrNoAnchor() {
    Fixture f;
    f.step();
    f.list.metrics->offset = 40;  // the user scrolled before the frame ended
    // A shift of 60 would call for a jump, but the offset is no longer the one noted at the step,
    // so the user's own scrolling wins.
    f.list.anchorTop = 160;
    f.list.runFrame();
    QVERIFY(f.list.jumps.isEmpty());

    // Only the growing reply is visible: no anchor, no job.
    f.list.anchor.reset();
    f.step();
    QVERIFY(f.list.frames.empty());
    QVERIFY(!f.coordinator.framePending());

    // No scroll position: nothing.
    f.list.metrics.reset();
    f.step();
    QVERIFY(f.list.frames.empty());
  }

  void rebindingAndDisposalDropPendingJobs() {
    Fixture f;
    f.list.metrics = ChatScrollMetrics{1000, 0, 1000};
    f.step();
    ChatReplyPlaybackNotifier next;
    const int generation = f.coordinator.generation();
    f.coordinator.bind(&next);
    f.coordinator.bind(&next);
    // The second bind() to the same playback changes nothing, so two calls raise the generation by
    // one.
    QCOMPARE(f.coordinator.generation(), generation + 1);
    // The job queued before the rebinding would now jump to 1100 if it were still valid.
    f.list.metrics->maxOffset = 1100;
    f.list.runFrame();
    QVERIFY(f.list.jumps.isEmpty());
    // The old playback no longer moves the list.
    Q_EMIT f.playback.changed();
    QVERIFY(f.list.frames.empty());

    Q_EMIT next.changed();
    f.coordinator.dispose();
    f.list.runFrame();
    QVERIFY(f.list.jumps.isEmpty());
    // Disposal is final: binding again throws instead of reviving the coordinator.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, f.coordinator.bind(&next));
  }
};

QTEST_GUILESS_MAIN(ChatAgentReplyScrollStabilityTest)
#include "tst_chat_agent_reply_scroll_stability.moc"
