/*
 * Rewrites the mention tokens in a message to members' current names and answers two questions
 * about group avatars. For mentions, targets are matched to members by type and id, each known
 * spelling becomes a replacement pair, the pairs are sorted, and a single scan builds the new
 * text. The avatar checks are separate from that path. These are functions without shared state,
 * and ids and types are compared trimmed, with types also lowercased.
 */
#include "features/chat/domain/messages/group_member_display_rules.h"

#include <QSet>
#include <algorithm>

namespace tovan {
namespace {

bool isWhitespace(QChar c) { return c.isSpace(); }

QString memberTypeKey(const QString& type) { return type.trimmed().toLower(); }

}  // namespace

bool isStandaloneMentionSpan(const QString& text, qsizetype start, qsizetype length) {
  if (start < 0 || length < 0 || start + length > text.size()) return false;
  const bool before = start == 0 || isWhitespace(text.at(start - 1));
  const qsizetype end = start + length;
  const bool after = end == text.size() || isWhitespace(text.at(end));
  return before && after;
}

QString replaceMentionTokens(const QList<MentionTokenReplacement>& pairs, const QString& text) {
  if (pairs.isEmpty() || text.isEmpty()) return text;
  QString out;
  out.reserve(text.size());
  const QStringView view(text);
  qsizetype i = 0;
  while (i < text.size()) {
    bool replaced = false;
    // Cheap filter: every token starts with "@".
    if (text.at(i) == u'@') {
      for (const MentionTokenReplacement& pair : pairs) {
        const qsizetype len = pair.from.size();
        if (len == 0 || i + len > text.size()) continue;
        if (view.mid(i, len).compare(pair.from, Qt::CaseInsensitive) != 0) continue;
        // "@Ann" also matches the first four characters of "@Anna", but the next character is "a",
        // so that text stays as it is. Punctuation blocks a match too: "@Ann," is not rewritten.
        if (!isStandaloneMentionSpan(text, i, len)) continue;
        // The replacement goes to the output and is not scanned again, so swapping two names
        // works: with "@A" to "@B" and "@B" to "@A", neither rewrite feeds the other.
        out += pair.to;
        i += len;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += text.at(i);
      ++i;
    }
  }
  return out;
}

void sortMentionReplacementsLongestFirst(QList<MentionTokenReplacement>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const MentionTokenReplacement& a, const MentionTokenReplacement& b) {
    // Length decides because a space ends a token: in "@Ann Lee", the shorter "@Ann" stands alone
    // too, and if tried first it would leave " Lee" behind the new name.
    return a.from.size() > b.from.size();
  });
}

QString resolveGroupMentionMemberDisplayName(const ChatConversationMember& member,
                                             const QHash<QString, QString>& friendRemarksByUserId) {
  // Remarks and the later fallbacks are for users only, so another member type can yield an empty
  // name here, which the caller must handle.
  if (memberTypeKey(member.memberType) != QLatin1String("user")) return member.preferredDisplayName().trimmed();
  const QString id = member.userId.value_or(QString()).trimmed();
  const QString remark = friendRemarksByUserId.value(id).trimmed();
  if (!remark.isEmpty()) return remark;
  const QString nickname = member.nickname.value_or(QString()).trimmed();
  if (!nickname.isEmpty()) return nickname;
  const QString display = member.displayName.trimmed();
  if (!display.isEmpty()) return display;
  return id;
}

QString resolveGroupMentionDisplayText(const QHash<QString, QString>& friendRemarksByUserId,
                                       const QList<ChatConversationMember>& members,
                                       const QList<MessageMentionTarget>& targets, const QString& text) {
  if (text.isEmpty() || targets.isEmpty()) return text;
  // Holds pointers into members, so the list must stay unchanged while the map is in use.
  QHash<QString, const ChatConversationMember*> byKey;
  for (const ChatConversationMember& member : members) {
    // The type is part of the key so that a user and an agent with the same id stay apart. If two
    // records share a key, the later one wins.
    byKey.insert(memberTypeKey(member.memberType) + u'|' + member.memberId().trimmed(), &member);
  }
  QList<MentionTokenReplacement> pairs;
  QSet<QString> seen;
  for (const MessageMentionTarget& target : targets) {
    const ChatConversationMember* member =
        byKey.value(memberTypeKey(target.targetType) + u'|' + target.targetId.trimmed(), nullptr);
    if (!member) continue;
    const QString name = resolveGroupMentionMemberDisplayName(*member, friendRemarksByUserId);
    // Without a name the token keeps its old text instead of shrinking to a bare "@".
    if (name.isEmpty()) continue;
    QStringList forms;
    const QString displayText = target.displayText.trimmed();
    forms << displayText;
    const QString displayName = target.displayName.trimmed();
    if (!displayName.isEmpty()) {
      const QString form = u'@' + displayName;
      if (!forms.contains(form)) forms << form;
    }
    for (const QString& form : std::as_const(forms)) {
      // The scan looks for tokens only where the text has "@", so a display text without it could
      // not match.
      if (!form.startsWith(u'@')) continue;
      const QString key = form.toLower();
      // Matching ignores case, so "@Ann" and "@ann" are one token. When two targets share it, the
      // first one supplies the name for all its occurrences.
      if (seen.contains(key)) continue;
      seen.insert(key);
      pairs.append({form, u'@' + name});
    }
  }
  sortMentionReplacementsLongestFirst(pairs);
  return replaceMentionTokens(pairs, text);
}

bool canUseGroupAvatarSnapshot(const QStringList& snapshotUrls, const QList<ChatConversationMember>& members) {
  if (snapshotUrls.isEmpty()) return false;
  QSet<QString> keys;
  QList<const ChatConversationMember*> distinct;
  for (const ChatConversationMember& member : members) {
    const QString key = member.memberId().trimmed();
    // Members are told apart by id alone, whatever their type, and the first record of an id is
    // the one inspected below.
    if (key.isEmpty() || keys.contains(key)) continue;
    keys.insert(key);
    distinct.append(&member);
  }
  const qsizetype expected = std::min<qsizetype>(distinct.size(), 9);
  // With 3 distinct members, 4 urls pass at once, while 3 urls go on to the agent check. With 12
  // members the limit is 9, so 9 urls are still checked.
  if (expected < snapshotUrls.size()) return true;
  for (qsizetype i = 0; i < expected; ++i) {
    const ChatConversationMember& member = *distinct.at(i);
    if (memberTypeKey(member.memberType) == QLatin1String("agent") && member.avatarUrl.trimmed().isEmpty()) {
      return false;
    }
  }
  return true;
}

bool hasStaleCurrentUserAvatarSnapshot(const QString& currentAvatarUrl, const QString& currentUserId,
                                       const QList<ChatConversationMember>& members) {
  const QString url = currentAvatarUrl.trimmed();
  const QString userId = currentUserId.trimmed();
  if (url.isEmpty() || userId.isEmpty()) return false;
  for (const ChatConversationMember& member : members) {
    if (memberTypeKey(member.memberType) != QLatin1String("user")) continue;
    if (member.memberId().trimmed() != userId) continue;
    // An empty member avatar also counts as different. An equal one does not end the search, since
    // a later record of the same user may differ.
    if (member.avatarUrl.trimmed() != url) return true;
  }
  return false;
}

}  // namespace tovan
