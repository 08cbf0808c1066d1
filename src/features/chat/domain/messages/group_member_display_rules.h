#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "features/chat/model/chat_conversation_member.h"
#include "features/chat/model/message_mention_target.h"

// Rules that name the members of a group inside message texts and decide which avatars draw a group.
namespace tovan {

// One rewrite of a mention token: both texts are whole tokens ("@Ann" → "@小安").
struct MentionTokenReplacement {
  QString from;
  QString to;
};

// Whether the span [start, start + length) of the text stands on mention token boundaries: at the start of the
// text or after whitespace, and at the end of the text or before whitespace.
bool isStandaloneMentionSpan(const QString& text, qsizetype start, qsizetype length);

// Walks the text once; at each position the first pair whose `from` matches (case-insensitively, code unit by
// code unit) on token boundaries writes its `to`; other characters are copied. Pairs are tried in the given
// order, so callers pass them longest `from` first.
QString replaceMentionTokens(const QList<MentionTokenReplacement>& pairs, const QString& text);

// Sorts the pairs by the length of `from`, longest first; pairs of equal length keep their order.
void sortMentionReplacementsLongestFirst(QList<MentionTokenReplacement>& pairs);

// The name a member is mentioned by: for a user the friend's remark, else the nickname, else the display name,
// else the user id; for anything else the preferred display name.
QString resolveGroupMentionMemberDisplayName(const ChatConversationMember& member,
                                             const QHash<QString, QString>& friendRemarksByUserId);

// Rewrites the mentions of a received group message to the members' current mention names, whole tokens only.
QString resolveGroupMentionDisplayText(const QHash<QString, QString>& friendRemarksByUserId,
                                       const QList<ChatConversationMember>& members,
                                       const QList<MessageMentionTarget>& targets, const QString& text);

// The server's list of member avatars may draw the group: it is not empty and either holds more entries than
// min(distinct members, 9), or none of the first 9 distinct members is an agent without an avatar.
bool canUseGroupAvatarSnapshot(const QStringList& snapshotUrls, const QList<ChatConversationMember>& members);

// The signed-in user's own member record carries an avatar other than the user's current one.
bool hasStaleCurrentUserAvatarSnapshot(const QString& currentAvatarUrl, const QString& currentUserId,
                                       const QList<ChatConversationMember>& members);

}  // namespace tovan
