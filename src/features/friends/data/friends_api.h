#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>

#include "features/friends/data/friends_models.h"

namespace tovan {

class HttpClient;

// The REST client of the friends and users endpoints: one request and one envelope per operation, whatever the
// envelope's code (callers decide which codes they check). Transport failures of the HTTP client
// (HttpTransportError) reach the caller unchanged. An empty body, a body that is not a JSON object or a record
// that does not read throws TypeError (FormatException for an unparsable date-time). User and request ids go
// into the path percent-encoded as one segment; an empty id, "." or ".." throws ArgumentError before sending.
class FriendsApi {
 public:
  virtual ~FriendsApi() = default;

  // Over a configured client (base address, bearer token and interceptors come from it).
  static std::unique_ptr<FriendsApi> overHttp(std::unique_ptr<HttpClient> client);

  static constexpr int kPageLimit = 20;

  // One page of kPageLimit items; pages count from 1.
  virtual QCoro::Task<FriendshipsEnvelope> listFriends(int page) = 0;
  virtual QCoro::Task<FriendshipEnvelope> getFriendDetail(QString userId) = 0;
  virtual QCoro::Task<FriendshipEnvelope> updateFriendRemark(QString userId, UpdateFriendRemarkRequest request) = 0;
  virtual QCoro::Task<FriendsBasicResponse> deleteFriend(QString userId) = 0;
  virtual QCoro::Task<FriendRequestsEnvelope> listFriendRequests(int page) = 0;
  virtual QCoro::Task<FriendRequestEnvelope> createFriendRequest(CreateFriendRequestInput input) = 0;
  virtual QCoro::Task<FriendshipEnvelope> acceptFriendRequest(QString requestId) = 0;
  virtual QCoro::Task<FriendRequestEnvelope> rejectFriendRequest(QString requestId) = 0;
  // Query q, page=1, limit=20.
  virtual QCoro::Task<SearchResultsEnvelope> searchUsers(QString query) = 0;
  virtual QCoro::Task<ContactAgentsEnvelope> listContactAgents() = 0;
};

}  // namespace tovan
