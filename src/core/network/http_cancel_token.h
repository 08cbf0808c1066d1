#pragma once

#include <QObject>
#include <memory>

namespace tovan {

class HttpCancelSignal : public QObject {
  Q_OBJECT
 public:
  bool isCancelled() const { return m_cancelled; }
  void cancel() {
    if (m_cancelled) return;
    m_cancelled = true;
    Q_EMIT cancelled();
  }

 Q_SIGNALS:
  void cancelled();

 private:
  bool m_cancelled = false;
};

// Cancels the requests it is given to. Copies share one state; cancelling twice does nothing more.
class HttpCancelToken {
 public:
  HttpCancelToken() : m_signal(std::make_shared<HttpCancelSignal>()) {}
  void cancel() const { m_signal->cancel(); }
  bool isCancelled() const { return m_signal->isCancelled(); }
  HttpCancelSignal* signal() const { return m_signal.get(); }

 private:
  std::shared_ptr<HttpCancelSignal> m_signal;
};

}  // namespace tovan
