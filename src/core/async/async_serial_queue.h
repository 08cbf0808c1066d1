#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QString>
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

// One AsyncSerialQueue per key: steps of one key run one at a time in the order they asked, steps of different
// keys do not wait for each other. A key's queue lives while steps of it are pending. The keyed queue must
// outlive every turn it hands out (the users keep it for the whole process).
class KeyedSerialQueue {
 public:
  // The right to run one step of a key. Releasing it lets the next step run; the last step of a key removes
  // the key's queue.
  class Turn {
   public:
    Turn(Turn&&) noexcept = default;
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

   private:
    friend class KeyedSerialQueue;
    Turn(KeyedSerialQueue* owner, QString key, std::shared_ptr<AsyncSerialQueue> queue, AsyncSerialQueue::Turn turn)
        : m_owner(owner), m_key(std::move(key)), m_queue(std::move(queue)), m_turn(std::move(turn)) {}

    KeyedSerialQueue* m_owner;
    QString m_key;
    std::shared_ptr<AsyncSerialQueue> m_queue;
    AsyncSerialQueue::Turn m_turn;
  };

  // Takes the key's place in line at once (before the caller's first await), then waits for its turn.
  QCoro::Task<Turn> acquire(QString key);
  // Keys with pending steps.
  qsizetype pendingKeyCount() const { return m_queues.size(); }

 private:
  QHash<QString, std::shared_ptr<AsyncSerialQueue>> m_queues;
};

}  // namespace tovan
