/*
 * Shows one message at a time over an overlay and removes it by timer or by handle. showOverlay()
 * stops the old timer and removes the old view, then records the new pair in g_entry and g_timer.
 * The timer fires through a copy of the returned handle, so both ways of removal share one
 * function that runs at most once. Without an overlay, showWithContext() starts the native path
 * and returns no handle.
 */
#include "shared/widgets/app_toast.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "core/async/detached.h"
#include "core/logging/debug_console.h"
#include "core/time/clock.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"
#include "shared/widgets/wrapped_text.h"

namespace tovan {
namespace {

// Limits the whole box, padding included, which leaves 360 - 2 * 18 = 324 for the text.
constexpr double kMaxWidth = 360;
constexpr double kPadH = 18;
constexpr double kPadV = 12;

// The toast: a dark rounded box centred in the overlay; every pointer event passes through it.
class ToastView : public QWidget {
 public:
  ToastView(OverlayLayer* overlay, QString message) : QWidget(overlay), m_message(std::move(message)) {
    setObjectName(QStringLiteral("appToast"));
    // The text is painted, not held by a label, so assistive tools need it as the name.
    setAccessibleName(m_message);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(overlay->rect());
    // No layout manages the view, so it follows the overlay's size through this filter.
    overlay->installEventFilter(this);
  }
  QString message() const { return m_message; }

  // The box shrinks around short text: 100 by 20 makes a box of 136 by 44, which in an 800 wide
  // overlay starts at x = 332.
  QRectF boxRect() const {
    const WrappedText text = wrapped();
    const QSizeF textSize = text.measure(kMaxWidth - 2 * kPadH);
    const QSizeF box(textSize.width() + 2 * kPadH, textSize.height() + 2 * kPadV);
    return {(width() - box.width()) / 2, (height() - box.height()) / 2, box.width(), box.height()};
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    painter.fillPath(shape, colors.toast);
    painter.setPen(colors.onToast);
    wrapped().paint(painter, box.adjusted(kPadH, kPadV, -kPadH, -kPadV), Qt::AlignHCenter);
  }

 private:
  WrappedText wrapped() const { return WrappedText(m_message, kitFont(15), 1.3); }
  QString m_message;
};

// The process-wide toast state: the current entry and the timer that will dismiss it.
QPointer<QWidget> g_entry;
// Owned by the toast's entry, so it goes with it.
QPointer<ClockTimer> g_timer;

// Drops the result to give runDetached() a plain task. The message is taken by value, since a
// coroutine may outlive its caller's string.
QCoro::Task<void> showNative(QString message) { co_await AppToast::show(std::move(message)); }

// Only stops and forgets the timer; deleting it is left to the view that owns it.
void cancelTimer() {
  if (g_timer) g_timer->stop();
  g_timer = nullptr;
}

}  // namespace

// Copies of a handle share the function through the pointer, so dismissing one copy uses up all of
// them.
AppToastHandle::AppToastHandle(std::function<void()> removal)
    : m_removal(std::make_shared<std::function<void()>>(std::move(removal))) {}

void AppToastHandle::dismiss() {
  // Emptied before the call, so a dismiss() from within the removal finds nothing to run. The
  // local copy also keeps the captures alive until the call ends.
  const std::function<void()> removal = std::exchange(*m_removal, nullptr);
  if (removal) removal();
}

AppToastHandle AppToast::showOverlay(OverlayLayer* overlay, const QString& message) {
  cancelTimer();
  if (g_entry) {
    if (auto* layer = qobject_cast<OverlayLayer*>(g_entry->parentWidget())) {
      layer->remove(g_entry);
    } else {
      g_entry->deleteLater();
    }
  }
  g_entry = nullptr;

  auto* view = new ToastView(overlay, message);
  g_entry = view;
  overlay->insert(view, /*modal=*/false);

  QPointer<QWidget> entry(view);
  AppToastHandle handle([entry] {
    // If toast B has replaced toast A, A's handle must stop here, or it would cancel B's timer and
    // leave B on screen.
    if (!entry || g_entry != entry) return;
    cancelTimer();
    g_entry = nullptr;
    if (auto* layer = qobject_cast<OverlayLayer*>(entry->parentWidget())) layer->remove(entry);
  });
  // release() is needed because the view, as parent, deletes the timer; a smart pointer would
  // delete it too.
  g_timer = defaultClock().createTimer(view).release();
  g_timer->setSingleShot(true);
  QObject::connect(g_timer.data(), &ClockTimer::timeout, view, [handle]() mutable { handle.dismiss(); });
  g_timer->start(kDurationMs);
  return handle;
}

std::optional<AppToastHandle> AppToast::showWithContext(const QWidget* context, const QString& message) {
  if (auto* overlay = OverlayLayer::of(context)) return showOverlay(overlay, message);
  runDetached(showNative(message), QStringLiteral("Native toast failed"));
  return std::nullopt;
}

QCoro::Task<std::optional<bool>> AppToast::show(QString message) {
  debugConsolePrint(QStringLiteral("AppToast skipped: native toast unavailable: ") + message);
  co_return false;
}

QWidget* AppToast::current() { return g_entry; }

}  // namespace tovan
