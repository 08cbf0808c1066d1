/*
 * Answers the request that creates a group: checks the body, builds the member list, and puts the
 * new group into the same conversation list that the chat fake serves. The group is thus in the
 * list as soon as the reply is sent. Names come from a small fixed table, and ids from a counter
 * that lives as long as the handler.
 */
#include "seeded_group_creation.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <memory>

#include "fake_backend.h"
#include "fake_chat_conversations.h"

namespace tovan::testing {
namespace {

const QString kOwnerId = QStringLiteral("u-1001");

// An id outside the table is returned as its own name, so u-1004 is shown as u-1004.
QString seededName(const QString& id) {
  static const QHash<QString, QString> names{{QStringLiteral("u-1001"), QStringLiteral("林小满")},
                                             {QStringLiteral("u-1002"), QStringLiteral("周以安")},
                                             {QStringLiteral("u-1003"), QStringLiteral("陈一舟")},
                                             {QStringLiteral("u-1005"), QStringLiteral("宋听雨")},
                                             {QStringLiteral("agent-demo"), QStringLiteral("演示智能体")}};
  return names.value(id, id);
}

// Keeps non-blank strings, trimmed, in their order and with repeats: [" u-1002 ", "", 5] gives
// just u-1002. A missing key or a value that is no array gives an empty list.
QStringList textsOf(const QJsonValue& value) {
  QStringList out;
  for (const QJsonValue& item : value.toArray()) {
    if (item.isString() && !item.toString().trimmed().isEmpty()) out << item.toString().trimmed();
  }
  return out;
}

}  // namespace

void serveSeededGroupCreation(FakeBackend& backend, FakeChatConversations& conversations) {
  // Shared ownership lets the handler raise the count and keep it between requests after this
  // function has returned.
  auto created = std::make_shared<int>(0);
  // conversations is held by reference, so it has to outlive the registered handler.
  backend.handle("POST", QStringLiteral("/api/v1/groups"), [&conversations, created](const RecordedRequest& request) {
    const QJsonObject body = request.plainJson().toObject();
    const QString title = body.value(QStringLiteral("title")).toString().trimmed();
    const QStringList users = textsOf(body.value(QStringLiteral("member_user_ids")));
    const QStringList agents = textsOf(body.value(QStringLiteral("agent_connection_ids")));
    // The owner is not counted, so one other user or one agent is enough. Nothing has been changed
    // yet when a request is refused.
    if (title.isEmpty() || users.size() + agents.size() < 1) {
      return ScriptedResponse::envelope(QJsonValue::Null, 4001, QStringLiteral("群聊成员不足"));
    }
    QJsonArray members;
    // The owner is put first without being named in the request.
    for (const QString& user : QStringList{kOwnerId} + users) {
      const bool owner = user == kOwnerId;
      members.append(QJsonObject{{QStringLiteral("member_type"), QStringLiteral("user")},
                                 {QStringLiteral("user_id"), user},
                                 {QStringLiteral("display_name"), seededName(user)},
                                 {QStringLiteral("role"), owner ? QStringLiteral("owner") : QStringLiteral("member")},
                                 {QStringLiteral("is_owner"), owner}});
    }
    for (const QString& agent : agents) {
      members.append(QJsonObject{{QStringLiteral("member_type"), QStringLiteral("agent")},
                                 {QStringLiteral("agent_connection_id"), agent},
                                 {QStringLiteral("display_name"), seededName(agent)},
                                 {QStringLiteral("role"), QStringLiteral("member")}});
    }
    // The counter rises only for accepted requests, so the first group made is conv-group-new-1
    // whatever was refused before.
    QJsonObject group = FakeChatConversations::conversation(
        QStringLiteral("conv-group-new-%1").arg(++*created), QStringLiteral("group"), title,
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    group.insert(QStringLiteral("is_owner"), true);
    group.insert(QStringLiteral("members"), members);
    // Counts the owner and the agents too: two users and one agent in the request give 4.
    group.insert(QStringLiteral("member_count"), members.size());
    // setConversations takes the whole list, so the current one is read, extended at the front and
    // written back; passing the new group alone would drop the others.
    QList<QJsonObject> listed = conversations.conversations();
    listed.prepend(group);
    conversations.setConversations(listed);
    return ScriptedResponse::envelope(group);
  });
}

}  // namespace tovan::testing
