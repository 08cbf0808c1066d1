#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/errors/error.h"

namespace tovan {

enum class AgentRelationshipType { friend_, group };
enum class AgentRelationshipStatus { active, invalid };
enum class AgentRelationshipInvalidReason {
  accessRemoved,
  ownerRemoved,
  externalRemoved,
  groupLeft,
  groupDisbanded,
  unavailable
};
enum class AgentRelationshipWindowPrecision { exact, approximate };

// One relationship of one agent with a person (friend) or a group chat. A change is always a new record.
struct AgentRelationship {
  QString relationshipId;
  AgentRelationshipType type = AgentRelationshipType::friend_;
  AgentRelationshipStatus status = AgentRelationshipStatus::invalid;
  std::optional<AgentRelationshipInvalidReason> invalidReason;
  QString name;
  QString avatarUrl;
  bool historyAvailable = false;
  QString startedAt;
  std::optional<QString> endedAt;
  AgentRelationshipWindowPrecision precision = AgentRelationshipWindowPrecision::exact;
  qint64 revision = 0;
  std::optional<QString> targetUserId;
  std::optional<QString> conversationId;
  std::optional<QString> account;
  std::optional<QString> permissionRelationshipId;
  bool isOverridden = false;

  bool isActive() const { return status == AgentRelationshipStatus::active; }
  bool isFriend() const { return type == AgentRelationshipType::friend_; }
  bool isGroup() const { return type == AgentRelationshipType::group; }

  // The short state text of an invalid relationship ("" while active).
  QString invalidLabel() const;
  // The line under the history of an invalid relationship; none while active.
  std::optional<QString> historyReadOnlyNotice() const;

  friend bool operator==(const AgentRelationship&, const AgentRelationship&) = default;
};

struct AgentRelationshipPage {
  QList<AgentRelationship> relationships;
  int page = 0;
  int totalPages = 0;
};

// One message of a relationship's read-only history.
struct AgentRelationshipMessage {
  QString id;
  QString senderId;
  QString senderType;
  QString senderName;
  QString senderAvatarUrl;
  QString contentType;
  std::optional<QString> content;
  QString summary;
  QString createdAt;

  // The content of a text message ("" without one), else the summary.
  QString displayText() const;

  friend bool operator==(const AgentRelationshipMessage&, const AgentRelationshipMessage&) = default;
};

// The history order: by instant when both times parse, else by time text; ties by id. A strict weak ordering
// also when parsable and unparsable times mix: a parsable time sorts by its instant among the parsable ones and
// every parsable time comes before every unparsable one.
bool agentRelationshipMessageLess(const AgentRelationshipMessage& a, const AgentRelationshipMessage& b);

struct AgentRelationshipMessagePage {
  QList<AgentRelationshipMessage> messages;
  int page = 0;
  int totalPages = 0;
  QString snapshotAt;
};

struct AgentRelationshipDeleteResult {
  bool hidden = false;
};

// A blank (or unusable) agent or relationship id: the operation is refused before any request.
class AgentRelationshipManagementUnavailableException : public Error {
 public:
  AgentRelationshipManagementUnavailableException() : Error("Agent relationship management is unavailable") {}
};

enum class AgentRelationshipRefreshKind { relationshipUpdated, relevantSystemNotice, reconnected };

// Why the relationship lists may need a reload.
struct AgentRelationshipRefreshSignal {
  AgentRelationshipRefreshKind kind = AgentRelationshipRefreshKind::reconnected;
  std::optional<QString> eventId;
  std::optional<QString> agentId;
  std::optional<QString> relationshipId;
  std::optional<QString> conversationId;
  std::optional<qint64> revision;

  static AgentRelationshipRefreshSignal reconnected() { return {}; }

  friend bool operator==(const AgentRelationshipRefreshSignal&, const AgentRelationshipRefreshSignal&) = default;
};

}  // namespace tovan
