#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tovan {

// One listed agent of the public space.
struct AgentPublicCard {
  QString id;
  QString displayName;
  QString nickname;
  QString avatarUrl;
  QString descriptionSummary;
  friend bool operator==(const AgentPublicCard&, const AgentPublicCard&) = default;
};

// One page of the space list.
struct AgentPublicPage {
  QList<AgentPublicCard> items;
  int page = 1;
  bool hasMore = false;
  friend bool operator==(const AgentPublicPage&, const AgentPublicPage&) = default;
};

// What the viewer may do with an agent.
struct AgentPublicAction {
  bool canOpenChat = false;
  std::optional<QString> chatConversationId;
  friend bool operator==(const AgentPublicAction&, const AgentPublicAction&) = default;
};

struct AgentPublicPermissionSkill {
  QString name;
  QString description;
  bool authorized = false;
  bool active = true;
  friend bool operator==(const AgentPublicPermissionSkill&, const AgentPublicPermissionSkill&) = default;
};

struct AgentPublicPermission {
  QString permissionMode;
  QList<AgentPublicPermissionSkill> skills;
  friend bool operator==(const AgentPublicPermission&, const AgentPublicPermission&) = default;
};

// The public profile of an agent.
struct AgentPublicProfile {
  QString id;
  QString displayName;
  QString nickname;
  QString avatarUrl;
  QString description;
  QString descriptionSummary;
  QString source;
  QString runtimeState;
  QString onlineState;
  QString ownerDisplayName;
  QString ownerAvatarUrl;
  QString viewerContext;
  QString relationshipStatus;
  QString permissionMode;
  QString permissionEntryLabel;
  QString publicationStatus;
  AgentPublicPermission permission;
  bool canViewPermission = false;
  AgentPublicAction action;

  // The same profile with the action and the relationship status replaced.
  AgentPublicProfile copyWith(std::optional<AgentPublicAction> newAction,
                              std::optional<QString> newRelationshipStatus = std::nullopt) const {
    AgentPublicProfile copy = *this;
    if (newAction) copy.action = *newAction;
    if (newRelationshipStatus) copy.relationshipStatus = *newRelationshipStatus;
    return copy;
  }
  friend bool operator==(const AgentPublicProfile&, const AgentPublicProfile&) = default;
};

enum class AgentPublicationStatus { neverPublished, published, unpublished };

// The publication state of the viewer's own agent.
struct AgentPublication {
  AgentPublicationStatus status = AgentPublicationStatus::neverPublished;
  bool defaultExternalPermissionConfigured = false;
  friend bool operator==(const AgentPublication&, const AgentPublication&) = default;
};

// The answer to adding a public agent.
struct AgentPublicAccessResult {
  QString conversationId;
  AgentPublicAction action;
  friend bool operator==(const AgentPublicAccessResult&, const AgentPublicAccessResult&) = default;
};

}  // namespace tovan
