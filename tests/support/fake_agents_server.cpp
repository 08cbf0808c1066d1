/*
 * Answers a fake backend's routes for a user's agents: listing, details, edits, unbinding, opening
 * a conversation, pairing new agents and requesting access. State lives in hashes keyed by id,
 * with a separate order list for connections because a hash keeps no order; the two have to change
 * together. Handlers change the state first, then call an optional hook so that other fakes can
 * follow, and then answer. Pairing runs over several steps: a code is created as pending, and
 * completePairing, called by a test or by a timer, turns it into a connection and pushes an event.
 * Access granted to other people's agents is shared through FakeAgentAccess.
 */
#include "fake_agents_server.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "fake_agent_access.h"
#include "fake_backend.h"
#include "fake_chat_conversations.h"
#include "fake_realtime_server.h"

namespace tovan::testing {

namespace {

// The one clock of this fake: the timestamps it fills in use this value, so answers are repeatable
// and an edit does not move "updated_at".
const QString kNow = QStringLiteral("2024-05-01T08:00:00Z");

// The path's segment at index (0 is the empty text before the first slash), percent-decoded.
QString segment(const RecordedRequest& request, int index) {
  // For "/api/v1/agents/connections/agent-1/binding" index 5 gives "agent-1", while the
  // "/agents/{}" routes have the agent id at index 4.
  return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

ScriptedResponse ok(const QJsonValue& data) { return ScriptedResponse::envelope(data); }

// Reports the failure through the code in the envelope and sets no HTTP status of its own, unlike
// the unbinding route, which asks for 404 itself.
ScriptedResponse notFound(const QString& message) {
  return ScriptedResponse::envelope(QJsonValue::Null, FakeAgentsServer::kNotFoundCode, message);
}

// Anything but a positive number, including a missing key, gives the fallback, so page() never
// divides by zero or starts before the first item.
int queryInt(const RecordedRequest& request, const QString& key, int fallback) {
  bool ok = false;
  const int value = request.query.queryItemValue(key).toInt(&ok);
  return ok && value > 0 ? value : fallback;
}

// One page of the items as the server lists them.
QJsonObject page(const QJsonArray& all, const RecordedRequest& request) {
  // With the four default sources and a limit of 3, page 2 starts at index 3 and holds one item,
  // and total_pages is (4 + 2) / 3 = 2.
  const int number = queryInt(request, QStringLiteral("page"), 1);
  const int limit = queryInt(request, QStringLiteral("limit"), 20);
  QJsonArray items;
  for (qsizetype i = qsizetype(number - 1) * limit; i < all.size() && items.size() < limit; ++i) items.append(all[i]);
  const qsizetype totalPages = (all.size() + limit - 1) / limit;
  return {{QStringLiteral("items"), items},
          {QStringLiteral("page"), number},
          {QStringLiteral("limit"), limit},
          {QStringLiteral("total"), all.size()},
          {QStringLiteral("total_pages"), totalPages}};
}

}  // namespace

// The handlers registered here capture this, so the object has to be alive whenever the backend
// calls them. They read the state per request, so tests can fill it after construction.
FakeAgentsServer::FakeAgentsServer(FakeBackend* backend, QString currentUserId, QObject* parent)
    : QObject(parent), m_backend(backend), m_currentUserId(std::move(currentUserId)) {
  m_sources = {QStringLiteral("OpenClaw"), QStringLiteral("Hermes"), QStringLiteral("Claude Code"),
               QStringLiteral("Codex")};
  serve();
}

// Leaves out "user_id" on purpose of addConnection, which fills in the current user when the key
// is missing. The secret reference is just text derived from the id.
QJsonObject FakeAgentsServer::connection(const QString& id, const QString& displayName, const QString& source,
                                         const QString& presence) {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("display_name"), displayName},
          {QStringLiteral("source"), source},
          {QStringLiteral("status"), QStringLiteral("active")},
          {QStringLiteral("auth_secret_ref"), QString(QStringLiteral("secret-ref-") + id)},
          {QStringLiteral("auth_type"), QStringLiteral("pairing")},
          {QStringLiteral("avatar_url"), QString()},
          {QStringLiteral("created_at"), kNow},
          {QStringLiteral("endpoint_url"), QString()},
          {QStringLiteral("last_verified_at"), kNow},
          {QStringLiteral("remark"), QString()},
          {QStringLiteral("description"), QString()},
          {QStringLiteral("description_max_length"), 200},
          {QStringLiteral("can_view_description"), true},
          {QStringLiteral("can_edit_description"), true},
          {QStringLiteral("realtime_presence"), presence},
          {QStringLiteral("transport_mode"), QStringLiteral("auto")},
          {QStringLiteral("updated_at"), kNow}};
}

// Adding an id again replaces the connection but keeps its place in the list. A connection that
// brings its own "user_id" keeps it.
void FakeAgentsServer::addConnection(const QJsonObject& connection) {
  QJsonObject stored = connection;
  if (!stored.contains(QStringLiteral("user_id"))) stored.insert(QStringLiteral("user_id"), m_currentUserId);
  const QString id = stored.value(QStringLiteral("id")).toString();
  if (!m_connections.contains(id)) m_order.append(id);
  m_connections.insert(id, stored);
}

// The agent need not exist yet; the visitor appears once its details are asked for. The unbinding
// route does not clear visitors or groups, so they show again if the same id is added later.
void FakeAgentsServer::addVisitor(const QString& agentId, const QJsonObject& visitor) {
  m_visitors[agentId].append(visitor);
}

void FakeAgentsServer::addGroup(const QString& agentId, const QJsonObject& group) { m_groups[agentId].append(group); }

// Takes precedence over a granted conversation id and over the derived "conv-" id when the
// conversation is opened.
void FakeAgentsServer::setConversationId(const QString& agentId, const QString& conversationId) {
  m_conversationIds.insert(agentId, conversationId);
}

// Replaces the whole list, including the four default names set by the constructor.
void FakeAgentsServer::setSources(const QJsonArray& items) { m_sources = items; }

// The delay is read when a code is created, so it does not affect codes that already exist. With a
// delay of zero or less, or without a realtime server, pairings stay pending until completePairing
// is called.
void FakeAgentsServer::completePairingsOver(FakeRealtimeServer* realtime, int autoCompleteAfterMs) {
  m_realtime = realtime;
  m_autoCompleteAfterMs = autoCompleteAfterMs;
}

// Finishes a pending pairing with the given status. An unknown pairing, or one already finished or
// replaced, gives false and changes nothing, so a late timer does no harm. Only "success" creates
// a connection; another status is just recorded and pushed.
bool FakeAgentsServer::completePairing(const QString& pairingId, const QString& status) {
  if (!m_pairings.contains(pairingId)) return false;
  // Points into m_pairings, where an insertion could invalidate it. It is last read before the
  // hook below runs, so the hook may create new pairings.
  QJsonObject& stored = m_pairings[pairingId];
  if (stored.value(QStringLiteral("status")).toString() != QStringLiteral("pending")) return false;
  stored.insert(QStringLiteral("status"), status);
  const QString providerType = stored.value(QStringLiteral("provider_type")).toString();
  QString connectionId;
  if (status == QStringLiteral("success")) {
    connectionId = QStringLiteral("agent-") + pairingId;
    // The pairing's "ClaudeCode" becomes "Claude Code", the spelling used in the source list;
    // other provider types are used as they are.
    const QString source = providerType == QStringLiteral("ClaudeCode") ? QStringLiteral("Claude Code") : providerType;
    const QString remark = stored.value(QStringLiteral("remark")).toString();
    // The remark serves as the name, or else the source: pairing "pair-1" for "Codex" without a
    // remark becomes "agent-pair-1" named "Codex".
    QJsonObject connection = FakeAgentsServer::connection(connectionId, remark.isEmpty() ? source : remark, source);
    connection.insert(QStringLiteral("remark"), remark);
    addConnection(connection);
    // Passes the stored connection, not the local one, because addConnection has added the
    // "user_id".
    if (m_onPaired) m_onPaired(m_connections.value(connectionId));
  }
  // Comes after the connection was added, so a client that reloads its agents on this event finds
  // the new one.
  if (m_realtime) {
    JsonObject data{{QStringLiteral("status"), status},
                    {QStringLiteral("pairing_id"), pairingId},
                    {QStringLiteral("provider_type"), providerType},
                    {QStringLiteral("user_id"), m_currentUserId}};
    // Only a successful pairing has a connection; for other statuses the key is absent, not empty.
    if (!connectionId.isEmpty()) data.insert(QStringLiteral("connection_id"), connectionId);
    // The id joins pairing and status, as in "evt-pair-1-success". A pairing leaves the pending
    // state once, so the id is not repeated.
    m_realtime->push(FakeRealtimeServer::eventFrame(QStringLiteral("plugin_pairing.updated"), data,
                                                    QStringLiteral("evt-") + pairingId + QLatin1Char('-') + status));
  }
  return true;
}

// Adds a request from another user for an agent of the current user, who can then accept or reject
// it under the id chosen by the test.
void FakeAgentsServer::addIncomingRequest(const QString& id, const QString& agentId, const QString& visitorUserId,
                                          const QString& note) {
  // createRequest also uses up a number for the id that is replaced next, so the following
  // generated "req-" id skips one.
  QJsonObject request = createRequest(agentId, visitorUserId, m_currentUserId, note);
  request.insert(QStringLiteral("id"), id);
  m_requests.insert(id, request);
  m_requestOrder.append(id);
}

// Only builds the object and advances the counter; the caller decides whether to store it. The
// handled_ keys stay null until the request is answered.
QJsonObject FakeAgentsServer::createRequest(const QString& agentId, const QString& visitor, const QString& owner,
                                            const QString& note) {
  return {{QStringLiteral("id"), QString(QStringLiteral("req-") + QString::number(++m_nextRequest))},
          {QStringLiteral("agent_connection_id"), agentId},
          {QStringLiteral("visitor_user_id"), visitor},
          {QStringLiteral("owner_user_id"), owner},
          {QStringLiteral("status"), QStringLiteral("pending")},
          {QStringLiteral("permission_mode"), QStringLiteral("visitor")},
          {QStringLiteral("created_at"), kNow},
          {QStringLiteral("updated_at"), kNow},
          {QStringLiteral("note"), note},
          {QStringLiteral("handled_at"), QJsonValue::Null},
          {QStringLiteral("handled_by_user_id"), QJsonValue::Null}};
}

// Does not check the id: an unknown agent would give an empty connection, so the handlers test for
// it first. An agent without visitors or groups gets empty arrays.
QJsonObject FakeAgentsServer::detail(const QString& agentId) const {
  return {{QStringLiteral("connection"), m_connections.value(agentId)},
          {QStringLiteral("users"), m_visitors.value(agentId)},
          {QStringLiteral("groups"), m_groups.value(agentId)}};
}

void FakeAgentsServer::serve() {
  const QString agents = QStringLiteral("/api/v1/agents");
  m_backend->handle("GET", agents + QStringLiteral("/available"), [this](const RecordedRequest& request) {
    QJsonArray all;
    // Goes through m_order to give the agents in the order they were added. std::as_const keeps
    // the loop from detaching the shared list.
    for (const QString& id : std::as_const(m_order)) all.append(m_connections.value(id));
    return ok(page(all, request));
  });
  m_backend->handle("GET", agents + QStringLiteral("/sources"),
                    [this](const RecordedRequest& request) { return ok(page(m_sources, request)); });
  m_backend->handle("GET", agents + QStringLiteral("/{}"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_connections.contains(id)) return notFound(QStringLiteral("智能体不存在"));
    return ok(detail(id));
  });
  m_backend->handle("PATCH", agents + QStringLiteral("/{}"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    if (!m_connections.contains(id)) return notFound(QStringLiteral("智能体不存在"));
    // Taken only after the contains check, because operator[] would otherwise create an empty
    // connection for an unknown id.
    QJsonObject& stored = m_connections[id];
    const QJsonObject changes = request.plainJson().toObject();
    // Only these three keys can be edited; others in the body are ignored, and an absent key keeps
    // its value. A null or other non-string value is stored as empty text, which clears the field.
    for (const QString& key : {QStringLiteral("avatar_url"), QStringLiteral("description"), QStringLiteral("remark")}) {
      if (changes.contains(key)) stored.insert(key, changes.value(key).toString());
    }
    if (m_onChanged) m_onChanged(stored);
    return ok(detail(id));
  });
  m_backend->handle(
      "DELETE", agents + QStringLiteral("/connections/{}/binding"), [this](const RecordedRequest& request) {
        const QString id = segment(request, 5);
        // Removes and tests in one step. This route answers plain JSON without the envelope, for
        // the failure as well as for the success.
        if (!m_connections.remove(id)) {
          return ScriptedResponse::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("智能体不存在")}}, 404);
        }
        // Has to go along with the removal above, or the list would contain an empty object for
        // this id.
        m_order.removeAll(id);
        if (m_onUnbound) m_onUnbound(id);
        return ScriptedResponse::json(QJsonObject{{QStringLiteral("connection_id"), id},
                                                  {QStringLiteral("status"), QStringLiteral("unbound")},
                                                  {QStringLiteral("message"), QStringLiteral("已解除绑定")},
                                                  {QStringLiteral("default_agent_cleared"), false}});
      });
  m_backend->handle("DELETE", agents + QStringLiteral("/{}/access"), [this](const RecordedRequest& request) {
    // Leaving the agent ends the user's access to it for every side.
    FakeAgentAccess::of(m_backend).revoke(segment(request, 4));
    // Borrows the request's shape for the answer. It is not stored in m_requests, so its id cannot
    // be accepted or rejected later.
    QJsonObject removed = createRequest(segment(request, 4), m_currentUserId, QString(), QString());
    removed.insert(QStringLiteral("status"), QStringLiteral("removed"));
    return ok(removed);
  });
  m_backend->handle("POST", QStringLiteral("/api/v1/conversations/private"), [this](const RecordedRequest& request) {
    const QJsonObject body = request.plainJson().toObject();
    const QString id = body.value(QStringLiteral("target_id")).toString();
    // The user's own agents and the agents the user was given access to.
    const std::optional<FakeAgentAccess::Grant> granted = FakeAgentAccess::of(m_backend).find(id);
    // Refuses a target that is not an agent, and an agent that is neither the user's own nor
    // granted.
    if (body.value(QStringLiteral("target_type")).toString() != QStringLiteral("agent") ||
        (!m_connections.contains(id) && !granted)) {
      return notFound(QStringLiteral("会话对象不存在"));
    }
    // The user's own connection wins over a grant. The grant is dereferenced only when there is no
    // connection, and then the check above has made sure that it exists.
    const QJsonObject agent = m_connections.contains(id) ? m_connections.value(id) : granted->agent;
    // Three sources in turn: the id set by a test, the id of the grant, and finally one derived
    // from the agent, such as "conv-agent-demo" for "agent-demo". Reopening gives the same id
    // while these stay unchanged.
    QString conversationId = m_conversationIds.value(id);
    if (conversationId.isEmpty() && granted) conversationId = granted->conversationId;
    if (conversationId.isEmpty()) conversationId = QStringLiteral("conv-") + id;
    // Runs before the answer, so the hook's owner can know the conversation by the time the client
    // asks for it. The object has a "last_message_summary" where the answer below has a
    // "last_message_preview".
    if (m_onConversationOpened) {
      m_onConversationOpened(QJsonObject{
          {QStringLiteral("id"), conversationId},
          {QStringLiteral("title"), agent.value(QStringLiteral("display_name"))},
          {QStringLiteral("type"), QStringLiteral("agent")},
          {QStringLiteral("is_available"), true},
          {QStringLiteral("avatar_url"), agent.value(QStringLiteral("avatar_url"))},
          {QStringLiteral("updated_at"), kNow},
          {QStringLiteral("last_message_summary"), FakeChatConversations::lastMessageSummary(QString(), QString())},
          {QStringLiteral("unread_count"), 0}});
    }
    return ok(QJsonObject{{QStringLiteral("id"), conversationId},
                          {QStringLiteral("title"), agent.value(QStringLiteral("display_name"))},
                          {QStringLiteral("type"), QStringLiteral("agent")},
                          {QStringLiteral("is_owner"), false},
                          {QStringLiteral("is_available"), true},
                          {QStringLiteral("avatar_url"), agent.value(QStringLiteral("avatar_url"))},
                          {QStringLiteral("last_message_preview"), QString()},
                          {QStringLiteral("updated_at"), kNow},
                          {QStringLiteral("unread_count"), 0}});
  });
  m_backend->handle(
      "POST", QStringLiteral("/api/v1/agent-integrations/pairing-codes"), [this](const RecordedRequest& request) {
        const QJsonObject body = request.plainJson().toObject();
        // One number feeds both the id and the code: the first pairing is "pair-1" with the code
        // 482911.
        const int number = ++m_nextPairing;
        const QString id = QStringLiteral("pair-") + QString::number(number);
        // A new code makes the user's earlier ones useless.
        for (const QString& earlier : std::as_const(m_pairingOrder)) {
          QJsonObject& stored = m_pairings[earlier];
          // Finished pairings keep their status. A replaced one is no longer pending, so
          // completePairing refuses it even if its timer is still running.
          if (stored.value(QStringLiteral("status")).toString() == QStringLiteral("pending")) {
            stored.insert(QStringLiteral("status"), QStringLiteral("replaced"));
          }
        }
        const QJsonObject created{{QStringLiteral("pairing_id"), id},
                                  {QStringLiteral("pairing_code"), QStringLiteral("%1").arg(482910 + number)},
                                  {QStringLiteral("expires_at"), QStringLiteral("2024-05-01T08:30:00Z")},
                                  {QStringLiteral("provider_type"), body.value(QStringLiteral("provider_type"))},
                                  {QStringLiteral("remark"), body.value(QStringLiteral("remark"))},
                                  {QStringLiteral("status"), QStringLiteral("pending")}};
        m_pairings.insert(id, created);
        m_pairingOrder.append(id);
        // Needs the realtime server as well, since the client learns of the completion from the
        // pushed event.
        if (m_realtime && m_autoCompleteAfterMs > 0) {
          const QPointer<FakeAgentsServer> self(this);
          // The id is captured by value because the handler has returned by the time this runs.
          // With this as the context object, Qt drops the call if the fake is destroyed first.
          QTimer::singleShot(m_autoCompleteAfterMs, this, [self, id] {
            if (self) self->completePairing(id);
          });
        }
        return ok(created).withSealedData();
      });
  const QString requests = QStringLiteral("/api/v1/agent-access-requests");
  m_backend->handle("POST", requests, [this](const RecordedRequest& request) {
    const QJsonObject body = request.plainJson().toObject();
    const QString agentId = body.value(QStringLiteral("connection_id")).toString();
    // The agent belongs to somebody else here, so a fixed id stands for its owner. The agent id is
    // taken as given, without checking that the agent exists.
    QJsonObject created = createRequest(agentId, m_currentUserId, QStringLiteral("u-owner"),
                                        body.value(QStringLiteral("note")).toString());
    const QString id = created.value(QStringLiteral("id")).toString();
    m_requests.insert(id, created);
    m_requestOrder.append(id);
    return ok(created);
  });
  // Registers both answers with one body; adding "ed" gives "accepted" and "rejected". The status
  // is captured by value because it ends with each turn of the loop.
  for (const char* action : {"accept", "reject"}) {
    const QString status = QString::fromLatin1(action) + QStringLiteral("ed");
    m_backend->handle("POST", requests + QStringLiteral("/{}/") + QString::fromLatin1(action),
                      [this, status](const RecordedRequest& request) {
                        const QString id = segment(request, 4);
                        if (!m_requests.contains(id)) return notFound(QStringLiteral("申请不存在"));
                        QJsonObject& stored = m_requests[id];
                        const QString agentId = stored.value(QStringLiteral("agent_connection_id")).toString();
                        // For an agent in m_permissionFirst an acceptance stops at
                        // "pending_permission"; a rejection is final either way.
                        const QString answered =
                            status == QLatin1String("accepted") && m_permissionFirst.contains(agentId)
                                ? QStringLiteral("pending_permission")
                                : status;
                        stored.insert(QStringLiteral("status"), answered);
                        // The hook gets the status actually stored, before the handled_ keys are
                        // set. It must not add requests: stored points into m_requests and is
                        // still written to afterwards.
                        if (m_answerHook) m_answerHook(id, answered);
                        stored.insert(QStringLiteral("handled_at"), kNow);
                        stored.insert(QStringLiteral("handled_by_user_id"), m_currentUserId);
                        return ok(stored);
                      });
  }
  // Answers as if no agent had relationships: an empty page with a total of 0 that still echoes
  // the asked page and limit. FakeAgentRelationships serves the same paths with data.
  m_backend->handle("GET", agents + QStringLiteral("/{}/relationships"),
                    [](const RecordedRequest& request) { return ok(page(QJsonArray(), request)); });
  m_backend->handle("GET", agents + QStringLiteral("/{}/relationships/{}/messages"),
                    [](const RecordedRequest& request) {
                      // The snapshot time is the fixed one here, whatever the request asks for.
                      QJsonObject listing = page(QJsonArray(), request);
                      listing.insert(QStringLiteral("snapshot_at"), kNow);
                      listing.insert(QStringLiteral("read_only"), true);
                      return ok(listing);
                    });
  // Keeps no state: any id is reported as deleted with revision 1, however often it is asked, and
  // no event is pushed.
  m_backend->handle("DELETE", agents + QStringLiteral("/{}/relationships/{}"), [](const RecordedRequest& request) {
    return ok(QJsonObject{{QStringLiteral("relationship_id"), segment(request, 6)},
                          {QStringLiteral("status"), QStringLiteral("deleted")},
                          {QStringLiteral("hidden"), true},
                          {QStringLiteral("revision"), 1}});
  });
}

}  // namespace tovan::testing
