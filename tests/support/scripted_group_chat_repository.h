/*
 * Stands in for the chat store in tests of the group screens: a test sets the answers, failure
 * flags and the gate, runs the code under test, then reads the counters and lists. An operation
 * that fails throws inside its coroutine, so the caller meets the error when it awaits the task
 * and not at the call itself. The fields stay as set from one call to the next, so the same answer
 * is given again until the test changes it. Fetching, renaming, adding and disbanding record the
 * call before they can fail, while removing a member records it only on success.
 */
#pragma once

#include <QStringList>
#include <optional>
#include <stdexcept>

#include "async_gate.h"
#include "features/chat/data/store/chat_repository.h"

namespace tovan::testing {

// A chat store whose group operations answer what the test scripted, recording each call. The other operations
// do nothing. Failures throw std::runtime_error; a closed gate holds the detail fetch until opened.
class ScriptedGroupChatRepository final : public ChatRepository {
 public:
  FriendDmSnapshot snapshot;

  // When left empty, the fetch succeeds but finds no conversation; that is a different case from
  // detailFails, which makes it throw.
  std::optional<DmConversationSummary> detail;
  bool detailFails = false;
  int detailCalls = 0;
  // Not owned. The gate must outlive any fetch waiting on it; with null the fetch does not wait at
  // all.
  AsyncGate* detailGate = nullptr;

  std::optional<DmConversationSummary> renamed;
  bool renameFails = false;
  QStringList renameTitles;

  bool removeFails = false;
  // Holds completed removals only: with removeFails set, the attempt leaves no entry here. The
  // lists for renames and additions also keep failed attempts.
  QStringList removedIds;

  std::optional<DmConversationSummary> disbanded;
  bool disbandFails = false;
  int disbandCalls = 0;

  std::optional<AddConversationMembersResult> addResult;
  bool addFails = false;
  // addConversationMembers fills this by position, in its own parameter order. agentIds and
  // userIds have the same type, so swapping them would still compile and mix up agents and users
  // in the record.
  struct AddCall {
    QStringList agentIds;
    QString conversationId;
    QStringList userIds;
  };
  QList<AddCall> addCalls;

  FriendDmSnapshot currentSnapshot() const override { return snapshot; }

  QCoro::Task<std::optional<DmConversationSummary>> fetchConversationDetail(QString) override {
    // Counted before the gate, so a test can see that the fetch has started while it is still
    // held.
    ++detailCalls;
    if (detailGate) co_await detailGate->wait();
    // Checked after the wait, as is the answer below, so a test may still change detailFails or
    // detail while the fetch is held and decide the outcome just before opening the gate.
    if (detailFails) throw std::runtime_error("detail failed");
    // A copy: co_return would move out of the member.
    std::optional<DmConversationSummary> answer = detail;
    co_return answer;
  }
  QCoro::Task<std::optional<DmConversationSummary>> updateGroupProfile(QString, QString title) override {
    renameTitles << title;
    if (renameFails) throw std::runtime_error("rename failed");
    std::optional<DmConversationSummary> answer = renamed;
    co_return answer;
  }
  QCoro::Task<std::optional<AddConversationMembersResult>> addConversationMembers(QStringList agentIds,
                                                                                  QString conversationId,
                                                                                  QStringList userIds) override {
    addCalls.append({agentIds, conversationId, userIds});
    if (addFails) throw std::runtime_error("add failed");
    std::optional<AddConversationMembersResult> answer = addResult;
    co_return answer;
  }
  QCoro::Task<void> removeConversationMember(QString, QString memberId) override {
    // Thrown before the id is noted, which keeps removedIds to the members whose removal went
    // through.
    if (removeFails) throw std::runtime_error("remove failed");
    removedIds << memberId;
    co_return;
  }
  QCoro::Task<std::optional<DmConversationSummary>> disbandGroup(QString) override {
    ++disbandCalls;
    if (disbandFails) throw std::runtime_error("disband failed");
    std::optional<DmConversationSummary> answer = disbanded;
    co_return answer;
  }

  // Not used by the group screens.
  QCoro::Task<void> openConversation(QString, std::optional<ChatConversationOpenTarget>, qint64) override { co_return; }
  void setForegroundConversation(std::optional<QString>) override {}
  QCoro::Task<void> markConversationAvailableLocally(QString) override { co_return; }
  QCoro::Task<std::optional<DmConversationSummary>> setConversationPinned(QString, bool) override {
    co_return std::nullopt;
  }
  void updateAccessToken(QString) override {}
  QCoro::Task<std::optional<DmConversationSummary>> createGroup(QStringList, QStringList, QString) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<GroupInvitationResult>> acceptAgentGroupInvitation(QString) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<GroupInvitationResult>> rejectAgentGroupInvitation(QString) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> sendText(QString, QString, QList<MessageMentionTarget>) override { co_return; }
  QCoro::Task<void> sendAttachments(QList<MessageAttachmentRef>, QString, QString,
                                    QList<MessageMentionTarget>) override {
    co_return;
  }
  QCoro::Task<void> sendAttachment(MessageAttachmentRef, QString, QString) override { co_return; }
  QCoro::Task<void> retryMessage(QString, QString) override { co_return; }
  QCoro::Task<void> forwardMessages(QString, QString, QStringList, QStringList) override { co_return; }
  QCoro::Task<ChatCommandSendResult> answerAgentToolApproval(QString, QString, QString, QString) override {
    co_return ChatCommandSendResult{};
  }
  QCoro::Task<ChatCommandSendResult> answerAgentQuestion(QList<GuidedQuestionAnswer>, QString, QString,
                                                         QString) override {
    co_return ChatCommandSendResult{};
  }
  QCoro::Task<AgentTaskCancelSendResult> cancelAgentTask(QString, QString, QString) override {
    co_return AgentTaskCancelSendResult{};
  }
  QCoro::Task<void> clearCurrentUserCache() override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }
};

}  // namespace tovan::testing
