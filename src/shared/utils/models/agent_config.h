#pragma once

#include <QString>
#include <optional>

#include "shared/utils/models/agent_status.h"

class QDebug;

namespace tovan {

// An agent contact as the screens show it. The connection details of the user's own agents are
// never written to debug output.
class AgentConfig {
 public:
  struct Init {
    QString id;
    QString source;
    QString name;
    QString subtitle;
    QString remark;
    AgentStatus status = AgentStatus::available;
    std::optional<QString> presence;
    bool isAgentFriend = false;
    QString avatarUrl;
    QString ownerUserId;
    QString relationshipStatus;
    QString relationshipId;
    QString description;
    QString authSecretRef;
    QString authType;
    QString endpointUrl;
    QString runtimeModel;
    QString runtimePermissionMode;
    QString runtimeReasoningEffort;
    QString transportMode;
  };

  // A blank source becomes "Agent", a blank name "未命名 Agent".
  explicit AgentConfig(Init init);

  QString id;
  QString source;
  QString name;
  QString subtitle;
  QString remark;
  AgentStatus status;
  std::optional<QString> presence;
  bool isAgentFriend;
  QString avatarUrl;
  QString ownerUserId;
  // "owner" for the user's own agents.
  QString relationshipStatus;
  QString relationshipId;
  // Connection details, copied from an agent connection of the user's own; empty for other agents.
  QString description;
  QString authSecretRef;
  QString authType;
  QString endpointUrl;
  QString runtimeModel;
  QString runtimePermissionMode;
  QString runtimeReasoningEffort;
  QString transportMode;

  // The trimmed remark, or the name when the remark is blank.
  QString contactName() const;
  bool isOnline() const;
};

// Prints the identity and state only, never the connection details.
QDebug operator<<(QDebug debug, const AgentConfig& agent);

}  // namespace tovan
