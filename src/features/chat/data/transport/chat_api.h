#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "core/network/api_exception.h"
#include "core/network/operations/account_operation_envelope.h"
#include "core/network/operations/account_operation_gateway.h"
#include "features/chat/data/wire/add_conversation_member_envelope.h"
#include "features/chat/data/wire/add_conversation_member_request.h"
#include "features/chat/data/wire/basic_envelope.h"
#include "features/chat/data/wire/chat_conversation_envelope.h"
#include "features/chat/data/wire/chat_conversations_envelope.h"
#include "features/chat/data/wire/chat_history_messages_envelope.h"
#include "features/chat/data/wire/chat_read_receipt_envelope.h"
#include "features/chat/data/wire/conversation_pin_request.h"
#include "features/chat/data/wire/create_group_request.h"
#include "features/chat/data/wire/delete_conversation_messages_request.h"
#include "features/chat/data/wire/group_invitation_envelope.h"
#include "features/chat/data/wire/open_private_conversation_request.h"
#include "features/chat/data/wire/sync_state_envelope.h"
#include "features/chat/data/wire/update_group_profile_request.h"

namespace tovan {

class HttpClient;

// The chat service's REST interface under "/api/v1". Each operation sends one request and returns the answer's
// body read into its envelope record, whatever the envelope's code; callers check the code. Transport failures
// of the HTTP client reach the caller unchanged; a body that is not a JSON object, or an envelope that does not
// read, fails with the reader's error. Ids go into the path percent-encoded as one segment each; an empty id,
// "." or ".." throws ArgumentError before anything is sent. Also the gateway of the chat's account operations.
class ChatApi : public AccountOperationGateway {
 public:
  // The envelope code of a cursor the server no longer knows ("cursor" of listConversations or listMessages):
  // the caller starts again from the first page.
  static constexpr qint64 kStaleCursorCode = 2047;
  // The envelope code of a listMessages anchor message that does not exist.
  static constexpr qint64 kMissingAnchorMessageCode = 2048;

  // What callers raise for a non-zero code (or missing data): the trimmed envelope message, or
  // "请求失败，请稍后重试。" when it is blank, with the code as decimal text.
  static ApiException envelopeFailure(qint64 code, const QString& message);

  // The operations over the signed-in account's configured HTTP client.
  static std::shared_ptr<ChatApi> create(std::unique_ptr<HttpClient> client);

  // GET "/api/v1/conversations" with the query "cursor" when given.
  virtual QCoro::Task<ChatConversationsEnvelope> listConversations(std::optional<QString> cursor) = 0;
  virtual QCoro::Task<ChatConversationEnvelope> getConversationDetail(QString conversationId) = 0;
  // Queries "cursor" and "anchor_message_id", each only when given.
  virtual QCoro::Task<ChatHistoryMessagesEnvelope> listMessages(
      QString conversationId, std::optional<QString> cursor = std::nullopt,
      std::optional<QString> anchorMessageId = std::nullopt) = 0;
  virtual QCoro::Task<ChatConversationEnvelope> openPrivateConversation(OpenPrivateConversationRequest request) = 0;
  virtual QCoro::Task<ChatReadReceiptEnvelope> markConversationRead(QString conversationId) = 0;
  virtual QCoro::Task<ChatConversationEnvelope> setConversationPinned(QString conversationId,
                                                                      ConversationPinRequest request) = 0;
  virtual QCoro::Task<AddConversationMemberEnvelope> addConversationMembers(QString conversationId,
                                                                            AddConversationMemberRequest request) = 0;
  virtual QCoro::Task<BasicEnvelope> removeConversationMember(QString conversationId, QString memberId) = 0;
  // The three account-operation mutations send "Idempotency-Key" when a key is given.
  virtual QCoro::Task<AccountOperationEnvelope> deleteConversationMessages(QString conversationId,
                                                                           DeleteConversationMessagesRequest request,
                                                                           std::optional<QString> idempotencyKey) = 0;
  virtual QCoro::Task<AccountOperationEnvelope> clearConversationMessages(QString conversationId,
                                                                          std::optional<QString> idempotencyKey) = 0;
  virtual QCoro::Task<AccountOperationEnvelope> deleteConversation(QString conversationId,
                                                                   std::optional<QString> idempotencyKey) = 0;
  virtual QCoro::Task<ChatConversationEnvelope> createGroup(CreateGroupRequest request) = 0;
  virtual QCoro::Task<ChatConversationEnvelope> updateGroupProfile(QString groupConversationId,
                                                                   UpdateGroupProfileRequest request) = 0;
  virtual QCoro::Task<ChatConversationEnvelope> disbandGroup(QString groupConversationId) = 0;
  // Sends the body {}.
  virtual QCoro::Task<GroupInvitationEnvelope> acceptAgentGroupInvitation(QString invitationId) = 0;
  virtual QCoro::Task<GroupInvitationEnvelope> rejectAgentGroupInvitation(QString invitationId) = 0;
  virtual QCoro::Task<SyncStateEnvelope> getSyncState() = 0;
  // GET "/api/v1/operations/" + id.
  QCoro::Task<AccountOperationEnvelope> getAccountOperation(QString operationId) override = 0;
};

}  // namespace tovan
