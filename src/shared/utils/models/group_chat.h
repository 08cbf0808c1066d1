#pragma once

#include <QString>
#include <QStringList>

namespace tovan {

// A group conversation as the home keeps it. Every field but id may be merged in place.
struct GroupChat {
  // The remote conversation id.
  QString id;
  QString title;
  QStringList memberIds;
  // Id of the first member marked owner, else the signed-in user's id.
  QString ownerId;
  // The group's member avatar addresses.
  QStringList avatarUrls;
  bool isOwner = false;
};

}  // namespace tovan
