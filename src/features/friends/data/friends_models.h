#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "core/time/instant.h"

// The wire records of the friends and users endpoints. Readers take a decoded JSON object; a required key that
// is missing or of the wrong type throws TypeError naming the key, an unparsable date-time FormatException.
// Writers emit the keys in the order listed, absent optional values as null.
namespace tovan {

// A user as the friends family returns it.
struct FriendUserDto {
  QString id;
  QString displayName;
  std::optional<QString> nickname;
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> avatarUrl;
  std::optional<QString> presence;

  static FriendUserDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const FriendUserDto&, const FriendUserDto&) = default;
};

// One agent on a friend or in the agent contacts; every value is read leniently (any value as text).
struct FriendAgentSummaryDto {
  QString id;
  QString displayName;
  QString source;
  QString status;
  QString ownerUserId;
  QString relationshipStatus;
  QString relationshipId;
  QString realtimePresence = QStringLiteral("offline");
  std::optional<QString> avatarUrl;
  std::optional<QString> remark;
  // True only for the JSON value true.
  bool lastRejected = false;

  static FriendAgentSummaryDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const FriendAgentSummaryDto&, const FriendAgentSummaryDto&) = default;
};

// One friendship of the current user ("friend" on the wire).
struct FriendshipDto {
  QString userId;
  FriendUserDto friendUser;
  // The remote id of the direct conversation with the friend.
  QString conversationId;
  Instant createdAt;
  QList<FriendAgentSummaryDto> agents;
  // The current user's remark for this friend.
  std::optional<QString> remark;

  static FriendshipDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const FriendshipDto&, const FriendshipDto&) = default;
};

struct FriendRequestDto {
  QString id;
  QString fromUserId;
  QString toUserId;
  QString message;
  QString status;
  Instant createdAt;

  static FriendRequestDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const FriendRequestDto&, const FriendRequestDto&) = default;
};

// One user found by the user search.
struct SearchResultDto {
  QString id;
  QString displayName;
  std::optional<QString> nickname;
  std::optional<QString> email;
  std::optional<QString> phone;
  bool isFriend = false;
  std::optional<QString> avatarUrl;
  std::optional<QString> presence;

  static SearchResultDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const SearchResultDto&, const SearchResultDto&) = default;
};

// An agent of another user that the current user has added.
struct ContactAgentFriendDto {
  FriendAgentSummaryDto agent;
  FriendUserDto ownerUser;

  static ContactAgentFriendDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const ContactAgentFriendDto&, const ContactAgentFriendDto&) = default;
};

// The agent contacts: the user's own agents and the added agents of other users.
struct ContactAgentsDto {
  QList<FriendAgentSummaryDto> ownAgents;
  QList<ContactAgentFriendDto> addedAgentFriends;

  // A missing or null list gives an empty one; elements that are not objects are skipped.
  static ContactAgentsDto fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const ContactAgentsDto&, const ContactAgentsDto&) = default;
};

struct CreateFriendRequestInput {
  QString toUserId;
  QString message;
  JsonObject toJson() const;
};

struct UpdateFriendRemarkRequest {
  QString remark;
  JsonObject toJson() const;
};

// One page of a paged answer; only the items are used, the paging values are kept.
template <typename T>
struct FriendsPage {
  QList<T> items;
  std::optional<qint64> page;
  std::optional<qint64> limit;
  std::optional<qint64> total;
  std::optional<qint64> totalPages;
};

// The envelope of a paged answer. A missing or null code reads 0; a code that is not a number fails.
template <typename T>
struct FriendsPagedEnvelope {
  qint64 code = 0;
  std::optional<QString> message;
  FriendsPage<T> data;
  std::optional<QString> requestId;

  static FriendsPagedEnvelope fromJson(const JsonObject& json);
};

using FriendshipsEnvelope = FriendsPagedEnvelope<FriendshipDto>;
using FriendRequestsEnvelope = FriendsPagedEnvelope<FriendRequestDto>;
using SearchResultsEnvelope = FriendsPagedEnvelope<SearchResultDto>;

// Data is the request when it is an object, else absent.
struct FriendRequestEnvelope {
  qint64 code = 0;
  std::optional<QString> message;
  std::optional<FriendRequestDto> data;
  std::optional<QString> requestId;

  static FriendRequestEnvelope fromJson(const JsonObject& json);
};

// Carries no code: data must be a friendship object.
struct FriendshipEnvelope {
  FriendshipDto data;
  std::optional<QString> requestId;

  static FriendshipEnvelope fromJson(const JsonObject& json);
};

// A missing or null code reads -1, not 0: an answer without a code is a refusal.
struct ContactAgentsEnvelope {
  qint64 code = -1;
  std::optional<QString> message;
  ContactAgentsDto data;

  static ContactAgentsEnvelope fromJson(const JsonObject& json);
};

// A missing message reads "成功"; data that is not an object reads as an empty object.
struct FriendsBasicResponse {
  qint64 code = 0;
  QString message;
  // Whether the server sent a message ("成功" stands in for a missing one).
  bool hasMessage = false;
  JsonObject data;
  std::optional<QString> requestId;

  static FriendsBasicResponse fromJson(const JsonObject& json);
};

extern template struct FriendsPagedEnvelope<FriendshipDto>;
extern template struct FriendsPagedEnvelope<FriendRequestDto>;
extern template struct FriendsPagedEnvelope<SearchResultDto>;

}  // namespace tovan
