#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QObject>

namespace tovan::testing {

// Holds awaiting tasks until the test opens it; once open, waits complete at once.
class AsyncGate : public QObject {
  Q_OBJECT
 public:
  QCoro::Task<void> wait() {
    if (m_open) co_return;
    ++m_waiting;
    co_await qCoro(this, &AsyncGate::opened);
    --m_waiting;
  }
  void open() {
    m_open = true;
    Q_EMIT opened();
  }
  bool isOpen() const { return m_open; }
  int waiting() const { return m_waiting; }

 Q_SIGNALS:
  void opened();

 private:
  bool m_open = false;
  int m_waiting = 0;
};

}  // namespace tovan::testing
