#pragma once

#include <QString>
#include <optional>

#include "core/json/json_value.h"

namespace tovan {

// A newly created pairing code. The expiry is kept as the text sent.
struct AgentPairingCode {
  QString pairingId;
  QString pairingCode;
  QString expiresAt;
  QString providerType;
  QString remark;
  QString status;

  static AgentPairingCode fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentPairingCode&, const AgentPairingCode&) = default;
};

// A visitor's request for access to an agent; also the answer of the access operations.
struct AgentAccessRequest {
  QString id;
  QString agentConnectionId;
  QString visitorUserId;
  QString ownerUserId;
  QString status;
  // Trimmed; "visitor" when missing or blank.
  QString permissionMode = QStringLiteral("visitor");
  QString createdAt;
  QString updatedAt;
  std::optional<QString> note;
  std::optional<QString> handledAt;
  std::optional<QString> handledByUserId;

  static AgentAccessRequest fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentAccessRequest&, const AgentAccessRequest&) = default;
};

// The private conversation opened with an agent.
struct AgentConversation {
  QString id;
  QString title;
  QString type;
  QString avatarUrl;
  QString lastMessagePreview;
  QString updatedAt;
  qint64 unreadCount = 0;

  // A non-numeric "unread_count" throws TypeError.
  static AgentConversation fromJson(const JsonObject& json);
  JsonObject toJson() const;

  friend bool operator==(const AgentConversation&, const AgentConversation&) = default;
};

// The answer to releasing a binding; it comes without an envelope.
struct UnbindAgentConnectionResult {
  QString connectionId;
  QString status;
  std::optional<QString> message;
  bool defaultAgentCleared = false;

  static UnbindAgentConnectionResult fromJson(const JsonObject& json);
  // "message" only when present.
  JsonObject toJson() const;

  friend bool operator==(const UnbindAgentConnectionResult&, const UnbindAgentConnectionResult&) = default;
};

}  // namespace tovan
