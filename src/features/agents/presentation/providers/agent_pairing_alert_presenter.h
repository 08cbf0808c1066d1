#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "core/lifecycle/app_lifecycle_state.h"
#include "features/agents/domain/agent_pairing_alert.h"

namespace tovan {

class AgentPairingAlertDialog;
class Navigator;

// Shows pairing outcomes over the root navigator, one dialog at a time, in arrival order, each key once
// (until clear()), and only while the application is in the foreground: alerts that arrive in the background
// wait and appear when it is resumed; an alert that arrives before the navigator is on screen waits for it.
class AgentPairingAlertPresenter : public QObject {
  Q_OBJECT
 public:
  explicit AgentPairingAlertPresenter(Navigator* rootNavigator, QObject* parent = nullptr);
  ~AgentPairingAlertPresenter() override;

  // Ignored after dispose, for a blank key, or a key seen since the last clear.
  void enqueue(AgentPairingAlert alert);
  void handleLifecycleState(AppLifecycleState state);
  // Empties the queue and forgets the keys seen; a dialog on screen stays until it is closed.
  void clear();
  // Once: stops following the application's state and clears.
  void dispose();

  QList<AgentPairingAlert> pending() const { return m_queue; }
  bool isShowing() const { return m_showing; }
  bool isResumed() const { return m_resumed; }
  bool isDisposed() const { return m_disposed; }
  AgentPairingAlertDialog* currentDialog() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleDrain();
  QCoro::Task<void> drain();
  // False when the navigator is not on screen (the alert went back to the head of the queue).
  QCoro::Task<void> showWithRootNavigator(AgentPairingAlert alert);

  QPointer<Navigator> m_navigator;
  QList<AgentPairingAlert> m_queue;
  QSet<QString> m_seen;
  bool m_resumed = true;
  bool m_showing = false;
  bool m_disposed = false;
  bool m_drainScheduled = false;
  bool m_waitingForScreen = false;
  QPointer<AgentPairingAlertDialog> m_dialog;
  QMetaObject::Connection m_lifecycle;
};

}  // namespace tovan
