/*
 * Sends the friends and users calls through FriendsApi and hands back plain records or an
 * exception. An answer passes through mapped and then, where its envelope carries a code, through
 * accepted; paged listings repeat that per page in allPages. The contacts load combines the friend
 * list and the agent contacts into one snapshot, with the local store in front of the network for
 * display and behind it for saving. Operations work on their own copy of the shared FriendsApi
 * pointer, so no member of the repository is read after a suspension.
 */
#include "features/friends/data/friends_repository.h"

#include <QPointer>

#include "core/network/api_call.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/time/clock.h"
#include "features/friends/data/preferences_friends_local_store.h"

namespace tovan {
namespace {

const QString kDefaultFailure = QStringLiteral("请求失败，请稍后重试。");

// Throws the refusal of a non-zero code.
template <typename Envelope>
const Envelope& accepted(const Envelope& envelope) {
  if (envelope.code != 0) {
    // Only an absent message falls back to the default text; one that is present but empty is
    // passed on as it is. Code 1001 without a message raises kDefaultFailure with "1001".
    throw ApiException(envelope.message.value_or(kDefaultFailure), QString::number(envelope.code));
  }
  return envelope;
}

// FriendsBasicResponse fills in "成功" for a missing message, so hasMessage has to be asked;
// otherwise a refusal would be raised with a text that says success.
const FriendsBasicResponse& accepted(const FriendsBasicResponse& response) {
  if (response.code != 0) {
    throw ApiException(response.hasMessage ? response.message : kDefaultFailure, QString::number(response.code));
  }
  return response;
}

FriendRequestDto acceptedRequest(const FriendRequestEnvelope& envelope) {
  // The code is checked before the record, so a refusal without data still raises the server's own
  // message and code.
  accepted(envelope);
  if (!envelope.data) throw ApiException(kDefaultFailure);
  return *envelope.data;
}

// Bounds a listing whose server keeps sending new items; at the bound the items gathered so far
// are returned without an error.
constexpr int kMaxPages = 500;

// Whether the page just read was the last one: the server's page count, its total or a short page says so.
template <typename Item>
bool isLastPage(int page, const FriendsPage<Item>& data, qsizetype listedSoFar) {
  if (data.items.isEmpty() || page >= kMaxPages) return true;
  // The first hint present decides and the later ones are not consulted: with totalPages 3, page 2
  // goes on and page 3 ends, whatever total says.
  if (data.totalPages) return page >= *data.totalPages;
  // listedSoFar counts items after duplicates were skipped. With total 45 and 20 items a page,
  // page 3 reaches 45 and ends; had one been a duplicate, the count would be 44 and a further page
  // is asked for, where an empty answer ends the loop.
  if (data.total) return listedSoFar >= *data.total;
  // Without any count, a full page may have a successor: 20 items at limit 20 ask again, 19 end
  // the listing.
  return data.items.size() < data.limit.value_or(FriendsApi::kPageLimit);
}

// Every page of a listing, to the last. An item already listed (keyed by id) is skipped; a page that adds nothing
// new (a server that ignores "page") ends the listing.
template <typename Item, typename Fetch, typename Key>
QCoro::Task<QList<Item>> allPages(Fetch fetch, Key key) {
  QList<Item> items;
  QSet<QString> seen;
  for (int page = 1;; ++page) {
    QCoro::Task<FriendsPagedEnvelope<Item>> request = fetch(page);
    const FriendsPagedEnvelope<Item> envelope = co_await mapped(std::move(request));
    // A refusal of a later page leaves through here too, and the items of earlier pages are then
    // not returned.
    accepted(envelope);
    qsizetype added = 0;
    for (const Item& item : envelope.data.items) {
      const QString id = key(item).trimmed();
      // An item with a blank id cannot be recognized again, so it is kept and counts as new. For
      // the rest, page 1 with a, b and page 2 with b, c give a, b, c, and added is 1 for page 2.
      if (!id.isEmpty()) {
        if (seen.contains(id)) continue;
        seen.insert(id);
      }
      items.append(item);
      ++added;
    }
    if (added == 0 || isLastPage(page, envelope.data, items.size())) break;
  }
  co_return items;
}

QCoro::Task<QList<FriendshipDto>> fetchFriends(std::shared_ptr<FriendsApi> api) {
  // Duplicates are told by the id of the friend's user record, not by the userId of the
  // friendship.
  return allPages<FriendshipDto>([api](int page) { return api->listFriends(page); },
                                 [](const FriendshipDto& friendship) { return friendship.friendUser.id; });
}

QCoro::Task<ContactAgentsDto> fetchContactAgents(std::shared_ptr<FriendsApi> api) {
  const ContactAgentsEnvelope envelope = co_await mapped(api->listContactAgents());
  co_return accepted(envelope).data;
}

QCoro::Task<std::shared_ptr<FriendsLocalStore>> preferencesStore() {
  // Awaiting here turns the concrete store pointer into the interface pointer that
  // LocalStoreResolver has to yield.
  co_return co_await PreferencesFriendsLocalStore::create();
}

// The result also goes into the store key, which is built without trimming: " u1 " and "u1" must
// lead to the same cached entry.
std::optional<QString> normalizeCurrentUserId(const QString& userId) {
  const QString trimmed = userId.trimmed();
  return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString trimmedOrEmpty(const std::optional<QString>& text) { return text.value_or(QString()).trimmed(); }

}  // namespace

std::shared_ptr<FriendsRepository> FriendsRepository::create(QString currentUserId,
                                                             std::optional<QString> bearerToken) {
  return create(std::move(currentUserId), HttpClientFactory(ApiConfig::resolve()).create(std::move(bearerToken)));
}

std::shared_ptr<FriendsRepository> FriendsRepository::create(QString currentUserId,
                                                             std::unique_ptr<HttpClient> client) {
  return std::make_shared<FriendsRepository>(FriendsApi::overHttp(std::move(client)), std::move(currentUserId));
}

// An empty resolver is replaced here, so m_localStore can be called without a check. It is not run
// yet: runContactsLoad calls it, and only when there is a user id.
FriendsRepository::FriendsRepository(std::unique_ptr<FriendsApi> api, QString currentUserId,
                                     LocalStoreResolver localStore)
    : m_api(std::move(api)),
      m_currentUserId(normalizeCurrentUserId(currentUserId)),
      m_localStore(localStore ? std::move(localStore) : LocalStoreResolver(preferencesStore)) {}

FriendsRepository::~FriendsRepository() = default;

QCoro::Task<QList<FriendshipDto>> FriendsRepository::listFriends() { return fetchFriends(m_api); }

QCoro::Task<FriendshipDto> FriendsRepository::getFriendDetail(QString userId) {
  // The copy lives in the coroutine frame. After the co_await below the repository may be gone, so
  // nothing past that point may touch a member; the other operations follow the same pattern.
  const std::shared_ptr<FriendsApi> api = m_api;
  const FriendshipEnvelope envelope = co_await mapped(api->getFriendDetail(userId));
  // FriendshipEnvelope has no code, so there is nothing for accepted to check here, in
  // updateFriendRemark or in acceptFriendRequest.
  co_return envelope.data;
}

QCoro::Task<FriendshipDto> FriendsRepository::updateFriendRemark(QString userId, QString remark) {
  const std::shared_ptr<FriendsApi> api = m_api;
  UpdateFriendRemarkRequest request{remark};
  QCoro::Task<FriendshipEnvelope> call = api->updateFriendRemark(userId, std::move(request));
  const FriendshipEnvelope envelope = co_await mapped(std::move(call));
  co_return envelope.data;
}

QCoro::Task<FriendsBasicResponse> FriendsRepository::deleteFriend(QString userId) {
  const std::shared_ptr<FriendsApi> api = m_api;
  const FriendsBasicResponse response = co_await mapped(api->deleteFriend(userId));
  co_return accepted(response);
}

QCoro::Task<QList<FriendRequestDto>> FriendsRepository::listFriendRequests() {
  const std::shared_ptr<FriendsApi> api = m_api;
  // This function is not a coroutine, so its local api ends at the return. The copy captured by
  // the lambda, which allPages holds in its frame, keeps the API alive through all pages.
  return allPages<FriendRequestDto>([api](int page) { return api->listFriendRequests(page); },
                                    [](const FriendRequestDto& request) { return request.id; });
}

QCoro::Task<FriendRequestDto> FriendsRepository::createFriendRequest(QString toUserId, QString message) {
  const std::shared_ptr<FriendsApi> api = m_api;
  CreateFriendRequestInput input{toUserId, message};
  QCoro::Task<FriendRequestEnvelope> call = api->createFriendRequest(std::move(input));
  const FriendRequestEnvelope envelope = co_await mapped(std::move(call));
  co_return acceptedRequest(envelope);
}

QCoro::Task<FriendshipDto> FriendsRepository::acceptFriendRequest(QString requestId) {
  const std::shared_ptr<FriendsApi> api = m_api;
  const FriendshipEnvelope envelope = co_await mapped(api->acceptFriendRequest(requestId));
  co_return envelope.data;
}

QCoro::Task<FriendRequestDto> FriendsRepository::rejectFriendRequest(QString requestId) {
  const std::shared_ptr<FriendsApi> api = m_api;
  const FriendRequestEnvelope envelope = co_await mapped(api->rejectFriendRequest(requestId));
  co_return acceptedRequest(envelope);
}

QCoro::Task<QList<SearchResultDto>> FriendsRepository::searchUsers(QString query) {
  const std::shared_ptr<FriendsApi> api = m_api;
  // One request only: unlike the listings, the paging values of the answer are not followed.
  const SearchResultsEnvelope envelope = co_await mapped(api->searchUsers(query));
  co_return accepted(envelope).data.items;
}

QCoro::Task<ContactAgentsDto> FriendsRepository::listContactAgents() { return fetchContactAgents(m_api); }

QCoro::Task<QList<FriendIdentity>> FriendsRepository::listFriendIdentities() {
  const QList<FriendshipDto> friendships = co_await fetchFriends(m_api);
  QList<FriendIdentity> identities;
  identities.reserve(friendships.size());
  for (const FriendshipDto& friendship : friendships) identities.append(identityFromFriendship(friendship));
  co_return identities;
}

// Texts are trimmed before the empty check, so a text of spaces falls through like a missing one:
// nickname " " with display name "Li" gives "Li", and no e-mail with a blank phone gives the user
// id as account label.
FriendIdentity FriendsRepository::identityFromFriendship(const FriendshipDto& friendship) {
  const FriendUserDto& user = friendship.friendUser;
  FriendIdentity identity;
  identity.userId = user.id.trimmed();
  identity.nickname = trimmedOrEmpty(user.nickname);
  if (identity.nickname.isEmpty()) identity.nickname = user.displayName.trimmed();
  identity.remark = trimmedOrEmpty(friendship.remark);
  identity.avatarUrl = trimmedOrEmpty(user.avatarUrl);
  identity.accountLabel = trimmedOrEmpty(user.email);
  if (identity.accountLabel.isEmpty()) identity.accountLabel = trimmedOrEmpty(user.phone);
  if (identity.accountLabel.isEmpty()) identity.accountLabel = identity.userId;
  return identity;
}

QCoro::Task<void> FriendsRepository::loadContactsSnapshot(QObject* context, ContactsListener listener) {
  // The raw pointer becomes a QPointer before the first suspension, so a later destruction of the
  // context shows as null.
  return runContactsLoad(QPointer<QObject>(context), std::move(listener));
}

QCoro::Task<void> FriendsRepository::runContactsLoad(QPointer<QObject> context, ContactsListener listener) {
  // Everything the load needs is copied first: the repository may go away while it runs.
  const std::shared_ptr<FriendsApi> api = m_api;
  const std::optional<QString> userId = m_currentUserId;
  const LocalStoreResolver resolveStore = m_localStore;
  const auto cancelled = [&context] { return context.isNull(); };

  // Stays null without a user id; the save below tests for that.
  std::shared_ptr<FriendsLocalStore> store;
  if (userId) {
    store = co_await resolveStore();
    const std::optional<FriendsContactsSnapshot> cached = co_await store->read(*userId);
    // A context destroyed during the read ends the load before any fetch is started.
    if (cancelled()) co_return;
    if (cached) {
      listener(FriendsContactsLoadState{*cached, true});
      // Asked again because the listener itself may have destroyed the context.
      if (cancelled()) co_return;
    }
  }

  std::optional<FriendsContactsSnapshot> fresh;
  // The failure is held back instead of leaving the try block, because the cancel check has to
  // come before it is raised.
  std::exception_ptr failure;
  try {
    // Filled step by step and moved to fresh only when complete: if the agent contacts fail, the
    // friends already fetched are dropped with it and neither stored nor delivered.
    FriendsContactsSnapshot snapshot;
    snapshot.friends = co_await fetchFriends(api);
    snapshot.agentContacts = co_await fetchContactAgents(api);
    snapshot.updatedAt = Instant::fromMicrosSinceEpoch(defaultClock().nowMicros());
    // Saving comes before delivery, so a failed save raises its error and the fresh snapshot is
    // not delivered.
    if (store) co_await store->save(snapshot, *userId);
    fresh = std::move(snapshot);
  } catch (...) {
    failure = std::current_exception();
  }
  if (cancelled()) co_return;
  if (failure) std::rethrow_exception(failure);
  // With no failure the try block ran to its end, so fresh holds a value here.
  listener(FriendsContactsLoadState{*fresh, false});
}

}  // namespace tovan
