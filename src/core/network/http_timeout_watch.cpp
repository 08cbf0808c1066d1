/*
 * Drives one single-shot timer through connecting, sending and receiving, and each phase entered
 * restarts it with that phase's limit. The event methods act only from the phases they can follow,
 * so a late or repeated event does not move the watch backwards. Once stopped or timed out, it
 * stays stopped.
 */
#include "core/network/http_timeout_watch.h"

namespace tovan {

HttpTimeoutWatch::HttpTimeoutWatch(HttpTimeoutConfig timeouts, bool hasBody, QObject* parent)
    : QObject(parent), m_timeouts(timeouts), m_hasBody(hasBody), m_timer(defaultClock().createTimer(this)) {
  m_timer->setSingleShot(true);
  connect(m_timer.get(), &ClockTimer::timeout, this, &HttpTimeoutWatch::onTimeout);
}

void HttpTimeoutWatch::start() {
  if (m_phase == Phase::Idle) enter(Phase::Connecting);
}

// Without a body the Sending phase is skipped, and the send limit with it.
void HttpTimeoutWatch::connected() {
  if (m_phase == Phase::Connecting) enter(m_hasBody ? Phase::Sending : Phase::Receiving);
}

// Accepted from Connecting too, in case no connection event came first. A repeat while Receiving
// is ignored and does not lengthen the wait.
void HttpTimeoutWatch::requestSent() {
  if (m_phase == Phase::Connecting || m_phase == Phase::Sending) enter(Phase::Receiving);
}

void HttpTimeoutWatch::dataReceived() {
  if (m_phase == Phase::Connecting || m_phase == Phase::Sending || m_phase == Phase::Receiving) {
    enter(Phase::Receiving);
  }
}

void HttpTimeoutWatch::stop() { enter(Phase::Stopped); }

void HttpTimeoutWatch::enter(Phase phase) {
  m_phase = phase;
  m_timer->stop();
  int limitMs = 0;
  switch (phase) {
    case Phase::Connecting: limitMs = m_timeouts.connectTimeoutMs; break;
    case Phase::Sending: limitMs = m_timeouts.sendTimeoutMs; break;
    case Phase::Receiving: limitMs = m_timeouts.receiveTimeoutMs; break;
    case Phase::Idle:
    case Phase::Stopped: break;
  }
  // A limit of 0 leaves the timer off, so the phase lasts until the next event.
  if (limitMs > 0) m_timer->start(limitMs);
}

void HttpTimeoutWatch::onTimeout() {
  HttpErrorKind kind = HttpErrorKind::ReceiveTimeout;
  if (m_phase == Phase::Connecting) kind = HttpErrorKind::ConnectionTimeout;
  if (m_phase == Phase::Sending) kind = HttpErrorKind::SendTimeout;
  if (m_phase == Phase::Stopped || m_phase == Phase::Idle) return;
  // Set before the signal, so a slot that calls back into the watch finds it already stopped.
  m_phase = Phase::Stopped;
  Q_EMIT timedOut(kind);
}

}  // namespace tovan
