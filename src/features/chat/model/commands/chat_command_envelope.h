#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>

#include "core/json/json_value.h"
#include "features/chat/model/commands/chat_command_payload.h"

namespace tovan {

// Seals a command's data into the payload-protection envelope {"enc", "kid", "iv", "payload"}, or throws (an
// unconfigured key setting throws "Protection config is not configured."). The websocket client passes one built
// over PayloadProtectionCodec::encrypt with its environment's PayloadProtectionConfig, checking that the config
// is configured first. It is called with the data object and its task is awaited at once; a sealer that is
// itself a coroutine lambda must not capture (return the codec's task from a plain lambda instead).
using ChatCommandSealer = std::function<QCoro::Task<JsonObject>(JsonObject data)>;

// One realtime command: {"command": name, "data": payload}.
class ChatCommandEnvelope {
 public:
  ChatCommandEnvelope(QString command, std::shared_ptr<const ChatCommandPayload> payload);

  // The envelope of a payload record under its own command name.
  template <typename Payload>
  static ChatCommandEnvelope of(Payload payload) {
    return ChatCommandEnvelope(QString(Payload::kCommand), std::make_shared<const Payload>(std::move(payload)));
  }

  const QString& command() const { return m_command; }
  const ChatCommandPayload& payload() const { return *m_payload; }

  // The command with its data in clear, keys "command" then "data".
  JsonObject toJson() const;

  // Whether the command's data travels sealed (SensitivePayloadPolicy::shouldProtectWebSocketCommand).
  static bool isSealedCommand(QStringView command);
  bool isSealed() const { return isSealedCommand(m_command); }

  // The frame's JSON as it goes on the wire: for a sealed command the name stays in clear and "data" is the
  // sealer's envelope of the payload; other commands are toJson(). Sealing failures propagate, and no frame
  // exists until sealing has succeeded.
  static QCoro::Task<JsonObject> toWireJson(ChatCommandEnvelope envelope, ChatCommandSealer sealer);

 private:
  QString m_command;
  std::shared_ptr<const ChatCommandPayload> m_payload;
};

}  // namespace tovan
