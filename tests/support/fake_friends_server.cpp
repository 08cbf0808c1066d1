/*
 * Keeps users, friendships, requests and own agents in memory and answers the friends, requests,
 * search and contacts routes from them. The handlers look the data up when a request arrives, so
 * whatever a test adds or changes later shows in the next answer. Hashes hold the records by id,
 * while separate order lists give the listings a stable order; a record and its place in the list
 * must be added and removed together. Access to other users' agents is not kept here but in the
 * backend's FakeAgentAccess. Accepting a request creates the friendship first and then runs the
 * hooks.
 */
#include "fake_friends_server.h"

#include <QUrl>

#include "core/time/clock.h"
#include "core/time/instant.h"
#include "fake_agent_access.h"
#include "fake_backend.h"

namespace tovan::testing {
namespace {

// The decoded path segment at index (0 is the empty text before the first slash).
QString segment(const RecordedRequest& request, int index) {
  // "/api/v1/friends/u-1" splits into "", "api", "v1", "friends" and "u-1", so index 4 is the id
  // in the routes below. Decoding comes after the split, so an encoded slash inside an id does not
  // shift the segments.
  return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

// Puts the reason in the envelope's code with null data; the HTTP status stays 200 unless a caller
// passes another.
ScriptedResponse refusal(int code, const QString& message, int status = 200) {
  return ScriptedResponse::envelope(QJsonValue::Null, code, message, status);
}

ScriptedResponse notFound() { return refusal(FakeFriendsServer::kNotFoundCode, QStringLiteral("资源不存在"), 404); }

// One page of the items as the request's "page" and "limit" ask (1 and 20 when missing).
QJsonObject page(const QJsonArray& items, const RecordedRequest& request) {
  // With 45 items, page 3 and limit 20 the loop runs from 40 to 44 and total_pages is (45 + 19) /
  // 20 = 3. A page past the end gives an empty slice with the true total.
  bool ok = false;
  qsizetype number = request.query.queryItemValue(QStringLiteral("page")).toLongLong(&ok);
  if (!ok || number < 1) number = 1;
  qsizetype limit = request.query.queryItemValue(QStringLiteral("limit")).toLongLong(&ok);
  if (!ok || limit < 1) limit = 20;
  // A larger limit is lowered to 100, and the answer reports the lowered value.
  limit = std::min<qsizetype>(limit, 100);
  QJsonArray slice;
  for (qsizetype i = (number - 1) * limit; i < std::min<qsizetype>(items.size(), number * limit); ++i) {
    slice.append(items.at(i));
  }
  // An empty list still counts as one page.
  return {{QStringLiteral("items"), slice},
          {QStringLiteral("page"), number},
          {QStringLiteral("limit"), limit},
          {QStringLiteral("total"), items.size()},
          {QStringLiteral("total_pages"), std::max<qsizetype>(1, (items.size() + limit - 1) / limit)}};
}

QString nowText() { return Instant::fromMicrosSinceEpoch(defaultClock().nowMicros()).toIso8601(); }

// Optional profile texts are kept as empty strings here and leave as JSON null.
QJsonValue textOrNull(const QString& text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

}  // namespace

FakeFriendsServer::FakeFriendsServer(FakeBackend* backend, QString currentUserId, QObject* parent)
    : QObject(parent), m_backend(backend), m_currentUserId(std::move(currentUserId)) {
  serve();
}

// Adds or replaces by id; a known user keeps the place in the search order, which is why
// updateUser() can simply call this.
void FakeFriendsServer::addUser(const User& user) {
  if (!m_users.contains(user.id)) m_userOrder.append(user.id);
  m_users.insert(user.id, user);
}

void FakeFriendsServer::updateUser(const User& user) { addUser(user); }

// Adding an existing friend again replaces the conversation, remark and agents but keeps the place
// in the list. The creation time is fixed, so answers do not depend on when a test runs.
void FakeFriendsServer::addFriend(const QString& userId, const QString& conversationId, const QString& remark,
                                  const QJsonArray& agents) {
  if (!m_friends.contains(userId)) m_friendOrder.append(userId);
  m_friends.insert(userId, {conversationId, remark, agents, QStringLiteral("2026-01-01T08:00:00.000Z")});
}

// Using a known id again replaces that request, returns it to pending and keeps its place in the
// list.
void FakeFriendsServer::addIncomingRequest(const QString& id, const QString& fromUserId, const QString& message) {
  if (!m_requests.contains(id)) m_requestOrder.append(id);
  m_requests.insert(id, {{QStringLiteral("id"), id},
                         {QStringLiteral("from_user_id"), fromUserId},
                         {QStringLiteral("to_user_id"), m_currentUserId},
                         {QStringLiteral("message"), message},
                         {QStringLiteral("status"), QStringLiteral("pending")},
                         {QStringLiteral("created_at"), nowText()}});
}

void FakeFriendsServer::addOwnAgent(const QJsonObject& agent) { m_ownAgents.append(agent); }

void FakeFriendsServer::addOwnAgentFromConnection(const QJsonObject& connection) {
  QJsonObject agent;
  for (const char* key : {"id", "display_name", "remark", "source", "status", "avatar_url", "realtime_presence"}) {
    const QString name = QString::fromLatin1(key);
    // A key the connection lacks yields an undefined value, and inserting that into a QJsonObject
    // leaves the key out, so the agent shows just what the connection had.
    agent.insert(name, connection.value(name));
  }
  // Falls back to the current user when the connection has no textual "user_id".
  agent.insert(QStringLiteral("owner_user_id"), connection.value(QStringLiteral("user_id")).toString(m_currentUserId));
  agent.insert(QStringLiteral("relationship_status"), QStringLiteral("owner"));
  addOwnAgent(agent);
}

// Changes the listed agents with the connection's id and does nothing when there is none.
void FakeFriendsServer::updateOwnAgentFromConnection(const QJsonObject& connection) {
  const QString id = connection.value(QStringLiteral("id")).toString();
  for (qsizetype i = 0; i < m_ownAgents.size(); ++i) {
    QJsonObject agent = m_ownAgents.at(i).toObject();
    if (agent.value(QStringLiteral("id")).toString() != id) continue;
    for (const char* key : {"remark", "avatar_url", "description"}) {
      const QString name = QString::fromLatin1(key);
      // Keys absent from the connection keep their old value, while a key that is present with
      // null overwrites it.
      if (connection.contains(name)) agent.insert(name, connection.value(name));
    }
    // The object read above is a copy, so it has to be put back for the change to reach the list.
    m_ownAgents.replace(i, agent);
  }
}

void FakeFriendsServer::removeOwnAgent(const QString& id) {
  // Runs from the back so that a removal does not shift the entries still to be visited; all
  // entries with the id go.
  for (qsizetype i = m_ownAgents.size() - 1; i >= 0; --i) {
    if (m_ownAgents.at(i).toObject().value(QStringLiteral("id")).toString() == id) m_ownAgents.removeAt(i);
  }
}

// The grant goes to the access object shared through the backend, from which the contacts route
// below reads it back.
void FakeFriendsServer::addAgentFriend(const QJsonObject& agent, const QString& ownerUserId) {
  FakeAgentAccess::of(m_backend).grant({agent, ownerUserId, {}, {}});
}

QJsonObject FakeFriendsServer::userJson(const QString& id) const {
  // An id without a stored user still gives a full object, with the id as its display name and the
  // other texts null. Friends and requests can therefore name users that were not added.
  const User user = m_users.value(id, User{id, id, {}, {}, {}, {}});
  return {{QStringLiteral("id"), user.id},
          {QStringLiteral("display_name"), user.displayName},
          {QStringLiteral("nickname"), textOrNull(user.nickname)},
          {QStringLiteral("email"), textOrNull(user.email)},
          {QStringLiteral("phone"), textOrNull(user.phone)},
          {QStringLiteral("avatar_url"), textOrNull(user.avatarUrl)},
          {QStringLiteral("presence"), QStringLiteral("online")}};
}

// Gives an empty object for anyone who is not a friend. The profile is looked up on each call, so
// a later updateUser() shows in the friendship too.
QJsonObject FakeFriendsServer::friendship(const QString& userId) const {
  if (!m_friends.contains(userId)) return {};
  const Friendship& friendship = m_friends[userId];
  return {{QStringLiteral("user_id"), m_currentUserId},
          {QStringLiteral("friend"), userJson(userId)},
          {QStringLiteral("conversation_id"), friendship.conversationId},
          {QStringLiteral("created_at"), friendship.createdAt},
          {QStringLiteral("agents"), friendship.agents},
          {QStringLiteral("remark"), textOrNull(friendship.remark)}};
}

void FakeFriendsServer::serve() {
  m_backend->handle("GET", QStringLiteral("/api/v1/friends"), [this](const RecordedRequest& request) {
    QJsonArray items;
    for (const QString& id : m_friendOrder) items.append(friendship(id));
    return ScriptedResponse::envelope(page(items, request));
  });
  m_backend->handle("GET", QStringLiteral("/api/v1/friends/{}"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_friends.contains(id)) return notFound();
    ScriptedResponse answer = ScriptedResponse::envelope(friendship(id));
    // The delay is kept apart from the friendship, so it may be set before the friend is added and
    // stays after a deletion. It affects this detail route alone.
    answer.withDelay(m_detailDelays.value(id, 0));
    return answer;
  });
  m_backend->handle("PATCH", QStringLiteral("/api/v1/friends/{}/remark"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_friends.contains(id)) return notFound();
    // A missing or non-text remark is stored as empty, which clears it; the answer then shows
    // null.
    m_friends[id].remark = request.json().toObject().value(QStringLiteral("remark")).toString();
    return ScriptedResponse::envelope(friendship(id));
  });
  m_backend->handle("DELETE", QStringLiteral("/api/v1/friends/{}"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    // Removal from the hash doubles as the existence check, and the order list must follow, or the
    // friend list would carry an empty object for this id.
    if (!m_friends.remove(id)) return notFound();
    m_friendOrder.removeAll(id);
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("user_id"), id}}, 0, QStringLiteral("已删除"));
  });
  m_backend->handle("GET", QStringLiteral("/api/v1/friend-requests"), [this](const RecordedRequest& request) {
    QJsonArray items;
    for (const QString& id : m_requestOrder) items.append(requestJson(id));
    return ScriptedResponse::envelope(page(items, request));
  });
  m_backend->handle("POST", QStringLiteral("/api/v1/friend-requests"), [this](const RecordedRequest& request) {
    const QJsonObject body = request.json().toObject();
    const QString to = body.value(QStringLiteral("to_user_id")).toString();
    // The checks run from the most specific answer to the general one: oneself, then an existing
    // friend, then an unknown user. A friend without a stored profile thus gets the already-friend
    // code and not a 404.
    if (to == m_currentUserId) return refusal(kSelfRequestCode, QStringLiteral("不能添加自己"));
    if (m_friends.contains(to)) return refusal(kAlreadyFriendCode, QStringLiteral("已经是好友"));
    if (!m_users.contains(to)) return notFound();
    // Ids run "fr-out-1", "fr-out-2" and so on, for requests created through this route.
    const QString id = QStringLiteral("fr-out-") + QString::number(++m_nextRequest);
    m_requestOrder.append(id);
    m_requests.insert(id, {{QStringLiteral("id"), id},
                           {QStringLiteral("from_user_id"), m_currentUserId},
                           {QStringLiteral("to_user_id"), to},
                           {QStringLiteral("message"), body.value(QStringLiteral("message")).toString()},
                           {QStringLiteral("status"), QStringLiteral("pending")},
                           {QStringLiteral("created_at"), nowText()}});
    return ScriptedResponse::envelope(requestJson(id));
  });
  m_backend->handle("POST", QStringLiteral("/api/v1/friend-requests/{}/accept"),
                    [this](const RecordedRequest& request) {
                      const QString id = segment(request, 4);
                      if (!m_requests.contains(id)) return notFound();
                      m_requests[id].insert(QStringLiteral("status"), QStringLiteral("accepted"));
                      const QString from = m_requests[id].value(QStringLiteral("from_user_id")).toString();
                      const QString conversationId = QStringLiteral("conv-dm-") + from;
                      // The friendship is stored before the hooks run, so a hook that asks for
                      // friendship() or friendIds() already finds the new friend. A request from
                      // "u-2" gives the conversation "conv-dm-u-2".
                      addFriend(from, conversationId);
                      // This hook needs a profile to pass on, so it is skipped for a sender that
                      // was not added; the answered hook below runs either way.
                      if (m_onRequestAccepted && m_users.contains(from))
                        m_onRequestAccepted(m_users[from], conversationId);
                      if (m_onRequestAnswered) m_onRequestAnswered(id, QStringLiteral("accepted"));
                      return ScriptedResponse::envelope(friendship(from));
                    });
  m_backend->handle("POST", QStringLiteral("/api/v1/friend-requests/{}/reject"),
                    [this](const RecordedRequest& request) {
                      const QString id = segment(request, 4);
                      if (!m_requests.contains(id)) return notFound();
                      // The request stays in the list with its new status, as an accepted one
                      // does.
                      m_requests[id].insert(QStringLiteral("status"), QStringLiteral("rejected"));
                      if (m_onRequestAnswered) m_onRequestAnswered(id, QStringLiteral("rejected"));
                      return ScriptedResponse::envelope(requestJson(id));
                    });
  m_backend->handle("GET", QStringLiteral("/api/v1/users/search"), [this](const RecordedRequest& request) {
    const QString query = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    QJsonArray items;
    for (const QString& id : m_userOrder) {
      const User& user = m_users[id];
      // An empty query has to be stopped here, since every name contains the empty text and all
      // users would match.
      if (id == m_currentUserId || query.isEmpty()) continue;
      // Id, email and phone must match in full, while the two names match on a part, with case
      // respected. "138" does not find the phone "13800000000", but "Li" finds the name "Lina".
      const bool found = id == query || user.email == query || user.phone == query ||
                         user.displayName.contains(query) || user.nickname.contains(query);
      if (!found) continue;
      QJsonObject result = userJson(id);
      result.insert(QStringLiteral("is_friend"), m_friends.contains(id));
      items.append(result);
    }
    return ScriptedResponse::envelope(page(items, request));
  });
  m_backend->handle("GET", QStringLiteral("/api/v1/contacts/agents"), [this](const RecordedRequest&) {
    QJsonArray agentFriends;
    for (const FakeAgentAccess::Grant& grant : FakeAgentAccess::of(m_backend).grants()) {
      QJsonObject owner = userJson(grant.ownerUserId);
      // The name carried by the grant stands in just for an owner without a stored user; a stored
      // profile wins.
      if (!m_users.contains(grant.ownerUserId) && !grant.ownerDisplayName.isEmpty()) {
        owner.insert(QStringLiteral("display_name"), grant.ownerDisplayName);
      }
      agentFriends.append(QJsonObject{{QStringLiteral("agent"), grant.agent}, {QStringLiteral("owner_user"), owner}});
    }
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("own_agents"), m_ownAgents},
                                                  {QStringLiteral("added_agent_friends"), agentFriends}});
  });
}

}  // namespace tovan::testing
