/*
 * Simulates the server side of group chats in memory: groups, their user and agent members, and
 * invitations for agents. The constructor registers the routes that change this state, while the
 * routes that read conversations exist only after serveConversations(). Tests may also change the
 * state directly through the setters. Every change to a group ends in changed(), which hands the
 * sink the complete list of groups the current user belongs to. Responses and sink alike get their
 * JSON from toJson(), so both show a group in the same shape.
 */
#include "fake_chat_groups.h"

#include <QJsonArray>

#include "core/time/clock.h"
#include "core/time/instant.h"
#include "fake_backend.h"

namespace tovan::testing {

namespace {

// The path's segment at index (0 is the empty text before the first slash).
QString segment(const RecordedRequest& request, int index) {
  // In "/api/v1/groups/grp-1/disband" index 4 is "grp-1"; in a path ending in "/members/u2" the
  // member is index 6. The handlers depend on these positions, so a route with a different prefix
  // depth needs other indexes.
  return request.path.section(QLatin1Char('/'), index, index);
}

// A missing key or a value that is not an array gives an empty list, so the member lists in a
// request body are optional.
QStringList texts(const QJsonValue& value) {
  QStringList out;
  for (const QJsonValue& item : value.toArray()) out << item.toString();
  return out;
}

// The error travels in the envelope's code. The HTTP status stays 200 unless the caller passes
// another, as the single conversation route does with 404 and 403.
ScriptedResponse failure(int code, const QString& message, int status = 200) {
  return ScriptedResponse::envelope(QJsonValue::Null, code, message, status);
}

// Read from the project clock on each call, so "updated_at" tells when the JSON was built, not
// when the group last changed.
QString nowText() { return Instant::fromDateTime(defaultClock().nowUtc()).toIso8601(); }

}  // namespace

FakeChatGroups::FakeChatGroups(FakeBackend* backend, QString currentUserId, QObject* parent)
    : QObject(parent), m_backend(backend), m_currentUserId(std::move(currentUserId)) {
  // The handlers capture this object, so the backend must not receive requests for these routes
  // once it is destroyed.
  serve();
}

// The owner comes first, repeated users are dropped and the current user is always a member. Owner
// u1 with users u1, u2 and current user u9 gives u1, u2, u9. Adding a known id replaces the group,
// which resets its agents, unread count and disbanded flag.
void FakeChatGroups::addGroup(const QString& id, const QString& title, const QString& ownerUserId,
                              const QStringList& userIds) {
  Group group{id, title, ownerUserId, {ownerUserId}, {}, false, 0};
  for (const QString& user : userIds) {
    if (!group.userIds.contains(user)) group.userIds << user;
  }
  if (!group.userIds.contains(m_currentUserId)) group.userIds << m_currentUserId;
  // A replaced group keeps its old place. Appending its id again would list it twice in
  // visibleGroups().
  if (!m_groups.contains(id)) m_order << id;
  m_groups.insert(id, group);
  changed();
}

void FakeChatGroups::setUnreadCount(const QString& id, int count) {
  // The check has to come first, because operator[] would create a blank group for an unknown id.
  if (!m_groups.contains(id)) return;
  m_groups[id].unreadCount = count;
  changed();
}

// Adding a known id again resets it to pending. The conversation is not checked until the
// invitation is accepted, and the sink is not called because invitations are not part of its list.
void FakeChatGroups::addInvitation(const QString& id, const QString& conversationId, const QString& agentConnectionId) {
  m_invitations.insert(id, {id, conversationId, agentConnectionId, QStringLiteral("pending")});
}

// Unlike the GET route, this also returns a group the current user has left. An unknown id gives
// an empty object.
QJsonObject FakeChatGroups::conversation(const QString& id) const {
  return m_groups.contains(id) ? toJson(m_groups.value(id)) : QJsonObject();
}

QStringList FakeChatGroups::userMembers(const QString& id) const { return m_groups.value(id).userIds; }

QStringList FakeChatGroups::agentMembers(const QString& id) const { return m_groups.value(id).agentIds; }

// Roles are not stored but derived from the owner id, and the top-level "is_owner" is from the
// current user's view.
QJsonObject FakeChatGroups::toJson(const Group& group) const {
  QJsonArray members;
  for (const QString& user : group.userIds) {
    const bool owner = user == group.ownerUserId;
    members.append(QJsonObject{{QStringLiteral("member_type"), QStringLiteral("user")},
                               {QStringLiteral("user_id"), user},
                               {QStringLiteral("display_name"), QString(QStringLiteral("用户 ") + user)},
                               {QStringLiteral("role"), owner ? QStringLiteral("owner") : QStringLiteral("member")},
                               {QStringLiteral("is_owner"), owner}});
  }
  for (const QString& agent : group.agentIds) {
    members.append(QJsonObject{{QStringLiteral("member_type"), QStringLiteral("agent")},
                               {QStringLiteral("agent_connection_id"), agent},
                               {QStringLiteral("display_name"), QString(QStringLiteral("智能体 ") + agent)},
                               {QStringLiteral("role"), QStringLiteral("member")}});
  }
  // A disbanded group keeps its title and members and is only marked unavailable. For an available
  // group the reason is an explicit JSON null.
  return {{QStringLiteral("id"), group.id},
          {QStringLiteral("title"), group.title},
          {QStringLiteral("type"), QStringLiteral("group")},
          {QStringLiteral("is_owner"), group.ownerUserId == m_currentUserId},
          {QStringLiteral("is_available"), !group.disbanded},
          {QStringLiteral("unavailable_reason"),
           group.disbanded ? QJsonValue(QStringLiteral("GROUP_DISBANDED")) : QJsonValue(QJsonValue::Null)},
          {QStringLiteral("members"), members},
          {QStringLiteral("updated_at"), nowText()},
          {QStringLiteral("unread_count"), group.unreadCount}};
}

QJsonObject FakeChatGroups::invitationJson(const Invitation& invitation) const {
  return {{QStringLiteral("id"), invitation.id},
          {QStringLiteral("conversation_id"), invitation.conversationId},
          {QStringLiteral("status"), invitation.status},
          {QStringLiteral("agent_connection_id"), invitation.agentConnectionId},
          {QStringLiteral("owner_user_id"), m_currentUserId}};
}

void FakeChatGroups::setConversationSink(ConversationSink sink) {
  m_sink = std::move(sink);
  // Called at once, so a sink set late still receives the groups added before it.
  changed();
}

// The sink gets the whole list each time, not a difference; a group the user was removed from
// shows only by its absence. It runs before the handler that made the change returns its response.
void FakeChatGroups::changed() {
  if (m_sink) m_sink(visibleGroups());
}

// Follows m_order, the order in which groups were added. Disbanded groups stay in the list.
QList<QJsonObject> FakeChatGroups::visibleGroups() const {
  QList<QJsonObject> out;
  for (const QString& id : m_order) {
    const Group& group = m_groups[id];
    if (group.userIds.contains(m_currentUserId)) out << toJson(group);
  }
  return out;
}

void FakeChatGroups::serveConversations() {
  m_backend->handle("GET", QStringLiteral("/api/v1/conversations/{}"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    // Existence is tested before membership, so an unknown group answers 404 and a known group
    // without the current user answers 403.
    if (!m_groups.contains(id)) return failure(kNotFoundCode, QStringLiteral("会话不存在"), 404);
    const Group& group = m_groups.value(id);
    if (!group.userIds.contains(m_currentUserId))
      return failure(kNotMemberCode, QStringLiteral("你已不在该群聊中"), 403);
    return ScriptedResponse::envelope(toJson(group));
  });

  m_backend->handle("GET", QStringLiteral("/api/v1/conversations"), [this](const RecordedRequest&) {
    QJsonArray items;
    for (const QJsonObject& group : visibleGroups()) items.append(group);
    // Everything fits in one page; the null cursor tells the client there is no next one.
    return ScriptedResponse::envelope(
        QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("next_cursor"), QJsonValue::Null}});
  });
}

void FakeChatGroups::serve() {
  m_backend->handle("POST", QStringLiteral("/api/v1/groups"), [this](const RecordedRequest& request) {
    const QJsonObject body = request.plainJson().toObject();
    // Ids count up as "grp-1", "grp-2" and so on. The id is appended to m_order without a
    // duplicate check, so tests should not pass ids of this form to addGroup().
    Group group{QStringLiteral("grp-%1").arg(++m_nextGroup),
                body.value(QStringLiteral("title")).toString(),
                m_currentUserId,
                {m_currentUserId},
                texts(body.value(QStringLiteral("agent_connection_ids"))),
                false,
                0};
    for (const QString& user : texts(body.value(QStringLiteral("member_user_ids")))) {
      if (!group.userIds.contains(user)) group.userIds << user;
    }
    m_order << group.id;
    m_groups.insert(group.id, group);
    changed();
    return ScriptedResponse::envelope(toJson(group));
  });

  m_backend->handle("PATCH", QStringLiteral("/api/v1/groups/{}"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_groups.contains(id)) return failure(kNotFoundCode, QStringLiteral("群聊不存在"));
    Group& group = m_groups[id];
    // The title is taken as sent; a body without one sets an empty title.
    group.title = request.plainJson().toObject().value(QStringLiteral("title")).toString();
    changed();
    return ScriptedResponse::envelope(toJson(group));
  });

  m_backend->handle("POST", QStringLiteral("/api/v1/groups/{}/disband"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_groups.contains(id)) return failure(kNotFoundCode, QStringLiteral("群聊不存在"));
    // Only the flag changes, so the group can still be fetched and listed afterwards.
    m_groups[id].disbanded = true;
    changed();
    return ScriptedResponse::envelope(toJson(m_groups.value(id)));
  });

  m_backend->handle("POST", QStringLiteral("/api/v1/conversations/{}/members"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_groups.contains(id)) return failure(kNotFoundCode, QStringLiteral("群聊不存在"));
    Group& group = m_groups[id];
    const QJsonObject body = request.plainJson().toObject();
    QJsonArray items;
    // Adds the target if it is new and records a result either way. With u1 already a member, a
    // request for u1, u2, u2 reports already_member, added, already_member, since the list grows
    // between calls.
    const auto add = [&items](QStringList& members, const QString& target, const QString& type) {
      const bool known = members.contains(target);
      if (!known) members << target;
      items.append(
          QJsonObject{{QStringLiteral("target_type"), type},
                      {QStringLiteral("target_id"), target},
                      {QStringLiteral("status"), known ? QStringLiteral("already_member") : QStringLiteral("added")},
                      {QStringLiteral("branch"), QStringLiteral("direct")}});
    };
    for (const QString& user : texts(body.value(QStringLiteral("user_ids"))))
      add(group.userIds, user, QStringLiteral("user"));
    for (const QString& agent : texts(body.value(QStringLiteral("agent_connection_ids")))) {
      add(group.agentIds, agent, QStringLiteral("agent"));
    }
    // One notification covers the whole request, however many members it named.
    changed();
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("result_type"), QStringLiteral("members_added")},
                                                  {QStringLiteral("conversation"), toJson(group)},
                                                  {QStringLiteral("item_results"), items}});
  });

  m_backend->handle("DELETE", QStringLiteral("/api/v1/conversations/{}/members/{}"),
                    [this](const RecordedRequest& request) {
                      const QString id = segment(request, 4);
                      const QString member = segment(request, 6);
                      if (!m_groups.contains(id)) return failure(kNotFoundCode, QStringLiteral("群聊不存在"));
                      Group& group = m_groups[id];
                      // The path does not say whether the member is a user or an agent, so users
                      // are tried first and agents only if no user matched. Removing the current
                      // user hides the group from the list and makes its GET answer 403.
                      if (!group.userIds.removeOne(member) && !group.agentIds.removeOne(member)) {
                        return failure(kNotFoundCode, QStringLiteral("成员不存在"));
                      }
                      changed();
                      return ScriptedResponse::envelope(QJsonValue::Null);
                    });

  // Shared by accept and reject. The new status overwrites the old one whatever it was, and only
  // an acceptance touches the group.
  const auto answerInvitation = [this](const RecordedRequest& request, const QString& status) {
    const QString id = segment(request, 4);
    if (!m_invitations.contains(id)) return failure(kNotFoundCode, QStringLiteral("邀请不存在"));
    Invitation& invitation = m_invitations[id];
    invitation.status = status;
    // If the conversation is unknown, the invitation is still marked accepted but no group
    // changes. Accepting twice does not add the agent twice.
    if (status == QStringLiteral("accepted") && m_groups.contains(invitation.conversationId)) {
      QStringList& agents = m_groups[invitation.conversationId].agentIds;
      if (!agents.contains(invitation.agentConnectionId)) agents << invitation.agentConnectionId;
      changed();
    }
    return ScriptedResponse::envelope(invitationJson(invitation));
  };
  // The helper is captured by copy because it is local to serve(), which has returned by the time
  // a request arrives.
  m_backend->handle("POST", QStringLiteral("/api/v1/agent-group-invitations/{}/accept"),
                    [answerInvitation](const RecordedRequest& request) {
                      return answerInvitation(request, QStringLiteral("accepted"));
                    });
  m_backend->handle("POST", QStringLiteral("/api/v1/agent-group-invitations/{}/reject"),
                    [answerInvitation](const RecordedRequest& request) {
                      return answerInvitation(request, QStringLiteral("rejected"));
                    });
}

}  // namespace tovan::testing
