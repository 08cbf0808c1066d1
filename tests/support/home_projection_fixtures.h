/*
 * Builds friends, agents, a user, conversation summaries and members with fixed filler values, so
 * a test spells out only the values it is about. The builders share no state, and each call
 * returns a fresh object.
 */
#pragma once

#include <QString>

#include "chat_message_fixtures.h"
#include "features/chat/data/dm_conversation_summary.h"
#include "features/home/domain/home_contacts.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan::testing {

// The avatar address is derived from the id, so friends with different ids have different
// pictures: "u1" gives a file named u1.png.
inline Friend homeFriend(const QString& id, const QString& name, const QString& conversationId = QString(),
                         const QString& remark = QString()) {
  Friend::Init init;
  init.id = id;
  init.name = name;
  init.remark = remark;
  init.avatarIndex = 2;
  init.avatarUrl = QStringLiteral("https://img.example/") + id + QStringLiteral(".png");
  // Left unset rather than set to an empty string when the friend has no conversation.
  if (!conversationId.isEmpty()) init.conversationId = conversationId;
  return Friend(std::move(init));
}

inline AgentConfig homeAgent(const QString& id, const QString& name, const QString& remark = QString(),
                             const QString& source = QStringLiteral("codex")) {
  AgentConfig::Init init;
  init.id = id;
  init.name = name;
  init.remark = remark;
  init.source = source;
  init.relationshipStatus = QStringLiteral("owner");
  return AgentConfig(std::move(init));
}

// The name and the display name differ, so a test can tell which one was shown.
inline UserProfile homeUser() {
  UserProfile user;
  user.id = QStringLiteral("me");
  user.name = QStringLiteral("我自己");
  user.displayName = QStringLiteral("Me");
  user.avatarIndex = 1;
  user.avatarUrl = QStringLiteral("https://img.example/me-new.png");
  return user;
}

// A summary with the blanks filled in: type "dm", updated at the fixtures' second 0.
inline DmConversationSummary summary(DmConversationSummary::Fields fields) {
  // A default Instant counts as blank, so that very time cannot be requested here.
  if (fields.updatedAt == Instant()) fields.updatedAt = atSecond(0);
  return DmConversationSummary(std::move(fields));
}

inline ChatConversationMember userMember(const QString& id, const QString& name = QString()) {
  ChatConversationMember m;
  m.memberType = QStringLiteral("user");
  m.userId = id;
  m.displayName = name;
  return m;
}

// The id goes into agentConnectionId, where a user member has it in userId. An empty remark stays
// unset.
inline ChatConversationMember agentMember(const QString& id, const QString& name, const QString& remark = QString()) {
  ChatConversationMember m;
  m.memberType = QStringLiteral("agent");
  m.agentConnectionId = id;
  m.displayName = name;
  if (!remark.isEmpty()) m.remark = remark;
  return m;
}

}  // namespace tovan::testing
