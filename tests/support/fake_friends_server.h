#pragma once

#include <functional>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tovan::testing {

class FakeBackend;
struct RecordedRequest;

// The friends and users side of the server over a FakeBackend, for one signed-in user: the friend list, a
// friend's detail, remark and deletion, friend requests (list, create, accept, reject), the user search and the
// agent contacts. Unknown ids answer HTTP 404 with code 4004; refusals answer HTTP 200 with a non-zero code.
class FakeFriendsServer : public QObject {
 public:
  static constexpr int kNotFoundCode = 4004;
  static constexpr int kSelfRequestCode = 2001;
  static constexpr int kAlreadyFriendCode = 2002;

  struct User {
    QString id;
    QString displayName;
    QString nickname;
    QString email;
    QString phone;
    QString avatarUrl;
  };

  FakeFriendsServer(FakeBackend* backend, QString currentUserId, QObject* parent = nullptr);

  // A user the search finds (and friends and requests refer to).
  void addUser(const User& user);
  // Makes a known user a friend; agents are agent summary objects.
  void addFriend(const QString& userId, const QString& conversationId, const QString& remark = {},
                 const QJsonArray& agents = {});
  // A pending request from a known user to the current user.
  void addIncomingRequest(const QString& id, const QString& fromUserId, const QString& message);
  void addOwnAgent(const QJsonObject& agent);
  // An agent connection of the current user (as the agents side serves it) listed among the own agents.
  void addOwnAgentFromConnection(const QJsonObject& connection);
  // The listed own agent takes the connection's remark and avatar; an unbound one leaves the list.
  void updateOwnAgentFromConnection(const QJsonObject& connection);
  void removeOwnAgent(const QString& id);
  // Gives the user access to another user's agent (the backend's shared agent access).
  void addAgentFriend(const QJsonObject& agent, const QString& ownerUserId);
  // The friend's detail (GET /friends/<id>) answers after this many milliseconds.
  void setDetailDelay(const QString& userId, int ms) { m_detailDelays.insert(userId, ms); }
  // Changes a user's profile as later answers show it.
  void updateUser(const User& user);
  // Told when the current user accepts a request: the new friend and the direct conversation the friendship
  // names, so a chat side can serve that conversation as the real server does.
  void setOnRequestAccepted(std::function<void(const User& user, const QString& conversationId)> hook) {
    m_onRequestAccepted = std::move(hook);
  }

  // Told when the current user accepts or rejects a request: its id and new status.
  void setOnRequestAnswered(std::function<void(const QString& requestId, const QString& status)> hook) {
    m_onRequestAnswered = std::move(hook);
  }

  QStringList friendIds() const { return m_friendOrder; }
  QString requestStatus(const QString& id) const {
    return m_requests.value(id).value(QStringLiteral("status")).toString();
  }
  QJsonObject friendship(const QString& userId) const;

 private:
  struct Friendship {
    QString conversationId;
    QString remark;
    QJsonArray agents;
    QString createdAt;
  };

  void serve();
  QJsonObject userJson(const QString& id) const;
  QJsonObject requestJson(const QString& id) const { return m_requests.value(id); }

  FakeBackend* m_backend;
  QString m_currentUserId;
  QHash<QString, User> m_users;
  QStringList m_userOrder;
  QHash<QString, Friendship> m_friends;
  QHash<QString, int> m_detailDelays;
  QStringList m_friendOrder;
  QHash<QString, QJsonObject> m_requests;
  QStringList m_requestOrder;
  QJsonArray m_ownAgents;
  int m_nextRequest = 0;
  std::function<void(const User&, const QString&)> m_onRequestAccepted;
  std::function<void(const QString&, const QString&)> m_onRequestAnswered;
};

}  // namespace tovan::testing
