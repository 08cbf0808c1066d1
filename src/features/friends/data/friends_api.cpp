/*
 * Turns friends, friend-request, user-search and contact-agent operations into HTTP requests and
 * their answers into typed envelopes. Small helpers build the path, query and body, the private
 * class sends them through the HTTP client it owns, and readEnvelope awaits the reply and parses
 * it as the envelope type named in the call. Callers get the class through the factory at the end.
 * No state is kept between calls except the client.
 */
#include "features/friends/data/friends_api.h"

#include "core/errors/type_error.h"
#include "core/json/json_text.h"
#include "core/network/api_call.h"
#include "core/network/http_client.h"
#include "core/network/url_path.h"

namespace tovan {
namespace {

const QString kFriendsAnswer = QStringLiteral("Friends");

// Taken by value so that the temporary object from toJson() is moved into the JSON value.
JsonValue body(JsonObject json) { return JsonValue(std::move(json)); }

// Page 2 gives page=2 and limit=20. The page number is not checked here, so it goes out as the
// caller passed it.
QUrlQuery pageQuery(int page) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("page"), QString::number(page));
  query.addQueryItem(QStringLiteral("limit"), QString::number(FriendsApi::kPageLimit));
  return query;
}

// Encoding happens while the request arguments are built inside the coroutine, so a refused id
// surfaces as an exception from the awaited task and no request goes out.
QString friendPath(const QString& userId) {
  return QStringLiteral("/api/v1/friends/") + encodeIdPathSegment(userId, QStringLiteral("userId"));
}

QString requestPath(const QString& requestId) {
  return QStringLiteral("/api/v1/friend-requests/") + encodeIdPathSegment(requestId, QStringLiteral("requestId"));
}

class HttpFriendsApi final : public FriendsApi {
 public:
  explicit HttpFriendsApi(std::unique_ptr<HttpClient> client) : m_client(std::move(client)) {}

  // The answer may carry its items as a bare list or as an object with paging values; the
  // envelope's reader accepts both.
  QCoro::Task<FriendshipsEnvelope> listFriends(int page) override {
    co_return co_await readEnvelope<FriendshipsEnvelope, TypeError>(
        kFriendsAnswer, m_client->get(QStringLiteral("/api/v1/friends"), pageQuery(page)));
  }
  // The id is a by-value parameter because a coroutine may outlive its caller's arguments; a
  // reference could dangle after the first suspension.
  QCoro::Task<FriendshipEnvelope> getFriendDetail(QString userId) override {
    co_return co_await readEnvelope<FriendshipEnvelope, TypeError>(kFriendsAnswer, m_client->get(friendPath(userId)));
  }
  // The suffix is added after the id is encoded, so its slash stays a separator: id u1 gives
  // /api/v1/friends/u1/remark.
  QCoro::Task<FriendshipEnvelope> updateFriendRemark(QString userId, UpdateFriendRemarkRequest request) override {
    co_return co_await readEnvelope<FriendshipEnvelope, TypeError>(
        kFriendsAnswer, m_client->patch(friendPath(userId) + QStringLiteral("/remark"), body(request.toJson())));
  }
  QCoro::Task<FriendsBasicResponse> deleteFriend(QString userId) override {
    co_return co_await readEnvelope<FriendsBasicResponse, TypeError>(kFriendsAnswer,
                                                                     m_client->deleteResource(friendPath(userId)));
  }
  QCoro::Task<FriendRequestsEnvelope> listFriendRequests(int page) override {
    co_return co_await readEnvelope<FriendRequestsEnvelope, TypeError>(
        kFriendsAnswer, m_client->get(QStringLiteral("/api/v1/friend-requests"), pageQuery(page)));
  }
  QCoro::Task<FriendRequestEnvelope> createFriendRequest(CreateFriendRequestInput input) override {
    co_return co_await readEnvelope<FriendRequestEnvelope, TypeError>(
        kFriendsAnswer, m_client->post(QStringLiteral("/api/v1/friend-requests"), body(input.toJson())));
  }
  // Accepting answers with the new friendship, whose reader insists on a "data" object; rejecting
  // answers with the request, whose reader tolerates missing data.
  QCoro::Task<FriendshipEnvelope> acceptFriendRequest(QString requestId) override {
    co_return co_await readEnvelope<FriendshipEnvelope, TypeError>(
        kFriendsAnswer, m_client->post(requestPath(requestId) + QStringLiteral("/accept")));
  }
  QCoro::Task<FriendRequestEnvelope> rejectFriendRequest(QString requestId) override {
    co_return co_await readEnvelope<FriendRequestEnvelope, TypeError>(
        kFriendsAnswer, m_client->post(requestPath(requestId) + QStringLiteral("/reject")));
  }
  // The text is sent as given, without trimming or an empty check. Page and limit are literals
  // here, so a change to kPageLimit does not reach the search.
  QCoro::Task<SearchResultsEnvelope> searchUsers(QString query) override {
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("q"), query);
    parameters.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    parameters.addQueryItem(QStringLiteral("limit"), QStringLiteral("20"));
    co_return co_await readEnvelope<SearchResultsEnvelope, TypeError>(
        kFriendsAnswer, m_client->get(QStringLiteral("/api/v1/users/search"), parameters));
  }
  QCoro::Task<ContactAgentsEnvelope> listContactAgents() override {
    co_return co_await readEnvelope<ContactAgentsEnvelope, TypeError>(
        kFriendsAnswer, m_client->get(QStringLiteral("/api/v1/contacts/agents")));
  }

 private:
  // Destroying the API object destroys the client as well, so keep the object alive while one of
  // its tasks is running.
  std::unique_ptr<HttpClient> m_client;
};

}  // namespace

// Takes over the client, which must not be null because the operations dereference it directly.
std::unique_ptr<FriendsApi> FriendsApi::overHttp(std::unique_ptr<HttpClient> client) {
  return std::make_unique<HttpFriendsApi>(std::move(client));
}

}  // namespace tovan
