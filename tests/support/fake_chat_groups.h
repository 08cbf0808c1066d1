#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace tovan::testing {

class FakeBackend;
struct RecordedRequest;

// The group side of the chat server over a FakeBackend, for one signed-in user. Serves creating, renaming and
// disbanding groups, adding and removing members and accepting and rejecting agent group invitations. The
// groups the user belongs to go to the conversation sink after every change (for the fake serving the
// conversation list), or are served by this fake after serveConversations(). New groups get the ids "grp-1", ...
class FakeChatGroups : public QObject {
 public:
  static constexpr int kNotMemberCode = 4003;
  static constexpr int kNotFoundCode = 4004;

  FakeChatGroups(FakeBackend* backend, QString currentUserId, QObject* parent = nullptr);

  // A group the current user belongs to, owned by ownerUserId, with the given further user members.
  void addGroup(const QString& id, const QString& title, const QString& ownerUserId, const QStringList& userIds);
  // The unread count the user's listing shows for the group.
  void setUnreadCount(const QString& id, int count);
  // A pending invitation of an agent into a group.
  void addInvitation(const QString& id, const QString& conversationId, const QString& agentConnectionId);

  using ConversationSink = std::function<void(const QList<QJsonObject>& groups)>;
  // Receives the groups the user belongs to, now and after every change.
  void setConversationSink(ConversationSink sink);
  // Serves the first conversation-list page (the user's groups) and the detail of a group (refused with HTTP
  // 403 to a user who is not a member), for tests without another fake of the conversation side.
  void serveConversations();

  // The group as the server lists it to the current user; an empty object for an unknown id.
  QJsonObject conversation(const QString& id) const;
  QStringList userMembers(const QString& id) const;
  QStringList agentMembers(const QString& id) const;
  QString invitationStatus(const QString& id) const { return m_invitations.value(id).status; }

 private:
  struct Group {
    QString id;
    QString title;
    QString ownerUserId;
    QStringList userIds;
    QStringList agentIds;
    bool disbanded = false;
    int unreadCount = 0;
  };
  struct Invitation {
    QString id;
    QString conversationId;
    QString agentConnectionId;
    QString status;
  };

  void serve();
  void changed();
  QList<QJsonObject> visibleGroups() const;
  QJsonObject toJson(const Group& group) const;
  QJsonObject invitationJson(const Invitation& invitation) const;

  FakeBackend* m_backend;
  QString m_currentUserId;
  QHash<QString, Group> m_groups;
  QStringList m_order;
  QHash<QString, Invitation> m_invitations;
  ConversationSink m_sink;
  int m_nextGroup = 0;
};

}  // namespace tovan::testing
