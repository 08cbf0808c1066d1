/*
 * Exercises small feedback widgets: toasts, the button pair of a dialog and inline notices. Toast
 * timing runs on a manual clock, so two seconds pass through calls to advance and not by waiting.
 * The current toast is state shared by all tests, so cleanup deletes one that is still there. A
 * toast that was replaced or has run out stops being current at once, while its widget is only
 * counted as gone after deferred deletes are handled.
 */
#include <QPushButton>
#include <QtTest>

#include "core/logging/debug_console.h"
#include "core/theme/appearance.h"
#include "manual_clock.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/inline_notice.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

struct Window {
  Window() {
    widget.resize(400, 300);
    overlay = new OverlayLayer(&widget);
    // Stands for a widget somewhere in the window; showWithContext is given this child and has to
    // find the overlay from there.
    child = new QWidget(&widget);
  }
  QList<QWidget*> toasts() const { return overlay->findChildren<QWidget*>(QStringLiteral("appToast")); }
  QWidget widget;
  OverlayLayer* overlay;
  QWidget* child;
};

// A null toast gives an empty text, so a missing toast shows up as a failed comparison and not as
// a crash.
QString toastText(QWidget* toast) { return toast ? toast->accessibleName() : QString(); }

}  // namespace

class AppFeedbackTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() {
    if (auto* toast = AppToast::current()) delete toast;
  }

  void aNewToastReplacesTheOldOneAndLastsTwoSecondsFromItsOwnStart() {
    // Declared before the window and so destroyed after it: the manual clock is still in place
    // while the toasts in the window go away.
    ScopedManualClock time;
    Window window;
    AppToast::showWithContext(window.child, QStringLiteral("第一条"));
    time.clock.advance(100);
    AppToast::showWithContext(window.child, QStringLiteral("第二条"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(window.toasts().size(), 1);
    QCOMPARE(toastText(AppToast::current()), QStringLiteral("第二条"));

    time.clock.advance(1950);  // past the first toast's 2 s: its timer was cancelled
    QCOMPARE(toastText(AppToast::current()), QStringLiteral("第二条"));
    // The clock now stands at 2100, exactly 2000 after the second toast began at 100, and that is
    // the moment it has to go.
    time.clock.advance(50);
    QVERIFY(!AppToast::current());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.toasts().isEmpty());
    // Covers both timers, the one that ran out and the one cancelled by the replacement.
    QCOMPARE(time.clock.activeTimerCount(), 0);
  }

  void dismissingAReplacedToastRemovesNothing() {
    ScopedManualClock time;
    Window window;
    AppToastHandle first = AppToast::showOverlay(window.overlay, QStringLiteral("一"));
    AppToastHandle second = AppToast::showOverlay(window.overlay, QStringLiteral("二"));
    // A handle stands for its own toast, not for whichever is current, so this stale one must
    // leave the second toast alone.
    first.dismiss();
    QCOMPARE(toastText(AppToast::current()), QStringLiteral("二"));
    // Copied before the dismissal, so that two handles to the same, already dismissed toast can be
    // tried below.
    AppToastHandle copy = second;
    second.dismiss();
    QVERIFY(!AppToast::current());
    // A toast shown meanwhile is not touched by a second dismiss of the same handle.
    AppToast::showOverlay(window.overlay, QStringLiteral("三"));
    copy.dismiss();
    second.dismiss();
    QCOMPARE(toastText(AppToast::current()), QStringLiteral("三"));
  }

  void withoutAnOverlayTheNativeToastIsAskedAndNoHandleIsReturned() {
    QStringList printed;
    setDebugConsoleSink([&printed](const QString& line) { printed << line; });
    QWidget lonely;
    // The widget has no overlay around it, so there is nothing to dismiss later and the returned
    // optional is empty.
    QVERIFY(!AppToast::showWithContext(&lonely, QStringLiteral("已复制")).has_value());
    QVERIFY(!AppToast::current());
    QCOMPARE(printed, QStringList{QStringLiteral("AppToast skipped: native toast unavailable: 已复制")});
    QCOMPARE(runTask(AppToast::show(QStringLiteral("x"))), std::optional(false));
    // Takes out the sink, which refers to the local list printed.
    setDebugConsoleSink({});
  }

  void toastLetsPointerEventsThrough() {
    Window window;
    AppToast::showOverlay(window.overlay, QStringLiteral("提示"));
    // Qt skips a widget with this attribute, and its children, when it delivers mouse events, so
    // presses reach what lies beneath.
    QVERIFY(AppToast::current()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(window.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
  }

  void dialogActionsToneAndMissingActions() {
    int confirmed = 0;
    AppDialogActions danger(
        QStringLiteral("取消"), QStringLiteral("删除"), [] {}, [&confirmed] { ++confirmed; },
        AppDialogActionTone::danger);
    QCOMPARE(danger.confirmForeground(), Appearance::instance().theme().colors.error);
    // The style sheet has to spell out the same colour that confirmForeground reports: red 200,
    // green 30 and blue 40 would read "color: rgba(200,30,40,255)".
    QVERIFY(danger.confirmButton()->styleSheet().contains(QStringLiteral("color: rgba(%1,%2,%3,255)")
                                                              .arg(danger.confirmForeground().red())
                                                              .arg(danger.confirmForeground().green())
                                                              .arg(danger.confirmForeground().blue())));
    danger.confirmButton()->click();
    QCOMPARE(confirmed, 1);

    // An empty function means that there is no action and disables the button, while a lambda that
    // does nothing still counts as one, so cancel stays enabled.
    AppDialogActions noConfirm(QStringLiteral("取消"), QStringLiteral("确定"), [] {}, {});
    QCOMPARE(noConfirm.confirmForeground(), Appearance::instance().theme().colors.primary);
    QVERIFY(!noConfirm.confirmButton()->isEnabled());
    QVERIFY(noConfirm.cancelButton()->isEnabled());
    QVERIFY(noConfirm.confirmButton()->minimumWidth() >= 92);
  }

  void buttonStyleFallsBackToTheLightPalette() {
    const AppButtonStyle style = AppDialogActions::buttonStyle(Qt::red);
    QCOMPARE(style.background, V4ThemeColors::light().panel);
    QCOMPARE(style.border, V4ThemeColors::light().border);
    // 255 × 0.08 is 20.4, which comes to 20 in whole alpha steps.
    QCOMPARE(style.overlay.alpha(), 20);  // 8 % of the foreground
  }

  void inlineNoticeDrawsABoxOnlyWithAnIcon() {
    InlineNotice boxed(glyphs::wifiOff(), QStringLiteral("聊天连接异常"), QStringLiteral("正在重连"));
    InlineNotice plain(std::nullopt, QStringLiteral("智能体"), QStringLiteral("说明"));
    // No layout manages these notices, so each is given the height it asks for at a width of 300.
    for (auto* notice : {&boxed, &plain}) notice->resize(300, notice->heightForWidth(300));
    auto edgePixel = [](InlineNotice& notice) {
      QImage image(notice.size(), QImage::Format_ARGB32_Premultiplied);
      // A new QImage holds undefined pixels, so it is cleared first. Rendering with DrawChildren
      // alone leaves out the window background, so what the notice does not paint stays
      // transparent.
      image.fill(Qt::transparent);
      notice.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      // Samples the middle of the left edge, where a border must show and rounded corners do not
      // reach.
      return image.pixelColor(0, notice.height() / 2);
    };
    QVERIFY(edgePixel(boxed).alpha() > 0);  // the border
    QCOMPARE(edgePixel(plain).alpha(), 0);  // no box
    QVERIFY(boxed.hasBox());
    QVERIFY(!plain.hasBox());
  }
};

QTEST_MAIN(AppFeedbackTest)
#include "tst_app_feedback.moc"
