/*
 * Turns each agent operation into API calls and unwraps the answers: ids are trimmed, the request
 * task goes through mapped, ensureSuccess checks the envelope's code, and only then is the data
 * returned. The two listings repeat this page by page, drop duplicates and let isLastPage decide
 * when to stop. Sources also involve the local store, which is written after a completed fetch and
 * read only when the fetch ended in ApiException. Unbinding has no code check, because its answer
 * carries no envelope.
 */
#include "features/agents/data/agents_repository.h"

#include <QSet>

#include "core/network/api_call.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"

namespace tovan {
namespace {

// A text that is blank after trimming is not sent.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  // "  abc " is sent as "abc", while "   " counts as not given, just like a missing value.
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// Whether the page just read was the last one: the server's page count, total or a short page says so.
bool isLastPage(int page, qsizetype received, qsizetype listedSoFar, const std::optional<qint64>& totalPages,
                const std::optional<qint64>& total, const std::optional<qint64>& limit) {
  // Both stops come before the server's counts, so a total that is never reached cannot keep the
  // loop running.
  if (received == 0 || page >= AgentsRepository::kMaxPages) return true;
  // The page count outranks the total: with 3 pages, page 2 goes on and page 3 ends the listing.
  if (totalPages) return page >= *totalPages;
  // listedSoFar is the size after duplicates were dropped. With a total of 40 and one repeat in
  // two pages of 20, it is 39, so a third page is asked for; if that one is empty, the listing
  // ends there.
  if (total) return listedSoFar >= *total;
  // Without counts, the limit the server reports is preferred to the one asked for. If it answers
  // with limit 10, ten items mean another page may follow, although 20 were requested; seven items
  // end the listing.
  return received < limit.value_or(AgentsRepository::kPageLimit);
}

}  // namespace

QCoro::Task<std::shared_ptr<AgentsRepository>> AgentsRepository::create(QString bearerToken) {
  std::unique_ptr<HttpClient> client = HttpClientFactory(ApiConfig::resolve()).create(bearerToken);
  std::shared_ptr<AgentSourcesLocalStore> store = co_await PreferencesAgentSourcesLocalStore::create();
  co_return std::make_shared<AgentsRepository>(AgentsApi::overHttp(std::move(client)), std::move(store));
}

// The API arrives with a single owner and becomes shared here, so that a running listing can hold
// its own reference across awaits.
AgentsRepository::AgentsRepository(std::unique_ptr<AgentsApi> api, std::shared_ptr<AgentSourcesLocalStore> sourcesStore)
    : m_api(std::move(api)), m_sourcesStore(std::move(sourcesStore)) {}

AgentsRepository::~AgentsRepository() = default;

// Zero is the only code that passes. The default text replaces a missing message only; a message
// that is present but empty is passed on as it is.
void AgentsRepository::ensureSuccess(qint64 code, const std::optional<QString>& message) {
  if (code == 0) return;
  throw ApiException(message.value_or(QStringLiteral("请求失败，请稍后重试。")), QString::number(code));
}

// Keeps the server's order and the first appearance of each id. A failure or refusal on a later
// page throws, and the connections gathered until then are dropped with it.
QCoro::Task<QList<AgentConnection>> AgentsRepository::listAvailableConnections() {
  // The pages after the first are asked for after an await: the listing holds the client itself.
  const std::shared_ptr<AgentsApi> api = m_api;
  QList<AgentConnection> connections;
  QSet<QString> seen;
  for (int page = 1;; ++page) {
    QCoro::Task<AgentConnectionsEnvelope> request = api->listAvailableConnections(page, kPageLimit);
    const AgentConnectionsEnvelope envelope = co_await mapped(std::move(request));
    ensureSuccess(envelope.code, envelope.message);
    qsizetype added = 0;
    for (const AgentConnection& connection : envelope.data.items) {
      // Connections without an id cannot be compared, so each one is kept and counts as new.
      if (!connection.id.isEmpty()) {
        if (seen.contains(connection.id)) continue;
        seen.insert(connection.id);
      }
      connections.append(connection);
      // Counts what this page contributed: after a page with ids a, b, a page with b, c adds 1 and
      // the listing holds a, b, c.
      ++added;
    }
    // A page that adds nothing new (a server that ignores "page") ends the listing too.
    if (added == 0 || isLastPage(page, envelope.data.items.size(), connections.size(), envelope.data.totalPages,
                                 envelope.data.total, envelope.data.limit)) {
      break;
    }
  }
  co_return connections;
}

QCoro::Task<AgentConnectionManagementDetail> AgentsRepository::getConnection(QString agentId) {
  // An id made of spaces trims to an empty one, for which the API throws ArgumentError before
  // sending. The same holds for the other operations that put an id into the path.
  const AgentConnectionEnvelope envelope = co_await mapped(m_api->getConnection(agentId.trimmed()));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

QCoro::Task<AgentConnection> AgentsRepository::updateConnection(QString agentId, UpdateAgentConnectionRequest changes) {
  const AgentConnectionEnvelope envelope =
      co_await mapped(m_api->updateConnection(agentId.trimmed(), std::move(changes)));
  ensureSuccess(envelope.code, envelope.message);
  // The answer carries the whole management detail; only its connection part is handed on.
  co_return envelope.data.connection;
}

QCoro::Task<UnbindAgentConnectionResult> AgentsRepository::unbindConnection(QString connectionId) {
  // A status that tells of a failed release does not throw here, so the caller has to look at the
  // result itself.
  co_return co_await mapped(m_api->unbindConnection(connectionId.trimmed()));
}

QCoro::Task<AgentAccessRequest> AgentsRepository::removeOwnAccess(QString agentId) {
  const AgentAccessRequestEnvelope envelope = co_await mapped(m_api->removeOwnAccess(agentId.trimmed()));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

QCoro::Task<AgentConversation> AgentsRepository::openAgentConversation(QString agentId) {
  // The text "agent" is fixed, so callers choose only the agent and not the kind of conversation.
  const CreatePrivateConversationRequest request{QStringLiteral("agent"), agentId.trimmed()};
  const AgentConversationEnvelope envelope = co_await mapped(m_api->openAgentConversation(request));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

QList<AgentSourceStatus> AgentsRepository::sanitizeSources(const QList<AgentSourceStatus>& sources) {
  QList<AgentSourceStatus> kept;
  QSet<QString> seen;
  for (const AgentSourceStatus& source : sources) {
    // The trimmed name serves for comparison only. From " a", "a" and "" just the first item is
    // kept, with its leading space still in place.
    const QString name = source.source.trimmed();
    if (name.isEmpty() || seen.contains(name)) continue;
    seen.insert(name);
    kept.append(source);
  }
  return kept;
}

QCoro::Task<QList<AgentSourceStatus>> AgentsRepository::fetchSources(std::shared_ptr<AgentsApi> api) {
  QList<AgentSourceStatus> sources;
  for (int page = 1;; ++page) {
    QCoro::Task<AgentSourcesEnvelope> request = api->listSources(page, kPageLimit);
    const AgentSourcesEnvelope envelope = co_await mapped(std::move(request));
    ensureSuccess(envelope.code, envelope.message);
    const qsizetype before = sources.size();
    // The whole list is cleaned again with the new page at its end, so items from earlier pages
    // win over repeats. With 20 held and 3 repeats among 20 new ones, 37 remain. An unchanged size
    // means the page brought nothing usable and ends the loop.
    sources = sanitizeSources(sources + envelope.data.items);
    if (sources.size() == before || isLastPage(page, envelope.data.items.size(), sources.size(),
                                               envelope.data.totalPages, envelope.data.total, envelope.data.limit)) {
      break;
    }
  }
  // Thrown as ApiException so that an empty list takes the same way to the cache as a failed
  // request.
  if (sources.isEmpty()) throw ApiException(kNoSourcesMessage);
  co_return sources;
}

QCoro::Task<AgentSourcesResult> AgentsRepository::listSources() {
  // Both references are taken before the first await, so the steps after it do not go through the
  // members.
  const std::shared_ptr<AgentsApi> api = m_api;
  const std::shared_ptr<AgentSourcesLocalStore> store = m_sourcesStore;
  std::optional<QList<AgentSourceStatus>> sources;
  std::optional<ApiException> failure;
  try {
    sources = co_await fetchSources(api);
  } catch (const ApiException& error) {
    // C++ allows no co_await inside a catch handler, so the exception is copied out and the
    // fallback runs after the block.
    failure = error;
  }
  if (failure) {
    QCoro::Task<AgentSourcesResult> fallback = fallbackToCache(store, *failure);
    co_return co_await std::move(fallback);
  }
  // Reached only with a cleaned, non-empty list; a fetch that failed on a later page leaves the
  // cached list as it was.
  co_await store->save(*sources);
  co_return AgentSourcesResult{*sources, false};
}

// The store and the failure are taken by value, because both must live in the coroutine's frame
// across the await.
QCoro::Task<AgentSourcesResult> AgentsRepository::fallbackToCache(std::shared_ptr<AgentSourcesLocalStore> store,
                                                                  ApiException failure) {
  const std::optional<QList<AgentSourceStatus>> cached = co_await store->read();
  if (cached) {
    // The cached list goes through the same cleaning as a fetched one. If nothing is left, it
    // counts as no cache and the original failure is thrown.
    QList<AgentSourceStatus> items = sanitizeSources(*cached);
    if (!items.isEmpty()) co_return AgentSourcesResult{std::move(items), true};
  }
  throw failure;
}

QCoro::Task<AgentPairingCode> AgentsRepository::createPairingCode(QString providerType, QString remark) {
  // A blank remark is passed as an empty text, not left out as the optional texts of the
  // relationship listings are.
  const CreateAgentPairingCodeRequest request{providerType.trimmed(), remark.trimmed()};
  const AgentPairingCodeEnvelope envelope = co_await mapped(m_api->createPairingCode(request));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

QCoro::Task<AgentAccessRequest> AgentsRepository::createAccessRequest(QString agentId, QString note) {
  const CreateAgentAccessRequestInput input{agentId.trimmed(), note.trimmed()};
  const AgentAccessRequestEnvelope envelope = co_await mapped(m_api->createAccessRequest(input));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

// Drops the returned access request; the gateway's caller learns of success by the absence of an
// exception.
QCoro::Task<void> AgentsRepository::requestAgentFriend(QString agentId, QString note) {
  co_await createAccessRequest(std::move(agentId), std::move(note));
}

QCoro::Task<AgentAccessRequest> AgentsRepository::acceptAccessRequest(QString requestId) {
  const AgentAccessRequestEnvelope envelope = co_await mapped(m_api->acceptAccessRequest(requestId.trimmed()));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

QCoro::Task<AgentAccessRequest> AgentsRepository::rejectAccessRequest(QString requestId) {
  const AgentAccessRequestEnvelope envelope = co_await mapped(m_api->rejectAccessRequest(requestId.trimmed()));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

// The parameter order differs from the API's: limit comes before page here and after it there.
// Both are int, so a mix-up compiles without complaint.
QCoro::Task<JsonObject> AgentsRepository::listManagedRelationships(QString agentId, int limit, int page,
                                                                   std::optional<QString> query, QString type) {
  const ManagedRelationshipPageEnvelope envelope = co_await mapped(
      m_api->listManagedRelationships(agentId.trimmed(), type.trimmed(), trimmedOrNone(query), page, limit));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

// Here too limit and page swap places on the way to the API, and relationshipId moves ahead of
// both.
QCoro::Task<JsonObject> AgentsRepository::listManagedRelationshipMessages(QString agentId, int limit, int page,
                                                                          QString relationshipId,
                                                                          std::optional<QString> snapshotAt) {
  const OwnerRelationshipMessagePageEnvelope envelope = co_await mapped(m_api->listManagedRelationshipMessages(
      agentId.trimmed(), relationshipId.trimmed(), page, limit, trimmedOrNone(snapshotAt)));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

QCoro::Task<JsonObject> AgentsRepository::deleteManagedRelationship(QString agentId, QString relationshipId) {
  const ManagedRelationshipDeleteEnvelope envelope =
      co_await mapped(m_api->deleteManagedRelationship(agentId.trimmed(), relationshipId.trimmed()));
  ensureSuccess(envelope.code, envelope.message);
  co_return envelope.data;
}

}  // namespace tovan
