#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "shared/utils/models/friend_agent.h"

namespace tovan {

// A friend contact as the screens show it.
class Friend {
 public:
  struct Init {
    QString id;
    QString name;
    std::optional<QString> nickname;
    QString account;
    int avatarIndex = 0;
    QString avatarUrl;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> conversationId;
    std::optional<QDateTime> createdAt;
    QString remark;
    QList<FriendAgent> agents;
  };

  // The nickname is the given one trimmed, or the name when it is absent or blank.
  explicit Friend(Init init);

  QString id;
  QString name;
  QString nickname;
  // Trimmed e-mail when not blank, else trimmed phone when not blank, else the user id.
  QString account;
  int avatarIndex;
  QString avatarUrl;
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> conversationId;
  std::optional<QDateTime> createdAt;
  QString remark;
  QList<FriendAgent> agents;

  // The trimmed remark, or the nickname when the remark is blank.
  QString displayName() const;
};

}  // namespace tovan
