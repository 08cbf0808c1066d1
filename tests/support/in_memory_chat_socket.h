#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

#include "core/errors/state_error.h"
#include "core/json/json_text.h"
#include "core/json/json_value.h"
#include "core/network/http_headers.h"
#include "features/chat/data/transport/chat_socket_connection.h"

namespace tovan::testing {

// A realtime socket without a network: frames the test hands in are delivered synchronously, sent frames are
// recorded. For benchmarks and tests that measure the store rather than the transport.
class InMemoryChatSocket final : public ChatSocketConnection {
 public:
  void send(const QString& text) override {
    if (m_closed) throw StateError(QStringLiteral("WebSocket is not connected."));
    sent.append(text);
  }
  void setKeepAliveInterval(qint64) override {}
  QCoro::Task<void> close() override {
    m_closed = true;
    co_return;
  }
  std::optional<int> closeCode() const override { return std::nullopt; }
  std::optional<QString> closeReason() const override { return std::nullopt; }

  void frame(const QString& text) { deliverText(text); }
  void frame(const JsonObject& json) { deliverText(QString::fromUtf8(toJsonText(JsonValue(json)))); }
  // The peer went away without a close frame.
  void drop() {
    m_closed = true;
    deliverDone();
  }

  QStringList sent;

 private:
  bool m_closed = false;
};

// A socket factory handing out in-memory sockets; the last one opened stays reachable.
class InMemoryChatSocketFactory {
 public:
  ChatSocketFactory factory() {
    return [this](QUrl, HttpHeaders) -> QCoro::Task<std::unique_ptr<ChatSocketConnection>> { return open(); };
  }
  InMemoryChatSocket* socket() const { return m_sockets.isEmpty() ? nullptr : m_sockets.last().data(); }

 private:
  QCoro::Task<std::unique_ptr<ChatSocketConnection>> open() {
    auto socket = std::make_unique<InMemoryChatSocket>();
    m_sockets.append(socket.get());
    std::unique_ptr<ChatSocketConnection> opened = std::move(socket);
    co_return opened;
  }
  QList<QPointer<InMemoryChatSocket>> m_sockets;
};

}  // namespace tovan::testing
