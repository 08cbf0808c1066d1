/*
 * Turns chat operations into HTTP requests and their answers into typed envelopes. Each operation
 * chooses a path and hands it to get or send, which build the request through the one owned
 * client; readEnvelope then takes the pending response and yields the envelope type named in the
 * call. Nothing but the client is kept between calls, so cursors and idempotency keys come from
 * the caller every time.
 */
#include "features/chat/data/transport/chat_api.h"

#include <QLatin1StringView>

#include "core/errors/format_exception.h"
#include "core/json/json_text.h"
#include "core/network/api_call.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

const QString kChatAnswer = QStringLiteral("Chat");

// Only the id is encoded, before suffixes such as /messages are joined, so the slashes between
// segments stay separators.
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
    // An absent cursor leaves the parameter out; a present but empty one is still added.
    if (cursor) query.addQueryItem(QStringLiteral("cursor"), *cursor);
    co_return co_await readEnvelope<ChatConversationsEnvelope>(kChatAnswer,
                                                               get(QStringLiteral("/api/v1/conversations"), query));
  }

  QCoro::Task<ChatConversationEnvelope> getConversationDetail(QString conversationId) override {
    co_return co_await readEnvelope<ChatConversationEnvelope>(kChatAnswer, get(conversationPath(conversationId)));
  }

  QCoro::Task<ChatHistoryMessagesEnvelope> listMessages(QString conversationId, std::optional<QString> cursor,
                                                        std::optional<QString> anchorMessageId) override {
    QUrlQuery query;
    // The two parameters are independent: cursor c1 with anchor m9 gives
    // cursor=c1&anchor_message_id=m9, and with neither the query stays empty.
    if (cursor) query.addQueryItem(QStringLiteral("cursor"), *cursor);
    if (anchorMessageId) query.addQueryItem(QStringLiteral("anchor_message_id"), *anchorMessageId);
    co_return co_await readEnvelope<ChatHistoryMessagesEnvelope>(
        kChatAnswer, get(conversationPath(conversationId) + QStringLiteral("/messages"), query));
  }

  QCoro::Task<ChatConversationEnvelope> openPrivateConversation(OpenPrivateConversationRequest request) override {
    // The word private stands where conversationPath would put an id, so the path is fixed and the
    // details travel in the body.
    co_return co_await readEnvelope<ChatConversationEnvelope>(
        kChatAnswer, send("POST", QStringLiteral("/api/v1/conversations/private"), request.toJson()));
  }

  QCoro::Task<ChatReadReceiptEnvelope> markConversationRead(QString conversationId) override {
    co_return co_await readEnvelope<ChatReadReceiptEnvelope>(
        kChatAnswer, send("POST", conversationPath(conversationId) + QStringLiteral("/read")));
  }

  QCoro::Task<ChatConversationEnvelope> setConversationPinned(QString conversationId,
                                                              ConversationPinRequest request) override {
    co_return co_await readEnvelope<ChatConversationEnvelope>(
        kChatAnswer, send("PUT", conversationPath(conversationId) + QStringLiteral("/pin"), request.toJson()));
  }

  QCoro::Task<AddConversationMemberEnvelope> addConversationMembers(QString conversationId,
                                                                    AddConversationMemberRequest request) override {
    co_return co_await readEnvelope<AddConversationMemberEnvelope>(
        kChatAnswer, send("POST", conversationPath(conversationId) + QStringLiteral("/members"), request.toJson()));
  }

  QCoro::Task<BasicEnvelope> removeConversationMember(QString conversationId, QString memberId) override {
    // Each id is encoded by itself: conversation c1 and member m2 give
    // /api/v1/conversations/c1/members/m2. Adding members differs in that it posts them in a body.
    const QString path = conversationPath(conversationId) + QStringLiteral("/members/") +
                         encodeIdPathSegment(memberId, QStringLiteral("memberId"));
    co_return co_await readEnvelope<BasicEnvelope>(kChatAnswer, send("DELETE", path));
  }

  QCoro::Task<AccountOperationEnvelope> deleteConversationMessages(QString conversationId,
                                                                   DeleteConversationMessagesRequest request,
                                                                   std::optional<QString> idempotencyKey) override {
    // This DELETE carries a body that narrows it to the requested messages. The /delete suffix
    // matters too: without it the path is the one clearConversationMessages uses.
    co_return co_await readEnvelope<AccountOperationEnvelope>(
        kChatAnswer, send("DELETE", conversationPath(conversationId) + QStringLiteral("/messages/delete"),
                          request.toJson(), idempotencyKey));
  }

  QCoro::Task<AccountOperationEnvelope> clearConversationMessages(QString conversationId,
                                                                  std::optional<QString> idempotencyKey) override {
    // The explicit nullopt fills the body position, so that the key lands in the parameter after
    // it.
    co_return co_await readEnvelope<AccountOperationEnvelope>(
        kChatAnswer,
        send("DELETE", conversationPath(conversationId) + QStringLiteral("/messages"), std::nullopt, idempotencyKey));
  }

  QCoro::Task<AccountOperationEnvelope> deleteConversation(QString conversationId,
                                                           std::optional<QString> idempotencyKey) override {
    // The same method as clearing the messages, on the bare conversation path: the suffix alone
    // tells the two requests apart.
    co_return co_await readEnvelope<AccountOperationEnvelope>(
        kChatAnswer, send("DELETE", conversationPath(conversationId), std::nullopt, idempotencyKey));
  }

  QCoro::Task<ChatConversationEnvelope> createGroup(CreateGroupRequest request) override {
    co_return co_await readEnvelope<ChatConversationEnvelope>(
        kChatAnswer, send("POST", QStringLiteral("/api/v1/groups"), request.toJson()));
  }

  QCoro::Task<ChatConversationEnvelope> updateGroupProfile(QString groupConversationId,
                                                           UpdateGroupProfileRequest request) override {
    co_return co_await readEnvelope<ChatConversationEnvelope>(
        kChatAnswer, send("PATCH", groupPath(groupConversationId), request.toJson()));
  }

  QCoro::Task<ChatConversationEnvelope> disbandGroup(QString groupConversationId) override {
    co_return co_await readEnvelope<ChatConversationEnvelope>(
        kChatAnswer, send("POST", groupPath(groupConversationId) + QStringLiteral("/disband")));
  }

  QCoro::Task<GroupInvitationEnvelope> acceptAgentGroupInvitation(QString invitationId) override {
    // Accepting sends an empty JSON object, which counts as a present body, while rejecting sends
    // none.
    co_return co_await readEnvelope<GroupInvitationEnvelope>(
        kChatAnswer, send("POST", invitationPath(invitationId) + QStringLiteral("/accept"), JsonObject()));
  }

  QCoro::Task<GroupInvitationEnvelope> rejectAgentGroupInvitation(QString invitationId) override {
    co_return co_await readEnvelope<GroupInvitationEnvelope>(
        kChatAnswer, send("POST", invitationPath(invitationId) + QStringLiteral("/reject")));
  }

  QCoro::Task<SyncStateEnvelope> getSyncState() override {
    co_return co_await readEnvelope<SyncStateEnvelope>(kChatAnswer, get(QStringLiteral("/api/v1/sync/state")));
  }

  QCoro::Task<AccountOperationEnvelope> getAccountOperation(QString operationId) override {
    co_return co_await readEnvelope<AccountOperationEnvelope>(
        kChatAnswer,
        get(QStringLiteral("/api/v1/operations/") + encodeIdPathSegment(operationId, QStringLiteral("operationId"))));
  }

 private:
  // A plain function, not a coroutine: its reference parameters are read while the request is
  // built, before the task is returned, so they need not outlive the call.
  QCoro::Task<HttpResponse> get(const QString& path, const QUrlQuery& query = {}) {
    HttpRequest request = m_client->newRequest(QByteArrayLiteral("GET"), path);
    request.query = query;
    return m_client->send(std::move(request));
  }

  QCoro::Task<HttpResponse> send(const char* method, const QString& path, std::optional<JsonObject> body = std::nullopt,
                                 const std::optional<QString>& idempotencyKey = std::nullopt) {
    HttpRequest request = m_client->newRequest(QByteArray(method), path, body ? JsonValue(*body) : JsonValue());
    // Set only when the caller gives a key, as deleteConversationMessages,
    // clearConversationMessages and deleteConversation allow. No key is generated here, so a
    // caller that repeats an operation has to pass the same key again for the repeat to be
    // recognisable.
    if (idempotencyKey) request.headers.set(QByteArrayLiteral("Idempotency-Key"), idempotencyKey->toUtf8());
    return m_client->send(std::move(request));
  }

  std::unique_ptr<HttpClient> m_client;
};

}  // namespace

ApiException ChatApi::envelopeFailure(qint64 code, const QString& message) {
  // Blank text counts as no message: three spaces trim to nothing and give the fallback, while "
  // Busy " with code 42 gives the message Busy and the code as the text 42.
  const QString trimmed = message.trimmed();
  return ApiException(trimmed.isEmpty() ? QStringLiteral("请求失败，请稍后重试。") : trimmed, QString::number(code));
}

std::shared_ptr<ChatApi> ChatApi::create(std::unique_ptr<HttpClient> client) {
  // The client moves into the new object and is destroyed with it. HttpChatApi is local to this
  // source file, so other code obtains one through this function.
  return std::make_shared<HttpChatApi>(std::move(client));
}

}  // namespace tovan
