/*
 * Queues pairing alerts and shows them one after another. enqueue, a return to the foreground and
 * the navigator's Show event all lead to scheduleDrain, which runs drain after the next frame;
 * drain takes the first alert, waits until its dialog is gone and schedules itself again while
 * more are queued. The state flags decide whether a drain may go ahead, so a drain that comes too
 * early leaves the queue untouched.
 */
#include "features/agents/presentation/providers/agent_pairing_alert_presenter.h"

#include <QEvent>
#include <QGuiApplication>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/async/one_shot.h"
#include "features/agents/presentation/widgets/agent_pairing_alert_dialog.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"

namespace tovan {

AgentPairingAlertPresenter::AgentPairingAlertPresenter(Navigator* rootNavigator, QObject* parent)
    : QObject(parent), m_navigator(rootNavigator) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    m_lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this,
                          [this](Qt::ApplicationState state) { handleLifecycleState(appLifecycleStateFromQt(state)); });
  }
}

AgentPairingAlertPresenter::~AgentPairingAlertPresenter() = default;

// Defined here because the header just forward-declares the dialog. Gives null once the dialog has
// been deleted.
AgentPairingAlertDialog* AgentPairingAlertPresenter::currentDialog() const { return m_dialog; }

void AgentPairingAlertPresenter::enqueue(AgentPairingAlert alert) {
  // Trimmed for the comparison, so "k1" and " k1 " count as one alert.
  const QString key = alert.key.trimmed();
  if (m_disposed || key.isEmpty()) return;
  if (m_seen.contains(key)) return;
  m_seen.insert(key);
  m_queue.append(std::move(alert));
  scheduleDrain();
}

void AgentPairingAlertPresenter::handleLifecycleState(AppLifecycleState state) {
  m_resumed = state == AppLifecycleState::resumed;
  if (m_resumed) scheduleDrain();
}

void AgentPairingAlertPresenter::clear() {
  m_queue.clear();
  m_seen.clear();
}

void AgentPairingAlertPresenter::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  disconnect(m_lifecycle);
  if (m_navigator) m_navigator->removeEventFilter(this);
  clear();
}

void AgentPairingAlertPresenter::scheduleDrain() {
  // Several alerts arriving before the next frame share one drain.
  if (m_drainScheduled || m_disposed) return;
  m_drainScheduled = true;
  FrameScheduler::instance().afterNextFrame(this, [this] {
    // Lowered before drain runs, otherwise its own call to scheduleDrain would be ignored.
    m_drainScheduled = false;
    runDetached(drain(), QStringLiteral("pairing alert"));
  });
}

QCoro::Task<void> AgentPairingAlertPresenter::drain() {
  if (m_disposed || !m_resumed || m_showing || m_queue.isEmpty()) co_return;
  AgentPairingAlert alert = m_queue.takeFirst();
  m_showing = true;
  AwaitGuard<AgentPairingAlertPresenter> guard(this);
  try {
    co_await showWithRootNavigator(std::move(alert));
  } catch (const std::exception&) {
    if (guard.isAlive()) guard->m_showing = false;
    co_return;
  }
  if (!guard.isAlive()) co_return;
  guard->m_showing = false;
  // While waiting for the screen, the alert is back in the queue; scheduling here would retry on
  // every frame, so the Show event does it instead.
  if (!guard->m_queue.isEmpty() && !guard->m_waitingForScreen) guard->scheduleDrain();
}

QCoro::Task<void> AgentPairingAlertPresenter::showWithRootNavigator(AgentPairingAlert alert) {
  Navigator* navigator = m_navigator;
  OverlayLayer* overlay = navigator ? OverlayLayer::of(navigator) : nullptr;
  if (!navigator || !overlay || !navigator->isVisible()) {
    // Wait until the navigator is shown.
    m_queue.prepend(std::move(alert));
    if (navigator && !m_waitingForScreen) {
      m_waitingForScreen = true;
      navigator->installEventFilter(this);
    }
    co_return;
  }
  OneShot<bool> closed;
  auto* shown = new AgentPairingAlertDialog(overlay, std::move(alert), [closed]() mutable { closed.complete(true); });
  m_dialog = shown;
  // The window going away closes it too.
  QObject::connect(shown, &QObject::destroyed, this, [closed]() mutable { closed.complete(true); });
  co_await closed.wait();
}

bool AgentPairingAlertPresenter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_navigator && event->type() == QEvent::Show && m_waitingForScreen) {
    m_waitingForScreen = false;
    m_navigator->removeEventFilter(this);
    scheduleDrain();
  }
  // The event is passed on, so the navigator still handles its own Show.
  return QObject::eventFilter(watched, event);
}

}  // namespace tovan
