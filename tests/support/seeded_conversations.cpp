/*
 * Builds the demo account's conversation list and the messages behind it. Each list entry starts
 * from the generic one of FakeChatConversations, and withFields lays the particular values over
 * it. The entries and the messages are produced by separate functions and nothing links them but
 * matching ids, texts and times, so an edit to the last message of a conversation has to be made
 * in both. The product group and the direct chat use times relative to now, while the hiking group
 * uses fixed ones.
 */
#include "seeded_conversations.h"

#include <QDateTime>
#include <QJsonArray>

#include "fake_chat_conversations.h"
#include "fake_chat_delivery.h"
#include "seeded_agent_profiles.h"

namespace tovan::testing {
namespace {

const QString kMe = QStringLiteral("u-1001");
const QString kProductGroup = QStringLiteral("conv-group-product");
const QString kHikingGroup = QStringLiteral("conv-group-hiking");
// The same id is given to this friendship in seedFriends, so opening the friend's chat and opening
// the list entry lead to one conversation.
const QString kFriendDm = QStringLiteral("conv-dm-u-1002");

// Reads the clock on each call, in UTC: 95 gives the time 5700 seconds ago. Two calls with the
// same number differ by the time that passed between them, so an entry and its message agree
// closely but not to the millisecond.
QString minutesAgo(int minutes) {
  return QDateTime::currentDateTimeUtc().addSecs(-60LL * minutes).toString(Qt::ISODateWithMs);
}

QJsonObject member(const QString& userId, const QString& name, const QString& role = QStringLiteral("member")) {
  return QJsonObject{{QStringLiteral("member_type"), QStringLiteral("user")},
                     {QStringLiteral("user_id"), userId},
                     {QStringLiteral("display_name"), name},
                     {QStringLiteral("source"), QString()},
                     {QStringLiteral("relationship_status"), QStringLiteral("friend")},
                     {QStringLiteral("avatar_url"), QString()},
                     {QStringLiteral("role"), role}};
}

// Agents are identified by agent_connection_id and owner_user_id in place of the user_id of a
// person, and carry no role here.
QJsonObject agentMember() {
  return QJsonObject{{QStringLiteral("member_type"), QStringLiteral("agent")},
                     {QStringLiteral("agent_connection_id"), QStringLiteral("agent-demo")},
                     {QStringLiteral("owner_user_id"), kMe},
                     {QStringLiteral("display_name"), QStringLiteral("演示智能体")},
                     {QStringLiteral("source"), QStringLiteral("openclaw")},
                     {QStringLiteral("relationship_status"), QStringLiteral("owner")},
                     {QStringLiteral("avatar_url"), QString()}};
}

// Works on its own copy of item. A key already present is replaced as a whole, nested objects and
// arrays included; keys that fields doesn't name keep their values.
QJsonObject withFields(QJsonObject item, const QJsonObject& fields) {
  for (auto it = fields.begin(); it != fields.end(); ++it) item.insert(it.key(), it.value());
  return item;
}

}  // namespace

// Stamped with the current time and with nothing unread. It sets no last message, so whatever the
// generic conversation holds for that stays.
QJsonObject friendDmConversation(const QString& conversationId, const QString& userId, const QString& name) {
  return withFields(
      FakeChatConversations::conversation(conversationId, QStringLiteral("dm"), name, minutesAgo(0)),
      {{QStringLiteral("peer_user"), QJsonObject{{QStringLiteral("id"), userId}}},
       {QStringLiteral("unread_count"), 0},
       {QStringLiteral("members"), QJsonArray{member(kMe, QStringLiteral("林小满")), member(userId, name)}}});
}

QList<QJsonObject> seededConversations() {
  // Takes two agents from seededProductGroupAgentMembers by position, so that list must keep at
  // least two. The pin is a day old, 60 * 24 = 1440 minutes, and the time of 95 minutes matches
  // the group's last message in seedConversationMessages.
  const QJsonObject product =
      withFields(FakeChatConversations::conversation(kProductGroup, QStringLiteral("group"),
                                                     QStringLiteral("产品讨论组"), minutesAgo(95)),
                 {{QStringLiteral("is_owner"), true},
                  {QStringLiteral("is_pinned"), true},
                  {QStringLiteral("pinned_at"), minutesAgo(60 * 24)},
                  {QStringLiteral("unread_count"), 3},
                  {QStringLiteral("last_message_summary"),
                   FakeChatConversations::lastMessageSummary(QStringLiteral("周五前把评审意见汇总一下"),
                                                             QStringLiteral("陈一舟"))},
                  {QStringLiteral("members"),
                   QJsonArray{member(kMe, QStringLiteral("林小满"), QStringLiteral("owner")),
                              member(QStringLiteral("u-1002"), QStringLiteral("周以安")),
                              member(QStringLiteral("u-1003"), QStringLiteral("陈一舟")), agentMember(),
                              seededProductGroupAgentMembers().at(0), seededProductGroupAgentMembers().at(1)}}});
  // The text and the 12 minutes repeat the newest message of this chat in
  // seedConversationMessages.
  const QJsonObject dm = withFields(
      FakeChatConversations::conversation(kFriendDm, QStringLiteral("dm"), QStringLiteral("周以安"), minutesAgo(12)),
      {{QStringLiteral("peer_user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1002")}}},
       {QStringLiteral("unread_count"), 1},
       {QStringLiteral("last_message_summary"),
        FakeChatConversations::lastMessageSummary(QStringLiteral("晚上一起吃饭吗？"), QStringLiteral("周以安"))},
       {QStringLiteral("members"), QJsonArray{member(kMe, QStringLiteral("林小满")),
                                              member(QStringLiteral("u-1002"), QStringLiteral("周以安"))}}});
  // The last message named here is not stored below but by seedConversationAttachments, as the
  // photo sent at 01:10.
  const QJsonObject hiking = withFields(
      FakeChatConversations::conversation(kHikingGroup, QStringLiteral("group"), QStringLiteral("周末徒步小分队"),
                                          QStringLiteral("2026-03-07T01:10:00Z")),
      {{QStringLiteral("last_message_summary"),
        FakeChatConversations::lastMessageSummary(QStringLiteral("上次在山顶拍的"), QStringLiteral("陈一舟"))},
       {QStringLiteral("members"),
        QJsonArray{member(kMe, QStringLiteral("林小满")), member(QStringLiteral("u-1002"), QStringLiteral("周以安")),
                   member(QStringLiteral("u-1003"), QStringLiteral("陈一舟")),
                   member(QStringLiteral("u-1005"), QStringLiteral("宋听雨"))}}});
  // The pinned group leads although the direct chat is newer, 12 minutes against 95.
  return {product, dm, hiking};
}

// Messages are stored oldest first within each conversation, so that storing order and times
// agree: 130, 110 and 95 minutes ago in the product group.
void seedConversationMessages(FakeChatDelivery& delivery) {
  const auto at = [](int minutes) { return JsonObject{{QStringLiteral("created_at"), minutesAgo(minutes)}}; };
  const QString user = QStringLiteral("user");
  delivery.storeMessage(kProductGroup, kMe, QStringLiteral("新版首页的稿子放在共享盘了，大家看看。"), user, at(130));
  delivery.storeMessage(kProductGroup, QStringLiteral("u-1002"), QStringLiteral("看了，会话列表的层次清楚多了。"), user,
                        at(110));
  delivery.storeMessage(kProductGroup, QStringLiteral("u-1003"), QStringLiteral("周五前把评审意见汇总一下"), user,
                        at(95));
  delivery.storeMessage(kFriendDm, kMe, QStringLiteral("今天的会开完了吗？"), user, at(30));
  delivery.storeMessage(kFriendDm, QStringLiteral("u-1002"), QStringLiteral("刚结束，累坏了。"), user, at(20));
  delivery.storeMessage(kFriendDm, QStringLiteral("u-1002"), QStringLiteral("晚上一起吃饭吗？"), user, at(12));
  // One minute before the first photos of seedConversationAttachments, so this function has to run
  // before that one to keep the group in order.
  delivery.storeMessage(kHikingGroup, QStringLiteral("u-1002"), QStringLiteral("路线我发群里了"), user,
                        JsonObject{{QStringLiteral("created_at"), QStringLiteral("2026-03-07T01:05:00Z")}});
}

}  // namespace tovan::testing
