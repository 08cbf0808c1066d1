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
  if (previous && !previous->isOpen()) co_await qCoro(previous.get(), &Gate::opened);
  co_return Turn(std::move(mine));
}

bool AsyncSerialQueue::isIdle() const { return !m_tail || m_tail->isOpen(); }

}  // namespace tovan
