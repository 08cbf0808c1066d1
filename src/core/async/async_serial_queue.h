#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <memory>

namespace tovan {

// Runs asynchronous steps one at a time, in the order they asked for their turn. A step holds its Turn
// while it runs; the next step starts on a later event-loop turn after the Turn is released. Waiting steps
// keep the queue's state alive, so the queue's owner may go away while steps are queued.
// Opens once the step holding it has finished; its waiter resumes on a later event-loop turn.
class AsyncSerialQueueGate : public QObject {
  Q_OBJECT
 public:
  bool isOpen() const { return m_open; }
  void open();

 Q_SIGNALS:
  void opened();

 private:
  bool m_open = false;
};

class AsyncSerialQueue {
 public:
  using Gate = AsyncSerialQueueGate;

  // The right to run. Released when destroyed (or moved from and the target destroyed).
  class Turn {
   public:
    Turn() = default;
    explicit Turn(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    Turn(Turn&& other) noexcept = default;
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { release(); }
    void release();

   private:
    std::shared_ptr<Gate> m_gate;
  };

  // Completes when every step that asked before has released its turn.
  QCoro::Task<Turn> acquire();
  bool isIdle() const;

 private:
  std::shared_ptr<Gate> m_tail;
};

}  // namespace tovan
