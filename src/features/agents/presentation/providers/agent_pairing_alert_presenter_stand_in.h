#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace tovan {

class Navigator;

// A pairing outcome to show to the user (stand-in: only what the queue needs).
struct AgentPairingAlert {
  // The identity used to show an outcome once.
  QString key;
  QString title;
  QString message;
};

// Stand-in for the pairing alert queue until the agents feature lands: it keeps the queue and the keys
// already seen as the real presenter does, without showing a dialog. enqueue ignores a key seen since the
// last clear; after dispose nothing is queued any more.
class AgentPairingAlertPresenterStandIn : public QObject {
  Q_OBJECT
 public:
  explicit AgentPairingAlertPresenterStandIn(Navigator* rootNavigator, QObject* parent = nullptr);

  void enqueue(AgentPairingAlert alert);
  // Empties the queue and forgets the keys already seen.
  void clear();
  void dispose();

  QList<AgentPairingAlert> pending() const { return m_queue; }
  bool isDisposed() const { return m_disposed; }

 private:
  QPointer<Navigator> m_navigator;
  QList<AgentPairingAlert> m_queue;
  QSet<QString> m_seen;
  bool m_disposed = false;
};

}  // namespace tovan
