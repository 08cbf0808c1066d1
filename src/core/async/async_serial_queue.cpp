/*
 * Each acquire() puts a new gate at the tail and waits for the gate before it, so a released Turn
 * passes the run on to the next in line. The keyed queue keeps one such chain per key and drops it
 * after its last turn.
 */
#include "core/async/async_serial_queue.h"

#include <qcoro/qcorosignal.h>

namespace tovan {

void AsyncSerialQueueGate::open() {
  if (m_open) return;
  m_open = true;
  // The waiter resumes on a later turn, never inside the releasing step.
  QMetaObject::invokeMethod(this, &AsyncSerialQueueGate::opened, Qt::QueuedConnection);
}

AsyncSerialQueue::Turn& AsyncSerialQueue::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    release();
    m_gate = std::move(other.m_gate);
  }
  return *this;
}

void AsyncSerialQueue::Turn::release() {
  if (auto gate = std::exchange(m_gate, nullptr)) gate->open();
}

QCoro::Task<AsyncSerialQueue::Turn> AsyncSerialQueue::acquire() {
  auto previous = m_tail;
  auto mine = std::make_shared<Gate>();
  m_tail = mine;
  // With A, B and C queued, B waits on A's gate and C on B's.
  if (previous && !previous->isOpen()) co_await qCoro(previous.get(), &Gate::opened);
  co_return Turn(std::move(mine));
}

bool AsyncSerialQueue::isIdle() const { return !m_tail || m_tail->isOpen(); }

KeyedSerialQueue::Turn::~Turn() {
  if (!m_queue) return;
  // Comes before the idle check: while this turn's own gate is a closed tail, isIdle() stays false
  // and the key's entry would remain.
  m_turn.release();
  if (!m_queue->isIdle()) return;
  const auto it = m_owner->m_queues.constFind(m_key);
  if (it != m_owner->m_queues.cend() && it.value() == m_queue) m_owner->m_queues.erase(it);
}

QCoro::Task<KeyedSerialQueue::Turn> KeyedSerialQueue::acquire(QString key) {
  std::shared_ptr<AsyncSerialQueue> queue = m_queues.value(key);
  if (!queue) {
    queue = std::make_shared<AsyncSerialQueue>();
    m_queues.insert(key, queue);
  }
  AsyncSerialQueue::Turn turn = co_await queue->acquire();
  co_return Turn(this, std::move(key), std::move(queue), std::move(turn));
}

}  // namespace tovan
