#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "features/agents/domain/relationships/agent_relationship.h"

namespace tovan {

// The published state of one relationship type.
struct AgentRelationshipCollectionState {
  QList<AgentRelationship> relationships;
  bool isLoading = false;
  bool isLoadingMore = false;
  bool hasMore = false;
  int page = 0;
  std::optional<QString> errorMessage;
  std::optional<QString> loadMoreErrorMessage;

  friend bool operator==(const AgentRelationshipCollectionState&, const AgentRelationshipCollectionState&) = default;
};

// What the relationship section draws: both types, the deletions running and a denial of the whole section.
struct AgentRelationshipManagementState {
  AgentRelationshipCollectionState friendState;
  AgentRelationshipCollectionState groupState;
  QSet<QString> deletingIds;
  std::optional<QString> permissionDeniedMessage;
  bool isPermissionDenied = false;

  // A state before the view model exists: both types empty, loading as given.
  static AgentRelationshipManagementState placeholder(bool isLoading, std::optional<QString> message = std::nullopt) {
    AgentRelationshipManagementState state;
    state.friendState.isLoading = isLoading;
    state.groupState.isLoading = isLoading;
    state.permissionDeniedMessage = std::move(message);
    return state;
  }

  // Friends, then groups.
  QList<AgentRelationship> relationships() const { return friendState.relationships + groupState.relationships; }
  // The relationships of that type in its collection, active ones first, each part in list order.
  QList<AgentRelationship> friends() const {
    return activeFirst(friendState.relationships, AgentRelationshipType::friend_);
  }
  QList<AgentRelationship> groups() const {
    return activeFirst(groupState.relationships, AgentRelationshipType::group);
  }
  std::optional<QString> friendErrorMessage() const {
    return friendState.errorMessage ? friendState.errorMessage : friendState.loadMoreErrorMessage;
  }
  std::optional<QString> groupErrorMessage() const {
    return groupState.errorMessage ? groupState.errorMessage : groupState.loadMoreErrorMessage;
  }

  friend bool operator==(const AgentRelationshipManagementState&, const AgentRelationshipManagementState&) = default;

 private:
  static QList<AgentRelationship> activeFirst(const QList<AgentRelationship>& list, AgentRelationshipType type) {
    QList<AgentRelationship> active;
    QList<AgentRelationship> invalid;
    for (const AgentRelationship& relationship : list) {
      if (relationship.type != type) continue;
      (relationship.isActive() ? active : invalid).append(relationship);
    }
    return active + invalid;
  }
};

}  // namespace tovan
