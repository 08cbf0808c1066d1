#include "features/chat/data/transport/chat_api.h"

#include <QLatin1StringView>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

// The response body as a JSON object, read from its bytes so that integers stay apart from reals.
JsonObject bodyObject(const HttpResponse& response) {
  if (response.rawBody.isEmpty()) throw FormatException(QStringLiteral("Chat response body is missing"));
  const JsonValue body = parseJsonText(response.rawBody);
  if (!body.isObject()) throw FormatException(QStringLiteral("Chat response body must be a JSON object"));
  return body.toObject();
}

// Sends one request and reads the answer with Envelope::fromJson. The operations below are coroutines, so an
// unusable id fails the returned task like any other failure; they use the object only before sending.
template <typename Envelope>
QCoro::Task<Envelope> exchange(QCoro::Task<HttpResponse> request) {
  const HttpResponse response = co_await std::move(request);
  co_return Envelope::fromJson(bodyObject(response));
}

QString conversationPath(const QString& conversationId) {
  return QStringLiteral("/api/v1/conversations/") +
         encodeIdPathSegment(conversationId, QStringLiteral("conversationId"));
}

QString groupPath(const QString& groupConversationId) {
  return QStringLiteral("/api/v1/groups/") +
         encodeIdPathSegment(groupConversationId, QStringLiteral("groupConversationId"));
}

QString invitationPath(const QString& invitationId) {
  return QStringLiteral("/api/v1/agent-group-invitations/") +
         encodeIdPathSegment(invitationId, QStringLiteral("invitationId"));
}

class HttpChatApi final : public ChatApi {
 public:
  explicit HttpChatApi(std::unique_ptr<HttpClient> client) : m_client(std::move(client)) {}

  QCoro::Task<ChatConversationsEnvelope> listConversations(std::optional<QString> cursor) override {
    QUrlQuery query;
    if (cursor) query.addQueryItem(QStringLiteral("cursor"), *cursor);
    co_return co_await exchange<ChatConversationsEnvelope>(get(QStringLiteral("/api/v1/conversations"), query));
  }

  QCoro::Task<ChatConversationEnvelope> getConversationDetail(QString conversationId) override {
    co_return co_await exchange<ChatConversationEnvelope>(get(conversationPath(conversationId)));
  }

  QCoro::Task<ChatHistoryMessagesEnvelope> listMessages(QString conversationId, std::optional<QString> cursor,
                                                        std::optional<QString> anchorMessageId) override {
    QUrlQuery query;
    if (cursor) query.addQueryItem(QStringLiteral("cursor"), *cursor);
    if (anchorMessageId) query.addQueryItem(QStringLiteral("anchor_message_id"), *anchorMessageId);
    co_return co_await exchange<ChatHistoryMessagesEnvelope>(
        get(conversationPath(conversationId) + QStringLiteral("/messages"), query));
  }

  QCoro::Task<ChatConversationEnvelope> openPrivateConversation(OpenPrivateConversationRequest request) override {
    co_return co_await exchange<ChatConversationEnvelope>(
        send("POST", QStringLiteral("/api/v1/conversations/private"), request.toJson()));
  }

  QCoro::Task<ChatReadReceiptEnvelope> markConversationRead(QString conversationId) override {
    co_return co_await exchange<ChatReadReceiptEnvelope>(
        send("POST", conversationPath(conversationId) + QStringLiteral("/read")));
  }

  QCoro::Task<ChatConversationEnvelope> setConversationPinned(QString conversationId,
                                                              ConversationPinRequest request) override {
    co_return co_await exchange<ChatConversationEnvelope>(
        send("PUT", conversationPath(conversationId) + QStringLiteral("/pin"), request.toJson()));
  }

  QCoro::Task<AddConversationMemberEnvelope> addConversationMembers(QString conversationId,
                                                                    AddConversationMemberRequest request) override {
    co_return co_await exchange<AddConversationMemberEnvelope>(
        send("POST", conversationPath(conversationId) + QStringLiteral("/members"), request.toJson()));
  }

  QCoro::Task<BasicEnvelope> removeConversationMember(QString conversationId, QString memberId) override {
    const QString path = conversationPath(conversationId) + QStringLiteral("/members/") +
                         encodeIdPathSegment(memberId, QStringLiteral("memberId"));
    co_return co_await exchange<BasicEnvelope>(send("DELETE", path));
  }

  QCoro::Task<AccountOperationEnvelope> deleteConversationMessages(QString conversationId,
                                                                   DeleteConversationMessagesRequest request,
                                                                   std::optional<QString> idempotencyKey) override {
    co_return co_await exchange<AccountOperationEnvelope>(
        send("DELETE", conversationPath(conversationId) + QStringLiteral("/messages/delete"), request.toJson(),
             idempotencyKey));
  }

  QCoro::Task<AccountOperationEnvelope> clearConversationMessages(QString conversationId,
                                                                  std::optional<QString> idempotencyKey) override {
    co_return co_await exchange<AccountOperationEnvelope>(
        send("DELETE", conversationPath(conversationId) + QStringLiteral("/messages"), std::nullopt, idempotencyKey));
  }

  QCoro::Task<AccountOperationEnvelope> deleteConversation(QString conversationId,
                                                           std::optional<QString> idempotencyKey) override {
    co_return co_await exchange<AccountOperationEnvelope>(
        send("DELETE", conversationPath(conversationId), std::nullopt, idempotencyKey));
  }

  QCoro::Task<ChatConversationEnvelope> createGroup(CreateGroupRequest request) override {
    co_return co_await exchange<ChatConversationEnvelope>(
        send("POST", QStringLiteral("/api/v1/groups"), request.toJson()));
  }

  QCoro::Task<ChatConversationEnvelope> updateGroupProfile(QString groupConversationId,
                                                           UpdateGroupProfileRequest request) override {
    co_return co_await exchange<ChatConversationEnvelope>(
        send("PATCH", groupPath(groupConversationId), request.toJson()));
  }

  QCoro::Task<ChatConversationEnvelope> disbandGroup(QString groupConversationId) override {
    co_return co_await exchange<ChatConversationEnvelope>(
        send("POST", groupPath(groupConversationId) + QStringLiteral("/disband")));
  }

  QCoro::Task<GroupInvitationEnvelope> acceptAgentGroupInvitation(QString invitationId) override {
    co_return co_await exchange<GroupInvitationEnvelope>(
        send("POST", invitationPath(invitationId) + QStringLiteral("/accept"), JsonObject()));
  }

  QCoro::Task<GroupInvitationEnvelope> rejectAgentGroupInvitation(QString invitationId) override {
    co_return co_await exchange<GroupInvitationEnvelope>(
        send("POST", invitationPath(invitationId) + QStringLiteral("/reject")));
  }

  QCoro::Task<SyncStateEnvelope> getSyncState() override {
    co_return co_await exchange<SyncStateEnvelope>(get(QStringLiteral("/api/v1/sync/state")));
  }

  QCoro::Task<AccountOperationEnvelope> getAccountOperation(QString operationId) override {
    co_return co_await exchange<AccountOperationEnvelope>(
        get(QStringLiteral("/api/v1/operations/") + encodeIdPathSegment(operationId, QStringLiteral("operationId"))));
  }

 private:
  QCoro::Task<HttpResponse> get(const QString& path, const QUrlQuery& query = {}) {
    HttpRequest request = m_client->newRequest(QByteArrayLiteral("GET"), path);
    request.query = query;
    return m_client->send(std::move(request));
  }

  QCoro::Task<HttpResponse> send(const char* method, const QString& path, std::optional<JsonObject> body = std::nullopt,
                                 const std::optional<QString>& idempotencyKey = std::nullopt) {
    HttpRequest request = m_client->newRequest(QByteArray(method), path, body ? JsonValue(*body) : JsonValue());
    if (idempotencyKey) request.headers.set(QByteArrayLiteral("Idempotency-Key"), idempotencyKey->toUtf8());
    return m_client->send(std::move(request));
  }

  std::unique_ptr<HttpClient> m_client;
};

}  // namespace

ApiException ChatApi::envelopeFailure(qint64 code, const QString& message) {
  const QString trimmed = message.trimmed();
  return ApiException(trimmed.isEmpty() ? QStringLiteral("请求失败，请稍后重试。") : trimmed, QString::number(code));
}

std::shared_ptr<ChatApi> ChatApi::create(std::unique_ptr<HttpClient> client) {
  return std::make_shared<HttpChatApi>(std::move(client));
}

}  // namespace tovan
