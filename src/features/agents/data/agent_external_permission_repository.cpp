/*
 * Reads, saves and resets the external permissions of an agent and reads its descriptions, over
 * REST in two layers. The repository trims the ids and awaits one call on the API object it owns;
 * that object builds a checked path, sends the request through its HTTP client and reads the
 * answer into an envelope. Back in the repository the envelope's code decides: 0 hands out the
 * data, another value throws AgentExternalPermissionApiException. A refused id or a failed
 * transfer leaves as its own exception before that test is reached. Neither layer stores an
 * answer.
 */
#include "features/agents/data/agent_external_permission_repository.h"

#include "core/errors/argument_error.h"
#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/network/api_call.h"
#include "core/network/api_config.h"
#include "core/network/http_client.h"
#include "core/network/http_client_factory.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

const QString kRelationshipsRoot = QStringLiteral("/api/v1/agent-relationships/");

// One path segment: percent-encoded; empty values, dot segments and values holding "/" are refused, since a
// decoded "%2F" or a dot segment would address another resource.
QString permissionPathSegment(const QString& value, const QString& name) {
  // Tested on the raw value, since encoding would turn the slash into "%2F" and hide it. For
  // example "a/b" throws an ArgumentError carrying the parameter's name, while "ab" goes on to the
  // encoder.
  if (value.contains(QLatin1Char('/'))) throw ArgumentError(name, QStringLiteral("must not contain \"/\""));
  return encodeIdPathSegment(value, name);
}

// The id "a1" gives "/api/v1/agents/a1/external-permission". Reading and saving share this path;
// the HTTP method alone tells them apart.
QString defaultPermissionPath(const QString& agentId) {
  return QStringLiteral("/api/v1/agents/") + permissionPathSegment(agentId, QStringLiteral("agentId")) +
         QStringLiteral("/external-permission");
}

// "friend", "42" and kPermissionLeaf give "/api/v1/agent-relationships/friend/42/permission". The
// leaf is appended as it stands, without encoding or checks, so it must be one of the constants
// below, with its leading slash, and not a value from a caller.
QString relationshipPath(const QString& relationshipType, const QString& relationshipId, const QString& leaf) {
  return kRelationshipsRoot + permissionPathSegment(relationshipType, QStringLiteral("relationshipType")) +
         QLatin1Char('/') + permissionPathSegment(relationshipId, QStringLiteral("relationshipId")) + leaf;
}

// An agent in a group is addressed by two ids: "c1" and "a7" with kOverrideLeaf give
// "/api/v1/agent-relationships/group_conversation/c1/agent_connection/a7/permission-override".
// Both ids are strings, so swapping them compiles and addresses something else.
QString groupAgentPath(const QString& conversationId, const QString& agentConnectionId, const QString& leaf) {
  return kRelationshipsRoot + QStringLiteral("group_conversation/") +
         permissionPathSegment(conversationId, QStringLiteral("conversationId")) +
         QStringLiteral("/agent_connection/") +
         permissionPathSegment(agentConnectionId, QStringLiteral("agentConnectionId")) + leaf;
}

const QString kPermissionLeaf = QStringLiteral("/permission");
// Used with DELETE only. Saving goes to the "/permission" leaf, so putting a permission and
// dropping the override are requests to different paths.
const QString kOverrideLeaf = QStringLiteral("/permission-override");
const QString kDescriptionLeaf = QStringLiteral("/description");

// The label given to readEnvelope for description answers as well as permission answers.
const QString kPermissionAnswer = QStringLiteral("Permission");

// The methods here are plain functions that return a task, not coroutines. The path is therefore
// built during the call itself, and an ArgumentError for a bad id is thrown straight out of the
// call rather than through the returned task.
class HttpAgentExternalPermissionApi final : public AgentExternalPermissionApi {
 public:
  explicit HttpAgentExternalPermissionApi(std::unique_ptr<HttpClient> client) : m_client(std::move(client)) {}

  QCoro::Task<AgentExternalPermissionEnvelope> getDefaultPermission(QString agentId) override {
    return permission("GET", defaultPermissionPath(agentId));
  }
  QCoro::Task<AgentExternalPermissionEnvelope> putDefaultPermission(QString agentId,
                                                                    AgentPermissionSaveRequest request) override {
    return permission("PUT", defaultPermissionPath(agentId), request.toJson());
  }
  QCoro::Task<AgentExternalPermissionEnvelope> getRelationshipPermission(QString relationshipType,
                                                                         QString relationshipId) override {
    return permission("GET", relationshipPath(relationshipType, relationshipId, kPermissionLeaf));
  }
  QCoro::Task<AgentExternalPermissionEnvelope> putRelationshipPermission(QString relationshipType,
                                                                         QString relationshipId,
                                                                         AgentPermissionSaveRequest request) override {
    // The body is made from the request before the task is returned, so the task does not refer to
    // the request parameter, which ends with this call.
    return permission("PUT", relationshipPath(relationshipType, relationshipId, kPermissionLeaf), request.toJson());
  }
  QCoro::Task<AgentExternalPermissionEnvelope> deleteRelationshipOverride(QString relationshipType,
                                                                          QString relationshipId) override {
    // Sent without a body, but the answer is still read as a permission envelope: the server has
    // to answer a removal with the same shape as a read.
    return permission("DELETE", relationshipPath(relationshipType, relationshipId, kOverrideLeaf));
  }
  QCoro::Task<AgentExternalPermissionEnvelope> getGroupConversationAgentPermission(QString conversationId,
                                                                                   QString agentConnectionId) override {
    return permission("GET", groupAgentPath(conversationId, agentConnectionId, kPermissionLeaf));
  }
  QCoro::Task<AgentExternalPermissionEnvelope> putGroupConversationAgentPermission(
      QString conversationId, QString agentConnectionId, AgentPermissionSaveRequest request) override {
    return permission("PUT", groupAgentPath(conversationId, agentConnectionId, kPermissionLeaf), request.toJson());
  }
  QCoro::Task<AgentExternalPermissionEnvelope> deleteGroupConversationAgentOverride(
      QString conversationId, QString agentConnectionId) override {
    return permission("DELETE", groupAgentPath(conversationId, agentConnectionId, kOverrideLeaf));
  }
  QCoro::Task<AgentDescriptionEnvelope> getRelationshipDescription(QString relationshipType,
                                                                   QString relationshipId) override {
    // Does not go through permission(), which is tied to the other envelope type; the label and
    // the TypeError choice are repeated here and have to stay in step with it.
    return readEnvelope<AgentDescriptionEnvelope, TypeError>(
        kPermissionAnswer,
        send("GET", relationshipPath(relationshipType, relationshipId, kDescriptionLeaf), std::nullopt));
  }
  QCoro::Task<AgentDescriptionEnvelope> getGroupConversationAgentDescription(QString conversationId,
                                                                             QString agentConnectionId) override {
    return readEnvelope<AgentDescriptionEnvelope, TypeError>(
        kPermissionAnswer,
        send("GET", groupAgentPath(conversationId, agentConnectionId, kDescriptionLeaf), std::nullopt));
  }

 private:
  // The path is built (and checked) before the request exists, so a refused id sends nothing.
  QCoro::Task<AgentExternalPermissionEnvelope> permission(const char* method, const QString& path,
                                                          std::optional<JsonObject> body = std::nullopt) {
    // TypeError is the error type chosen for an answer that has no body or whose body is not a
    // JSON object. The path is only borrowed: it is a temporary of the calling method, so turning
    // this or send() into a coroutine that reads it after a suspension would leave a dangling
    // reference.
    return readEnvelope<AgentExternalPermissionEnvelope, TypeError>(kPermissionAnswer,
                                                                    send(method, path, std::move(body)));
  }

  QCoro::Task<HttpResponse> send(const char* method, const QString& path, std::optional<JsonObject> body) {
    // Without a body a default JsonValue is passed. An empty JsonObject is not the same thing: it
    // counts as a body and is passed on as an object.
    HttpRequest request = m_client->newRequest(QByteArray(method), path, body ? JsonValue(*body) : JsonValue());
    return m_client->send(std::move(request));
  }

  std::unique_ptr<HttpClient> m_client;
};

}  // namespace

// The base class is initialised before the members, so its text is built while message is still
// intact; only then is message moved into m_message. Code 2028 with message "x" gives
// "AgentExternalPermissionApiException(code: 2028, message: x)".
AgentExternalPermissionApiException::AgentExternalPermissionApiException(
    qint64 code, QString message, std::optional<AgentPermissionResumeFailure> resumeFailure)
    : Error(QString(QStringLiteral("AgentExternalPermissionApiException(code: ") + QString::number(code) +
                    QStringLiteral(", message: ") + message + QStringLiteral(")"))),
      m_code(code),
      m_message(std::move(message)),
      m_resumeFailure(std::move(resumeFailure)) {}

// Builds the same text as the constructor hands to Error, from the stored members; a change to the
// wording has to be made in both places.
QString AgentExternalPermissionApiException::toString() const {
  return QStringLiteral("AgentExternalPermissionApiException(code: ") + QString::number(m_code) +
         QStringLiteral(", message: ") + m_message + QStringLiteral(")");
}

std::unique_ptr<AgentExternalPermissionApi> AgentExternalPermissionApi::overHttp(std::unique_ptr<HttpClient> client) {
  return std::make_unique<HttpAgentExternalPermissionApi>(std::move(client));
}

// What counts is whether a base address was given, not what it holds: even an empty one goes to
// resolve(*baseUrl) instead of the default. The factory lives only for the return statement, while
// the client it makes is owned by the API object, and that by the repository.
std::shared_ptr<AgentExternalPermissionRepository> AgentExternalPermissionRepository::create(
    QString bearerToken, std::optional<QString> baseUrl) {
  const ApiConfig config = baseUrl ? ApiConfig::resolve(*baseUrl) : ApiConfig::resolve();
  return std::make_shared<AgentExternalPermissionRepository>(
      AgentExternalPermissionApi::overHttp(HttpClientFactory(config).create(bearerToken)));
}

AgentExternalPermissionRepository::AgentExternalPermissionRepository(std::unique_ptr<AgentExternalPermissionApi> api)
    : m_api(std::move(api)) {}

AgentExternalPermissionRepository::~AgentExternalPermissionRepository() = default;

// The message falls back to the fixed text only when it is absent; an empty message from the
// server is kept as it is. Code 2028 without a message throws with kPermissionFailure and the
// envelope's resume failure. The data of a refused answer is dropped unread.
AgentExternalPermissionDto AgentExternalPermissionRepository::ensureSuccess(
    const AgentExternalPermissionEnvelope& envelope) {
  if (envelope.code != 0) {
    throw AgentExternalPermissionApiException(envelope.code, envelope.message.value_or(kPermissionFailure),
                                              envelope.resumeFailure);
  }
  return envelope.data;
}

// Same rule for descriptions, with their own fallback text. No resume failure is passed, so
// resumeFailure() of this exception is empty.
AgentDescriptionDto AgentExternalPermissionRepository::ensureDescriptionSuccess(
    const AgentDescriptionEnvelope& envelope) {
  if (envelope.code != 0) {
    throw AgentExternalPermissionApiException(envelope.code, envelope.message.value_or(kDescriptionFailure));
  }
  return envelope.data;
}

// " a1 " is requested as "a1"; a blank id becomes empty and is refused when the path is built. As
// this is a coroutine, that ArgumentError reaches the caller when the task is awaited. After the
// await only the local envelope and a static check are used, no member.
QCoro::Task<AgentExternalPermissionDto> AgentExternalPermissionRepository::getDefaultPermission(QString agentId) {
  const QString agentIdTrimmed = agentId.trimmed();
  const AgentExternalPermissionEnvelope envelope = co_await m_api->getDefaultPermission(agentIdTrimmed);
  co_return ensureSuccess(envelope);
}

// The id comes first here and the type second, while the API takes the type first. Both are
// strings, so the compiler does not notice a swap; the trimmed names keep the two apart.
QCoro::Task<AgentExternalPermissionDto> AgentExternalPermissionRepository::getRelationshipPermission(
    QString relationshipId, QString relationshipType) {
  const QString relationshipTypeTrimmed = relationshipType.trimmed();
  const QString relationshipIdTrimmed = relationshipId.trimmed();
  const AgentExternalPermissionEnvelope envelope =
      co_await m_api->getRelationshipPermission(relationshipTypeTrimmed, relationshipIdTrimmed);
  co_return ensureSuccess(envelope);
}

// Here too the order turns round: connection id then conversation id in this signature,
// conversation id then connection id in the API call, following the order of the path.
QCoro::Task<AgentExternalPermissionDto> AgentExternalPermissionRepository::getGroupConversationAgentPermission(
    QString agentConnectionId, QString conversationId) {
  const QString conversationIdTrimmed = conversationId.trimmed();
  const QString agentConnectionIdTrimmed = agentConnectionId.trimmed();
  const AgentExternalPermissionEnvelope envelope =
      co_await m_api->getGroupConversationAgentPermission(conversationIdTrimmed, agentConnectionIdTrimmed);
  co_return ensureSuccess(envelope);
}

// The request is moved into the call, so it is spent after the first attempt; repeating the save
// in here would need a copy. The result is the permission from the server's answer, not the
// request that was sent.
QCoro::Task<AgentExternalPermissionDto> AgentExternalPermissionRepository::saveDefaultPermission(
    QString agentId, AgentPermissionSaveRequest request) {
  const QString agentIdTrimmed = agentId.trimmed();
  const AgentExternalPermissionEnvelope envelope =
      co_await m_api->putDefaultPermission(agentIdTrimmed, std::move(request));
  co_return ensureSuccess(envelope);
}

QCoro::Task<AgentExternalPermissionDto> AgentExternalPermissionRepository::saveRelationshipPermission(
    QString relationshipId, QString relationshipType, AgentPermissionSaveRequest request) {
  const QString relationshipTypeTrimmed = relationshipType.trimmed();
  const QString relationshipIdTrimmed = relationshipId.trimmed();
  const AgentExternalPermissionEnvelope envelope =
      co_await m_api->putRelationshipPermission(relationshipTypeTrimmed, relationshipIdTrimmed, std::move(request));
  co_return ensureSuccess(envelope);
}

// Takes the ids in the repository's order and passes them on in the path's order, as the group
// read does, so a save lands on the permission that read returns.
QCoro::Task<AgentExternalPermissionDto> AgentExternalPermissionRepository::saveGroupConversationAgentPermission(
    QString agentConnectionId, QString conversationId, AgentPermissionSaveRequest request) {
  const QString conversationIdTrimmed = conversationId.trimmed();
  const QString agentConnectionIdTrimmed = agentConnectionId.trimmed();
  const AgentExternalPermissionEnvelope envelope = co_await m_api->putGroupConversationAgentPermission(
      conversationIdTrimmed, agentConnectionIdTrimmed, std::move(request));
  co_return ensureSuccess(envelope);
}

// Sends a DELETE for the override and no permission of its own; the value returned is taken from
// the answer to that DELETE, so no second read is made.
QCoro::Task<AgentExternalPermissionDto> AgentExternalPermissionRepository::restoreRelationshipDefault(
    QString relationshipId, QString relationshipType) {
  const QString relationshipTypeTrimmed = relationshipType.trimmed();
  const QString relationshipIdTrimmed = relationshipId.trimmed();
  const AgentExternalPermissionEnvelope envelope =
      co_await m_api->deleteRelationshipOverride(relationshipTypeTrimmed, relationshipIdTrimmed);
  co_return ensureSuccess(envelope);
}

QCoro::Task<AgentExternalPermissionDto> AgentExternalPermissionRepository::restoreGroupConversationAgentDefault(
    QString agentConnectionId, QString conversationId) {
  const QString conversationIdTrimmed = conversationId.trimmed();
  const QString agentConnectionIdTrimmed = agentConnectionId.trimmed();
  const AgentExternalPermissionEnvelope envelope =
      co_await m_api->deleteGroupConversationAgentOverride(conversationIdTrimmed, agentConnectionIdTrimmed);
  co_return ensureSuccess(envelope);
}

// The id "42" is read from "/api/v1/agent-relationships/friend/42/description". Another
// relationship type would need a parameter here, as the API method already takes one.
QCoro::Task<AgentDescriptionDto> AgentExternalPermissionRepository::getRelationshipDescription(QString relationshipId) {
  const QString relationshipIdTrimmed = relationshipId.trimmed();
  const AgentDescriptionEnvelope envelope =
      co_await m_api->getRelationshipDescription(kFriendRelationship, relationshipIdTrimmed);
  co_return ensureDescriptionSuccess(envelope);
}

// The result goes through the description check, so a refusal without a message carries
// kDescriptionFailure rather than the permission text.
QCoro::Task<AgentDescriptionDto> AgentExternalPermissionRepository::getGroupConversationAgentDescription(
    QString agentConnectionId, QString conversationId) {
  const QString conversationIdTrimmed = conversationId.trimmed();
  const QString agentConnectionIdTrimmed = agentConnectionId.trimmed();
  const AgentDescriptionEnvelope envelope =
      co_await m_api->getGroupConversationAgentDescription(conversationIdTrimmed, agentConnectionIdTrimmed);
  co_return ensureDescriptionSuccess(envelope);
}

}  // namespace tovan
