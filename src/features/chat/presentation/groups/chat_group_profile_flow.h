#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/groups/group_member_rules.h"

namespace tovan {

class ChatRepository;
class GroupProfilePage;
class GroupProfileViewModel;

// What the group screens read from and ask of the home.
class ChatGroupProfileHost {
 public:
  virtual ~ChatGroupProfileHost() = default;
  // The chat store, null while the home has none.
  virtual ChatRepository* groupChatRepository() const = 0;
  virtual QString currentUserId() const = 0;
  virtual GroupContactLists groupContacts() const = 0;
  // The home's record of the group with this remote id, none when it has none.
  virtual std::optional<GroupChat> groupById(const QString& groupId) const = 0;
  // A changed group: into the home's lists (with the store's messages of it) and the Me tab's group count.
  virtual void upsertGroupSummary(const DmConversationSummary& summary) = 0;
};

// The chat page's group flow: "群聊资料" opens the group profile over a view model seeded from the chat store or
// the home's record; its add tile opens "添加群成员" with who may still be added; additions go through the chat
// store and end as the sentence the user sees. Pages are pushed onto the navigator the context is shown in.
class ChatGroupProfileFlow : public QObject {
  Q_OBJECT
 public:
  explicit ChatGroupProfileFlow(ChatGroupProfileHost* host, QObject* parent = nullptr);

  // "群聊尚未同步，请稍后重试" and nothing else without a chat store or a remote id. Answers the page.
  GroupProfilePage* openGroupProfilePage(QWidget* context, const Conversation& conversation,
                                         std::function<void(const ChatConversationMember&)> onMemberTap = {});
  // Refreshes the group, then pushes the add-members page; shows its result text when it closes with one.
  QCoro::Task<void> openGroupAddMembersPage(QStringList groupMemberIds, QPointer<QWidget> context,
                                            Conversation conversation, QPointer<GroupProfileViewModel> viewModel);
  // Sends the additions; answers the feedback text, none (after a toast) when they could not be sent.
  QCoro::Task<std::optional<QString>> addGroupMembers(QPointer<QWidget> context, Conversation conversation,
                                                      QStringList selectedIds,
                                                      QPointer<GroupProfileViewModel> viewModel);
  QList<GroupAddMemberCandidate> groupAddMemberCandidates(bool includeFriends, const QSet<QString>& existing) const;

 private:
  ChatGroupProfileHost* m_host;
};

}  // namespace tovan
