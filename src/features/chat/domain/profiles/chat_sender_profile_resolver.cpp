/*
 * Builds a sender's profile by trying the best-known sources first and falling back to message
 * metadata and display hints. The sender type picks the user or the agent path. Users are looked
 * up as the current user, then among the friends, then built from metadata; agents are looked up
 * by id among the agent contacts, then built from metadata and a matching group member. The source
 * found also sets the profile's action, so the order of the lookups decides what opening the
 * profile does.
 */
#include "features/chat/domain/profiles/chat_sender_profile_resolver.h"

#include <initializer_list>

#include "features/chat/model/chat_wire_words.h"
#include "shared/utils/avatar_sources.h"

namespace tovan {
namespace {

// Last resort for an agent's name and source. Being non-blank, it guarantees that the fallback
// chains ending in it yield a value.
const QString kSenderAgentWord = QStringLiteral("智能体");

// Returns the first value that still has text after trimming, in trimmed form. Callers put their
// preferred source first: {none, "  ", " Bo "} gives "Bo".
std::optional<QString> firstNonEmptySenderText(std::initializer_list<std::optional<QString>> values) {
  for (const std::optional<QString>& value : values) {
    if (!value) continue;
    const QString trimmed = value->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return std::nullopt;
}

// A missing key and a value that is not an object both give none, so the text lookups that follow
// need no checks of their own.
std::optional<JsonObject> senderMetadataSubMap(const std::optional<JsonObject>& metadata, QLatin1StringView key) {
  if (!metadata || !metadata->contains(key)) return std::nullopt;
  const JsonValue& value = metadata->value(key);
  if (!value.isObject()) return std::nullopt;
  return value.toObject();
}

std::optional<QString> senderMetadataText(const std::optional<JsonObject>& map, QLatin1StringView key) {
  if (!map || !map->contains(key)) return std::nullopt;
  const JsonValue& value = map->value(key);
  if (!value.isString()) return std::nullopt;
  const QString trimmed = value.toString().trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// Only tests for blankness and returns the text untrimmed; the trimming happens in
// firstNonEmptySenderText, which receives the result.
std::optional<QString> nonBlankSenderText(const QString& text) {
  return text.trimmed().isEmpty() ? std::nullopt : std::optional(text);
}

std::optional<ChatSenderProfile> resolveUserSender(const ChatSenderProfileResolver::Input& input) {
  const std::optional<JsonObject> user = senderMetadataSubMap(input.metadata, QLatin1StringView("user"));
  // The message's own sender id wins over the id in the metadata. The result is trimmed and
  // non-blank, so a blank current user id cannot match it below.
  const std::optional<QString> id =
      firstNonEmptySenderText({input.senderUserId, senderMetadataText(user, QLatin1StringView("id"))});
  if (!id) return std::nullopt;
  ChatSenderProfile profile;
  profile.kind = ChatSenderProfileKind::user;
  // Tested before the friends, so the current user gets their own profile action even if the
  // friend list has an entry with that id.
  if (input.currentUser.id.trimmed() == *id) {
    profile.id = input.currentUser.id;
    profile.name = input.currentUser.displayName;
    profile.action = ChatSenderProfileAction::openCurrentUserProfile;
    profile.subtitle = input.currentUser.account;
    profile.avatarUrl = input.currentUser.avatarUrl;
    return profile;
  }
  for (const Friend& contact : input.friends) {
    if (contact.id != *id) continue;
    profile.id = contact.id;
    profile.name = contact.displayName();
    profile.action = ChatSenderProfileAction::openFriendProfile;
    profile.subtitle = contact.account;
    profile.avatarUrl = contact.avatarUrl;
    profile.friendContact = contact;
    return profile;
  }
  profile.id = *id;
  // The dereference is sound because the chain ends with the id, already known to be non-blank.
  // With no nickname, a remark "Bo" becomes the name; with no names at all, the id is shown.
  profile.name = *firstNonEmptySenderText(
      {senderMetadataText(user, QLatin1StringView("nickname")), senderMetadataText(user, QLatin1StringView("remark")),
       senderMetadataText(user, QLatin1StringView("display_name")), input.fallbackDisplayName, id});
  profile.action = ChatSenderProfileAction::addFriend;
  profile.subtitle = firstNonEmptySenderText({senderMetadataText(user, QLatin1StringView("email")),
                                              senderMetadataText(user, QLatin1StringView("phone")),
                                              senderMetadataText(user, QLatin1StringView("display_name"))})
                         .value_or(QString());
  profile.avatarUrl =
      firstNonEmptySenderText({senderMetadataText(user, QLatin1StringView("avatar_url")), input.fallbackAvatarUrl})
          .value_or(QString());
  return profile;
}

// Returns the first member in list order that passes any one of the id, name or avatar tests, or
// null. The pointer refers into the given list, so that list must outlive it and stay unchanged
// while it is used.
const ChatConversationMember* matchAgentMember(const QList<ChatConversationMember>& members,
                                               const std::optional<QString>& agentId,
                                               const std::optional<QString>& nameHint,
                                               const QString& fallbackAvatarUrl) {
  const QString hint = nameHint ? nameHint->trimmed().toLower() : QString();
  // Without this guard, an empty fallback avatar would match the first agent member that has no
  // avatar either.
  const bool byAvatar = !fallbackAvatarUrl.trimmed().isEmpty();
  for (const ChatConversationMember& member : members) {
    if (member.memberType != chat_wire::kSenderAgent) continue;
    if (agentId && member.agentConnectionId.value_or(QString()) == *agentId) return &member;
    if (nameHint && (member.displayName.toLower() == hint || member.preferredDisplayName().toLower() == hint)) {
      return &member;
    }
    if (byAvatar && member.avatarUrl == fallbackAvatarUrl) return &member;
  }
  return nullptr;
}

std::optional<ChatSenderProfile> resolveAgentSender(const ChatSenderProfileResolver::Input& input) {
  const std::optional<JsonObject> agent = senderMetadataSubMap(input.metadata, QLatin1StringView("agent"));
  // The id may come under any of three metadata keys, tried in this order. With none of them, the
  // contact lookup is skipped and the sender can only become a view-only profile.
  const std::optional<QString> agentId =
      firstNonEmptySenderText({senderMetadataText(agent, QLatin1StringView("id")),
                               senderMetadataText(agent, QLatin1StringView("connection_id")),
                               senderMetadataText(agent, QLatin1StringView("agent_connection_id"))});
  const std::optional<QString> displayName = senderMetadataText(agent, QLatin1StringView("display_name"));
  const std::optional<QString> nameHint = firstNonEmptySenderText(
      {displayName, senderMetadataText(agent, QLatin1StringView("remark")), input.fallbackDisplayName});

  ChatSenderProfile profile;
  profile.kind = ChatSenderProfileKind::agent;
  // A known agent: the same agent id among the user's agent contacts.
  if (agentId) {
    // Own agents are searched before friends' agents, so an id present in both lists resolves to
    // the own entry.
    for (const QList<AgentConfig>* list : {&input.ownAgents, &input.friendAgents}) {
      for (const AgentConfig& known : *list) {
        if (known.id.trimmed() != *agentId) continue;
        profile.id = known.id;
        profile.name = known.contactName();
        profile.action = ChatSenderProfileAction::openAgentChat;
        const QString avatar = known.avatarUrl.trimmed();
        profile.avatarUrl = avatar.isEmpty() ? defaultAgentAvatarUrlForSource(known.source) : avatar;
        profile.source = known.source;
        profile.agent = known;
        return profile;
      }
    }
  }

  // The name hint is used only here, among group members, where a match leads to a view-only
  // profile and not to a contact's chat.
  const ChatConversationMember* member =
      matchAgentMember(input.groupMembers, agentId, nameHint, input.fallbackAvatarUrl);
  const std::optional<QString> id =
      firstNonEmptySenderText({agentId, member ? std::optional(member->memberId()) : std::nullopt});
  // A matched member's preferred name comes before the hint from the message, and the id is shown
  // only when both are blank.
  const QString name = *firstNonEmptySenderText(
      {member ? std::optional(member->preferredDisplayName()) : std::nullopt, nameHint, id, kSenderAgentWord});
  const QString source =
      *firstNonEmptySenderText({senderMetadataText(agent, QLatin1StringView("source")),
                                member ? std::optional(member->source) : std::nullopt, kSenderAgentWord});
  // Without an id from the metadata or the member, the name stands in so that the profile id is
  // not empty: a sender known only as "Helper" gets the id "Helper".
  profile.id = id.value_or(name);
  profile.name = name;
  profile.action = ChatSenderProfileAction::viewOnly;
  // The source's default picture comes last, after the metadata, the member and the message's
  // fallback avatar.
  profile.avatarUrl = firstNonEmptySenderText({senderMetadataText(agent, QLatin1StringView("avatar_url")),
                                               member ? nonBlankSenderText(member->avatarUrl) : std::nullopt,
                                               nonBlankSenderText(input.fallbackAvatarUrl),
                                               nonBlankSenderText(defaultAgentAvatarUrlForSource(source))})
                          .value_or(QString());
  profile.source = source;
  if (member) profile.ownerUserId = member->ownerUserId;
  return profile;
}

}  // namespace

std::optional<ChatSenderProfile> ChatSenderProfileResolver::resolve(const Input& input) {
  // The type is trimmed and lower-cased before it is compared, and one that is neither user nor
  // agent gives none.
  const QString type = input.senderType.trimmed().toLower();
  if (type == chat_wire::kSenderUser) return resolveUserSender(input);
  if (type == chat_wire::kSenderAgent) return resolveAgentSender(input);
  return std::nullopt;
}

}  // namespace tovan
