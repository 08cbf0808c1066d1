#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"
#include "features/chat/model/chat_conversation_member.h"
#include "shared/utils/optional_update.h"

namespace tovan {

// One conversation of the list as the chat store keeps it. Immutable; copies share one body.
class DmConversationSummary {
 public:
  struct Fields {
    QString conversationId;
    std::optional<QString> friendUserId;
    QString type = QStringLiteral("dm");  // "dm", "group" or "agent"
    bool isOwner = false;
    bool isAvailable = true;
    std::optional<QString> unavailableReason;
    QList<ChatConversationMember> members;
    QStringList groupAvatarUrls;
    QString title;
    QString source;
    QString avatarUrl;
    QString lastMessagePreview;
    QString lastMessageSenderName;
    Instant updatedAt;
    qint64 unreadCount = 0;
    bool isPinned = false;
    std::optional<Instant> pinnedAt;
    bool isMentionedMe = false;

    friend bool operator==(const Fields&, const Fields&) = default;
  };

  // What copyWith changes; unset fields are copied unchanged. The pin state changes only through a new summary.
  struct Changes {
    std::optional<bool> isAvailable;
    std::optional<bool> isMentionedMe;
    std::optional<QString> lastMessagePreview;
    std::optional<QString> lastMessageSenderName;
    std::optional<QList<ChatConversationMember>> members;
    std::optional<qint64> unreadCount;
    std::optional<Instant> updatedAt;
    OptionalUpdate<QString> unavailableReason;
  };

  DmConversationSummary();
  explicit DmConversationSummary(Fields fields);

  // Strict reader of the stored snapshot: TypeError for a missing required key or a wrong JSON type,
  // FormatException for an unparsable time.
  static DmConversationSummary fromJson(const JsonObject& json);
  // The 18 keys in order, none as null.
  JsonObject toJson() const;
  DmConversationSummary copyWith(const Changes& changes) const;

  const Fields& fields() const { return *m_fields; }
  const QString& conversationId() const { return m_fields->conversationId; }
  const std::optional<QString>& friendUserId() const { return m_fields->friendUserId; }
  const QString& type() const { return m_fields->type; }
  bool isOwner() const { return m_fields->isOwner; }
  bool isAvailable() const { return m_fields->isAvailable; }
  const std::optional<QString>& unavailableReason() const { return m_fields->unavailableReason; }
  const QList<ChatConversationMember>& members() const { return m_fields->members; }
  const QStringList& groupAvatarUrls() const { return m_fields->groupAvatarUrls; }
  const QString& title() const { return m_fields->title; }
  const QString& source() const { return m_fields->source; }
  const QString& avatarUrl() const { return m_fields->avatarUrl; }
  const QString& lastMessagePreview() const { return m_fields->lastMessagePreview; }
  const QString& lastMessageSenderName() const { return m_fields->lastMessageSenderName; }
  const Instant& updatedAt() const { return m_fields->updatedAt; }
  qint64 unreadCount() const { return m_fields->unreadCount; }
  bool isPinned() const { return m_fields->isPinned; }
  const std::optional<Instant>& pinnedAt() const { return m_fields->pinnedAt; }
  bool isMentionedMe() const { return m_fields->isMentionedMe; }

  friend bool operator==(const DmConversationSummary& a, const DmConversationSummary& b) {
    return a.m_fields == b.m_fields || *a.m_fields == *b.m_fields;
  }

 private:
  std::shared_ptr<const Fields> m_fields;
};

// The order of the conversation list: pinned first; then the later sort time first (a pinned summary's
// pinnedAt, or its updatedAt without one; an unpinned summary's updatedAt); then ascending conversation id.
// Negative when a comes first.
int comparePinnedConversations(const DmConversationSummary& a, const DmConversationSummary& b);

// The former personal space ("space", or the group "我的空间"): never listed.
bool isLegacySpace(const DmConversationSummary& summary);

// Recognised unavailable reasons.
inline constexpr QLatin1StringView kUnavailableFriendshipRequired("FRIENDSHIP_REQUIRED");
inline constexpr QLatin1StringView kUnavailableGroupMemberRequired("GROUP_MEMBER_REQUIRED");
inline constexpr QLatin1StringView kUnavailableGroupDisbanded("GROUP_DISBANDED");
inline constexpr QLatin1StringView kUnavailableAgentUnavailable("AGENT_UNAVAILABLE");
inline constexpr QLatin1StringView kUnavailableOwnerReadOnly("OWNER_READ_ONLY");

}  // namespace tovan
