#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/friends/data/friends_api.h"
#include "features/friends/data/friends_contacts_snapshot.h"
#include "features/friends/data/friends_local_store.h"
#include "features/friends/domain/friend_identity_source.h"

namespace tovan {

class HttpClient;

// The friends data access of one signed-in account, and its contacts cache.
//
// Every operation maps a transport failure to ApiException (ApiErrorMapper), and every operation whose envelope
// carries a code checks it: a code other than 0 raises ApiException with the envelope message (or
// "请求失败，请稍后重试。") and the code in decimal text, also when the HTTP status was 200. A request answer
// (create, reject) without its record raises ApiException "请求失败，请稍后重试。" without a code. A record that
// does not read passes its TypeError or FormatException through. Texts are sent as given (callers trim).
//
// Running operations keep what they use alive: the repository may be released while they run.
class FriendsRepository : public FriendIdentitySource {
 public:
  using LocalStoreResolver = std::function<QCoro::Task<std::shared_ptr<FriendsLocalStore>>()>;
  using ContactsListener = std::function<void(const FriendsContactsLoadState&)>;

  // For the resolved server with the bearer token (fixed for the repository's life).
  static std::shared_ptr<FriendsRepository> create(QString currentUserId, std::optional<QString> bearerToken);
  // Over a configured client, for tests and other servers.
  static std::shared_ptr<FriendsRepository> create(QString currentUserId, std::unique_ptr<HttpClient> client);

  // currentUserId is trimmed; a blank one leaves the contacts cache unused. Without a resolver the cache is the
  // preference store's.
  FriendsRepository(std::unique_ptr<FriendsApi> api, QString currentUserId, LocalStoreResolver localStore = {});
  ~FriendsRepository() override;

  std::optional<QString> currentUserId() const { return m_currentUserId; }

  QCoro::Task<QList<FriendshipDto>> listFriends();
  QCoro::Task<FriendshipDto> getFriendDetail(QString userId);
  QCoro::Task<FriendshipDto> updateFriendRemark(QString userId, QString remark);
  QCoro::Task<FriendsBasicResponse> deleteFriend(QString userId);
  QCoro::Task<QList<FriendRequestDto>> listFriendRequests();
  QCoro::Task<FriendRequestDto> createFriendRequest(QString toUserId, QString message);
  QCoro::Task<FriendshipDto> acceptFriendRequest(QString requestId);
  QCoro::Task<FriendRequestDto> rejectFriendRequest(QString requestId);
  QCoro::Task<QList<SearchResultDto>> searchUsers(QString query);
  QCoro::Task<ContactAgentsDto> listContactAgents();
  // One identity per friendship of listFriends, in server order.
  QCoro::Task<QList<FriendIdentity>> listFriendIdentities() override;

  // The contacts stream: the cached snapshot of the account first (fromCache true) when one is stored, then the
  // fresh friend list and agent contacts, which are saved and delivered (fromCache false). The task ends with
  // the stream and raises the failure of the fetch or the save; the stored snapshot then stays as it was.
  // The context must not be null; destroying it cancels: nothing more is delivered, no failure is raised, a fetch
  // already under way still completes and is still saved. Without a current user id the cache is neither read nor
  // written.
  QCoro::Task<void> loadContactsSnapshot(QObject* context, ContactsListener listener);

  // The identity of a friendship: the user's trimmed id; nickname = trimmed nickname, else trimmed display
  // name; trimmed remark; trimmed avatar URL; account label = trimmed e-mail, else trimmed phone, else the id.
  static FriendIdentity identityFromFriendship(const FriendshipDto& friendship);

 private:
  QCoro::Task<void> runContactsLoad(QPointer<QObject> context, ContactsListener listener);

  std::shared_ptr<FriendsApi> m_api;
  std::optional<QString> m_currentUserId;
  LocalStoreResolver m_localStore;
};

}  // namespace tovan
