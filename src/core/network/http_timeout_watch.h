#pragma once

#include <QObject>
#include <memory>

#include "core/network/http_timeout_config.h"
#include "core/network/http_transport_error.h"
#include "core/time/clock.h"

namespace tovan {

// The three time-outs of one exchange, run on one clock timer: connecting until the connection is up,
// then sending the body (when there is one) until the request is sent, then receiving, where every piece
// of the answer restarts the wait.
class HttpTimeoutWatch : public QObject {
  Q_OBJECT
 public:
  HttpTimeoutWatch(HttpTimeoutConfig timeouts, bool hasBody, QObject* parent = nullptr);

  void start();
  void connected();
  void requestSent();
  void dataReceived();
  void stop();

 Q_SIGNALS:
  void timedOut(tovan::HttpErrorKind kind);

 private:
  enum class Phase { Idle, Connecting, Sending, Receiving, Stopped };
  void enter(Phase phase);
  void onTimeout();

  HttpTimeoutConfig m_timeouts;
  bool m_hasBody;
  Phase m_phase = Phase::Idle;
  std::unique_ptr<ClockTimer> m_timer;
};

}  // namespace tovan
