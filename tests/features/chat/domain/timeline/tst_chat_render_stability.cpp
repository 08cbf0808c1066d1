/*
 * Checks when a chat view follows its bottom, when it keeps the reader's place, and how changes
 * are gathered into one rebuild per frame. The controller receives a frame queue from outside; the
 * tests pass a manual one, so a frame happens exactly when runFrame is called. A decision about
 * the anchor can leave a follow intent behind, which is read once and then cleared.
 */
#include <QtTest>
#include <cmath>

#include "features/chat/domain/timeline/chat_render_stability_controller.h"

using namespace tovan;

namespace {

// A frame queue the test runs by hand.
struct ManualFrames {
  std::vector<std::function<void()>> steps;
  // The returned function captures this, so the ManualFrames object must outlive the controller
  // and stay in place.
  ChatRenderStabilityController::FrameQueue queue() {
    return [this](std::function<void()> step) { steps.push_back(std::move(step)); };
  }
  void runFrame() {
    // The steps are taken out first, so one queued while running waits for the next frame and
    // cannot disturb the loop.
    auto now = std::move(steps);
    steps.clear();
    for (auto& step : now) step();
  }
};

ChatScrollMetrics at(double offset, double max) { return ChatScrollMetrics{offset, 0, max}; }

}  // namespace

class ChatRenderStabilityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void nearBottom_data() {
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("near");
    QTest::newRow("at the bottom") << 1000.0 << 1000.0 << true;
    // The limit is inclusive: 1000 - 904 = 96 is near, 97 is not.
    QTest::newRow("96 px above") << 904.0 << 1000.0 << true;
    QTest::newRow("97 px above") << 903.0 << 1000.0 << false;
    QTest::newRow("not a number") << std::nan("") << 1000.0 << false;
  }

  void nearBottom() {
    QFETCH(double, offset);
    QFETCH(double, max);
    QFETCH(bool, near);
    ManualFrames frames;
    ChatRenderStabilityController controller(frames.queue());
    QCOMPARE(controller.isNearBottom(at(offset, max)), near);
    QVERIFY(controller.isNearBottom(std::nullopt));
    // Near the bottom a change follows it; farther up it keeps the reader's anchor.
    QCOMPARE(controller.shouldPreserveAnchorForSnapshot(at(offset, max)), !near);
    // Depends on the shouldPreserveAnchorForSnapshot call before it, which records the intent.
    // Taking it also clears it, as the next check shows.
    QCOMPARE(controller.takeBottomFollowIntent(),
             near ? ChatBottomFollowIntent::passiveNearBottom : ChatBottomFollowIntent::none);
    QCOMPARE(controller.takeBottomFollowIntent(), ChatBottomFollowIntent::none);
  }

  void userSendNeverPreservesTheAnchor() {
    ManualFrames frames;
    ChatRenderStabilityController controller(frames.queue());
    QVERIFY(!controller.shouldPreserveAnchorForSnapshot(std::nullopt));
    controller.requestUserSendFollow();
    QVERIFY(!controller.shouldPreserveAnchorForSnapshot(at(0, 5000)));
    QCOMPARE(controller.takeBottomFollowIntent(), ChatBottomFollowIntent::userSend);
    // The send request was used up by the take, so the same position now keeps its anchor.
    QVERIFY(controller.shouldPreserveAnchorForSnapshot(at(0, 5000)));
  }

  void tenChangesInOneFrameRebuildOnce() {
    ManualFrames frames;
    ChatRenderStabilityController controller(frames.queue());
    int rebuilds = 0;
    for (int i = 0; i < 10; ++i) controller.scheduleFrameRebuild(true, [&] { ++rebuilds; });
    QVERIFY(controller.frameRebuildPending());
    QCOMPARE(rebuilds, 0);
    frames.runFrame();
    QCOMPARE(rebuilds, 1);
    QVERIFY(!controller.frameRebuildPending());
    controller.scheduleFrameRebuild(true, [&] { ++rebuilds; });
    frames.runFrame();
    QCOMPARE(rebuilds, 2);

    // Not shown: nothing queued. Disposed: a queued rebuild does not run.
    controller.scheduleFrameRebuild(false, [&] { ++rebuilds; });
    QVERIFY(frames.steps.empty());
    controller.scheduleFrameRebuild(true, [&] { ++rebuilds; });
    controller.requestUserSendFollow();
    controller.dispose();
    // The queued step still runs after dispose, but must not call the rebuild.
    frames.runFrame();
    QCOMPARE(rebuilds, 2);
    QVERIFY(!controller.frameRebuildPending());
    QCOMPARE(controller.bottomFollowIntent(), ChatBottomFollowIntent::none);
  }
};

QTEST_GUILESS_MAIN(ChatRenderStabilityTest)
#include "tst_chat_render_stability.moc"
