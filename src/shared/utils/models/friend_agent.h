#pragma once

#include <QString>
#include <optional>

#include "shared/utils/models/agent_status.h"

namespace tovan {

// One of a friend's agents.
class FriendAgent {
 public:
  struct Init {
    QString id;
    QString name;
    QString source;
    AgentStatus status = AgentStatus::available;
    QString ownerUserId;
    QString relationshipStatus;
    std::optional<QString> presence;
    QString avatarUrl;
    QString remark;
    bool lastRejected = false;
  };

  // A blank name becomes "未命名 Agent".
  explicit FriendAgent(Init init);

  QString id;
  QString name;
  QString source;
  AgentStatus status;
  QString ownerUserId;
  QString relationshipStatus;
  std::optional<QString> presence;
  QString avatarUrl;
  QString remark;
  bool lastRejected;

  // The trimmed source, or "智能体" when blank.
  QString sourceLabel() const;
  // The trimmed remark, or the name when the remark is blank.
  QString contactName() const;
  bool isOnline() const;
};

}  // namespace tovan
