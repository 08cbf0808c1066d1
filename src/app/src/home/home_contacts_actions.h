#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/errors/error.h"
#include "features/agents/data/models/agent_access_records.h"
#include "features/agents/domain/use_cases/add_agent_friend_use_case.h"
#include "features/chat/data/wire/group_invitation_result.h"
#include "features/friends/data/friends_models.h"
#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/conversation.h"
#include "shared/utils/models/friend.h"
#include "shared/utils/models/notice.h"

class QWidget;

namespace tovan {

class AgentPublicSpaceRepository;
class HomeScreenState;
class HomeServerState;

// The permission page an acceptance needs was not shown or was left without saving. The notice rows show
// nothing for it.
class AgentAccessPermissionCancelled final : public Error {
 public:
  AgentAccessPermissionCancelled() : Error("AgentAccessPermissionCancelled") {}
};

// What the home's screens ask of its contacts: answering requests and invitations from the notices, a friend's
// detail, remark and deletion, the user search and friend requests, and the agent adds and removals. Server
// failures reach the caller unchanged and leave the lists and notices as they were; list changes happen in one
// refresh of the home once the server answered.
class HomeContactsActions : public QObject {
  Q_OBJECT
 public:
  // Shows the default-policy permission page of the agent connection over the context and answers whether the
  // permission was saved.
  using PermissionPage = std::function<QCoro::Task<bool>(QPointer<QWidget> context, QString connectionId)>;

  HomeContactsActions(HomeScreenState* home, HomeServerState* state);

  // Tests replace the permission page and the public agent space.
  void setPermissionPage(PermissionPage page) { m_permissionPage = std::move(page); }
  void setPublicSpaceRepository(std::shared_ptr<AgentPublicSpaceRepository> repository) {
    m_publicSpace = std::move(repository);
  }
  // The home's public agent space (built for the home's token on first use).
  std::shared_ptr<AgentPublicSpaceRepository> publicSpaceRepository() { return publicSpace(); }

  // ---- Notices ----
  // The friendship exists once the server accepted: a failing reload afterwards still adds the friend and marks
  // the notice (the banner shows the reload failure).
  QCoro::Task<void> acceptFriendRequest(QString requestId);
  QCoro::Task<void> rejectFriendRequest(QString requestId);
  // Raises AgentAccessPermissionCancelled when a needed permission page was not saved; the notice stays open.
  QCoro::Task<AgentAccessRequest> acceptAgentAccessRequestWithPermissionDialog(QPointer<QWidget> context,
                                                                               QString requestId);
  QCoro::Task<AgentAccessRequest> rejectAgentAccessRequest(QString requestId);
  QCoro::Task<std::optional<GroupInvitationResult>> acceptAgentGroupInvitationWithGroupSkillPolicy(
      QPointer<QWidget> context, QString invitationId, Notice notice);
  QCoro::Task<std::optional<GroupInvitationResult>> rejectAgentGroupInvitation(QString invitationId);
  // Every notice of the type about that source becomes handled, read and without actions.
  void markNoticeHandled(NoticeType type, const QString& sourceId, const QString& status);
  // The notice as answered with the status: handled, read, no actions left.
  static void applyNoticeAnswer(Notice& notice, const QString& status);
  static std::optional<QString> agentConnectionIdFromNotice(const Notice& notice);

  // ---- Friends ----
  // Written into the home only while it is the friend's latest request; else the home's friend is answered.
  QCoro::Task<Friend> loadFriendDetail(QString userId);
  QCoro::Task<Friend> saveFriendRemark(QString userId, QString remark);
  QCoro::Task<void> deleteFriendOnServer(QString userId);
  // Drops the friend and makes its conversations unavailable ("FRIENDSHIP_REQUIRED").
  void deleteFriend(const Friend& friendContact);
  std::shared_ptr<Conversation> ensureFriendConversation(const Friend& friendContact);

  // ---- Search and requests ----
  QCoro::Task<QList<SearchResultDto>> searchUsers(QString query);
  QCoro::Task<FriendRequestDto> createFriendRequest(QString message, QString toUserId);
  bool isExistingFriendSearchResult(const SearchResultDto& result) const;
  bool isCurrentUserSearchResult(const SearchResultDto& result) const;
  // The trimmed e-mail, else the trimmed phone, else the id.
  static QString accountOf(const SearchResultDto& result);

  // ---- Agents ----
  // A saved change is answered as saved even when the reload after it fails.
  QCoro::Task<AgentConfig> saveAgentProfile(QString agentId, QString remark, std::optional<QString> avatarUrl);
  QCoro::Task<UnbindAgentConnectionResult> unbindAgentConnectionOnServer(QString connectionId);
  QCoro::Task<AgentAccessRequest> removeOwnAgentAccess(QString agentId);
  // Inside the caller's refresh: drops the agent and its private conversations (by its id, or by name only
  // when a conversation is tied to no agent).
  void removeAgentConnectionSnapshot(const QString& agentId);
  QCoro::Task<AddAgentFriendResult> addAgentFriendFromProfile(
      QString agentId, AddAgentFriendUseCase::AccessNoteRequest requestAccessNote);

 private:
  QCoro::Task<bool> showPermissionPage(QPointer<QWidget> context, QString connectionId);
  Friend writeFriendAnswer(const Friend& loaded, quint64 requestNumber);
  std::shared_ptr<AgentPublicSpaceRepository> publicSpace();

  HomeScreenState* m_home;
  HomeServerState* m_state;
  PermissionPage m_permissionPage;
  std::shared_ptr<AgentPublicSpaceRepository> m_publicSpace;
};

}  // namespace tovan
