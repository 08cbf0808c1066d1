/*
 * Lets a test decide when and how each history request is answered, and gives it helpers to build
 * the pages and envelopes for the answers. A listMessages call is first noted in calls, then
 * offered to immediate; if that gives no envelope, the caller waits on the one-shot stored with
 * the call until the test uses answer or fail with the call's index. Calls answered at once stay
 * in the list too, so they count towards the indexes.
 */
#pragma once

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "chat_message_fixtures.h"
#include "core/async/one_shot.h"
#include "features/chat/data/transport/chat_api.h"

namespace tovan::testing {

// A history page item of conversation "c1" (unless given) from the server, sent by a user.
inline ChatHistoryMessageItem historyItem(const QString& id, qint64 seq,
                                          const QString& conversationId = QStringLiteral("c1")) {
  ChatHistoryMessageItem item;
  item.id = id;
  item.conversationId = conversationId;
  // The client id repeats the server id, so a test that needs them to differ must set this field
  // itself afterwards.
  item.clientMessageId = id;
  item.conversationSeq = seq;
  item.senderType = QStringLiteral("user");
  item.contentType = QStringLiteral("text");
  item.content = QStringLiteral("message ") + id;
  item.status = QStringLiteral("sent");
  // The time is derived from seq, so one number gives both the position and the time: seq 3 gives
  // atSecond(3).
  item.createdAt = atSecond(seq);
  return item;
}

// Cursors are passed on as given. Leaving out newerCursor gives a page with no cursor towards
// newer messages.
inline ChatHistoryMessagesPage historyPage(QList<ChatHistoryMessageItem> items, std::optional<QString> olderCursor,
                                           std::optional<QString> newerCursor = std::nullopt) {
  return ChatHistoryMessagesPage{.items = std::move(items),
                                 .agentTaskDisplays = {},
                                 .olderCursor = std::move(olderCursor),
                                 .newerCursor = std::move(newerCursor)};
}

// Code 0 goes together with a filled data field; historyCodeEnvelope is the counterpart that
// carries a code and no data.
inline ChatHistoryMessagesEnvelope historyPageEnvelope(ChatHistoryMessagesPage page) {
  return ChatHistoryMessagesEnvelope{.code = 0, .data = std::move(page), .message = QStringLiteral("ok")};
}

inline ChatHistoryMessagesEnvelope historyCodeEnvelope(qint64 code, const QString& message = QStringLiteral("failed")) {
  return ChatHistoryMessagesEnvelope{.code = code, .data = std::nullopt, .message = message};
}

// A ChatApi whose listMessages calls wait until the test answers them (the answer reaches the caller on a
// later event-loop turn), or are answered at once by `immediate` when it gives an envelope. Only listMessages
// may be called.
class ScriptedHistoryChatApi : public ChatApi {
 public:
  // listMessages fills this by position, and cursor and anchorMessageId share a type, so a change
  // in the order of the fields must be made there as well.
  struct Call {
    QString conversationId;
    std::optional<QString> cursor;
    std::optional<QString> anchorMessageId;
    OneShot<ChatHistoryMessagesEnvelope> answer;
  };

  QList<Call> calls;
  // Unset by default, which leaves every call waiting. It can choose by conversation or cursor,
  // and returning nullopt leaves that one call to answer or fail. Its argument refers to the entry
  // inside calls, so it must not add to or clear that list while using it.
  std::function<std::optional<ChatHistoryMessagesEnvelope>(const Call&)> immediate;

  // The index follows the order of the listMessages calls from 0, so the second request is
  // answered with index 1. The call must already have been made, since its entry is what holds the
  // one-shot.
  void answer(qsizetype index, ChatHistoryMessagesEnvelope envelope) {
    calls[index].answer.complete(std::move(envelope));
  }
  void fail(qsizetype index, std::exception_ptr error) { calls[index].answer.fail(std::move(error)); }

  QCoro::Task<ChatHistoryMessagesEnvelope> listMessages(QString conversationId, std::optional<QString> cursor,
                                                        std::optional<QString> anchorMessageId) override {
    // Noted before immediate is asked, so that function sees the finished entry and a call
    // answered at once is still recorded.
    calls.append(Call{conversationId, cursor, anchorMessageId, {}});
    if (immediate) {
      if (std::optional<ChatHistoryMessagesEnvelope> envelope = immediate(calls.last())) return ready(*envelope);
    }
    // This method is a plain function that hands on a task and not a coroutine, so the recording
    // above is done by the time the caller has the task.
    return calls.last().answer.wait();
  }

  QCoro::Task<ChatConversationsEnvelope> listConversations(std::optional<QString>) override { unused(); }
  QCoro::Task<ChatConversationEnvelope> getConversationDetail(QString) override { unused(); }
  QCoro::Task<ChatConversationEnvelope> openPrivateConversation(OpenPrivateConversationRequest) override { unused(); }
  QCoro::Task<ChatReadReceiptEnvelope> markConversationRead(QString) override { unused(); }
  QCoro::Task<ChatConversationEnvelope> setConversationPinned(QString, ConversationPinRequest) override { unused(); }
  QCoro::Task<AddConversationMemberEnvelope> addConversationMembers(QString, AddConversationMemberRequest) override {
    unused();
  }
  QCoro::Task<BasicEnvelope> removeConversationMember(QString, QString) override { unused(); }
  QCoro::Task<AccountOperationEnvelope> deleteConversationMessages(QString, DeleteConversationMessagesRequest,
                                                                   std::optional<QString>) override {
    unused();
  }
  QCoro::Task<AccountOperationEnvelope> clearConversationMessages(QString, std::optional<QString>) override {
    unused();
  }
  QCoro::Task<AccountOperationEnvelope> deleteConversation(QString, std::optional<QString>) override { unused(); }
  QCoro::Task<ChatConversationEnvelope> createGroup(CreateGroupRequest) override { unused(); }
  QCoro::Task<ChatConversationEnvelope> updateGroupProfile(QString, UpdateGroupProfileRequest) override { unused(); }
  QCoro::Task<ChatConversationEnvelope> disbandGroup(QString) override { unused(); }
  QCoro::Task<GroupInvitationEnvelope> acceptAgentGroupInvitation(QString) override { unused(); }
  QCoro::Task<GroupInvitationEnvelope> rejectAgentGroupInvitation(QString) override { unused(); }
  QCoro::Task<SyncStateEnvelope> getSyncState() override { unused(); }
  QCoro::Task<AccountOperationEnvelope> getAccountOperation(QString) override { unused(); }

 private:
  // Wraps a finished envelope in a task, which lets listMessages return the same type on both
  // paths. The envelope is taken by value so that the coroutine keeps its own copy.
  static QCoro::Task<ChatHistoryMessagesEnvelope> ready(ChatHistoryMessagesEnvelope envelope) { co_return envelope; }
  // Because this never returns, the overrides above need no return statement. They contain no
  // co_return either, so they are ordinary functions and the exception leaves the call directly,
  // even if the caller never awaits the task.
  [[noreturn]] static void unused() { throw std::logic_error("ScriptedHistoryChatApi answers only listMessages"); }
};

}  // namespace tovan::testing
