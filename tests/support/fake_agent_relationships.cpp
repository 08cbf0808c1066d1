/*
 * Answers a fake backend's list, message history and deletion routes for agent relationships out
 * of JSON kept in memory. The constructor registers the handlers, and they look at the stored
 * cards and messages when a request arrives, so data may be added before or after that. Deletion
 * keeps the card but puts its id into a hidden set that all three routes consult, so the
 * relationship is gone for clients while a test can still inspect it. Histories and the hidden set
 * are keyed by relationship id alone, so these ids have to be unique across agents. The seeding
 * function at the end builds a ready data set through the same public methods.
 */
#include "fake_agent_relationships.h"

#include <QDateTime>
#include <QUrl>

#include "core/json/json_value.h"
#include "fake_backend.h"
#include "fake_realtime_server.h"

namespace tovan::testing {
namespace {

// Given as "snapshot_at" when a request names none. Being fixed, it keeps answers the same from
// run to run.
const QString kSnapshot = QStringLiteral("2024-05-01T08:00:00Z");

// In "/api/v1/agents/agent-demo/relationships/rel-g-lab" index 4 gives "agent-demo" and index 6
// gives "rel-g-lab"; index 0 is the empty text before the first slash. The path is split before it
// is decoded, so an encoded slash inside an id does not shift the later segments.
QString pathSegment(const RecordedRequest& request, int index) {
  return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

// A missing, non-numeric, overflowing, zero or negative value gives the fallback. pageOf relies on
// this: it divides by the limit and counts pages from 1.
int positiveQuery(const RecordedRequest& request, const QString& key, int fallback) {
  bool ok = false;
  const int value = request.query.queryItemValue(key).toInt(&ok);
  return ok && value > 0 ? value : fallback;
}

// Cuts one page out of the full list. With 45 items and a limit of 20, page 3 starts at index 40
// and holds 5 items, and total_pages is (45 + 19) / 20 = 3. A page past the end has no items but
// still reports the true total; an empty list has 0 pages.
QJsonObject pageOf(const QJsonArray& all, int number, int limit) {
  QJsonArray items;
  // The cast comes before the multiplication so that a large page number is multiplied as
  // qsizetype and not as int.
  for (qsizetype i = qsizetype(number - 1) * limit; i < all.size() && items.size() < limit; ++i) items.append(all[i]);
  return {{QStringLiteral("items"), items},
          {QStringLiteral("page"), number},
          {QStringLiteral("limit"), limit},
          {QStringLiteral("total"), all.size()},
          {QStringLiteral("total_pages"), (all.size() + limit - 1) / limit}};
}

}  // namespace

// The registered handlers capture this, so the object has to be alive whenever the backend calls
// them.
FakeAgentRelationships::FakeAgentRelationships(FakeBackend* backend, QObject* parent)
    : QObject(parent), m_backend(backend) {
  serve();
}

// Optional: without a server, deletion works the same but pushes nothing and leaves the event
// counter alone. The member is a QPointer, so it turns null if the server is destroyed first.
void FakeAgentRelationships::setRealtime(FakeRealtimeServer* realtime) { m_realtime = realtime; }

// Keys without a value are present as null instead of being left out, and callers replace them
// with insert(). Deletion counts the revision up from the 1 set here.
QJsonObject FakeAgentRelationships::card(const QString& id, const QString& type, const QString& name) {
  return {{QStringLiteral("relationship_id"), id},
          {QStringLiteral("type"), type},
          {QStringLiteral("status"), QStringLiteral("active")},
          {QStringLiteral("invalid_reason"), QJsonValue::Null},
          {QStringLiteral("avatar_url"), QString()},
          {QStringLiteral("name"), name},
          {QStringLiteral("history_available"), true},
          {QStringLiteral("started_at"), QStringLiteral("2024-04-01T08:00:00Z")},
          {QStringLiteral("ended_at"), QJsonValue::Null},
          {QStringLiteral("precision"), QStringLiteral("exact")},
          {QStringLiteral("revision"), 1},
          {QStringLiteral("target_user_id"), QJsonValue::Null},
          {QStringLiteral("conversation_id"), QJsonValue::Null},
          {QStringLiteral("account"), QJsonValue::Null},
          {QStringLiteral("permission_relationship_id"), QJsonValue::Null},
          {QStringLiteral("is_overridden"), false}};
}

// Insertion order is listing order. Ids are not checked for duplicates: a second card with the
// same id would be listed too, while indexOf finds only the first.
void FakeAgentRelationships::addRelationship(const QString& agentId, const QJsonObject& card) {
  m_cards[agentId].append(card);
}

// The history route reverses this array, so messages have to be appended oldest first. Messages
// may be stored before their card exists, but the route answers 404 until it does.
void FakeAgentRelationships::addMessage(const QString& relationshipId, const QJsonObject& message) {
  m_messages[relationshipId].append(message);
}

// The sender type is derived from the id's prefix: "agent-demo" becomes an agent, "u-1002" a user.
// An agent whose id lacks the "agent-" prefix would be shown as a user.
QJsonObject FakeAgentRelationships::message(const QString& id, const QString& senderId, const QString& senderName,
                                            const QString& text, const QString& createdAt) {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("conversation_id"), QString()},
          {QStringLiteral("sender_id"), senderId},
          {QStringLiteral("sender_type"),
           senderId.startsWith(QStringLiteral("agent-")) ? QStringLiteral("agent") : QStringLiteral("user")},
          {QStringLiteral("sender_name"), senderName},
          {QStringLiteral("sender_avatar_url"), QString()},
          {QStringLiteral("content_type"), QStringLiteral("text")},
          {QStringLiteral("content"), text},
          {QStringLiteral("summary"), text},
          {QStringLiteral("created_at"), createdAt},
          {QStringLiteral("read_only"), true}};
}

// Returns -1 for an unknown relationship and also for an unknown agent, whose card list is simply
// empty. Hidden cards are still found, which is why the routes check m_hidden as well.
qsizetype FakeAgentRelationships::indexOf(const QString& agentId, const QString& relationshipId) const {
  const QJsonArray cards = m_cards.value(agentId);
  for (qsizetype i = 0; i < cards.size(); ++i) {
    if (cards[i].toObject().value(QStringLiteral("relationship_id")).toString() == relationshipId) return i;
  }
  return -1;
}

// Gives an empty object when nothing matches. After a deletion it still returns the card, now with
// status "invalid" and the raised revision.
QJsonObject FakeAgentRelationships::relationship(const QString& agentId, const QString& relationshipId) const {
  const qsizetype index = indexOf(agentId, relationshipId);
  return index < 0 ? QJsonObject() : m_cards.value(agentId).at(index).toObject();
}

void FakeAgentRelationships::serve() {
  const QString agents = QStringLiteral("/api/v1/agents");
  m_backend->handle("GET", agents + QStringLiteral("/{}/relationships"), [this](const RecordedRequest& request) {
    const QString agentId = pathSegment(request, 4);
    // Denial is checked before any lookup, so it also holds for an agent without cards. An agent
    // that is neither denied nor known gets an empty page, not an error.
    if (m_denied.contains(agentId)) {
      return ScriptedResponse::envelope(QJsonValue::Null, kDeniedCode, QStringLiteral("你无权查看该智能体的关系"));
    }
    // The type is compared exactly and is needed in practice: without it the text is empty and no
    // "friend" or "group" card matches.
    const QString type = request.query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
    // A query of blanks only becomes empty after trimming and then filters nothing.
    const QString query = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed().toLower();
    QJsonArray matching;
    for (const QJsonValue& value : m_cards.value(agentId)) {
      const QJsonObject card = value.toObject();
      const QString id = card.value(QStringLiteral("relationship_id")).toString();
      if (m_hidden.contains(id) || card.value(QStringLiteral("type")).toString() != type) continue;
      if (!query.isEmpty() && !card.value(QStringLiteral("name")).toString().toLower().contains(query) &&
          !card.value(QStringLiteral("account")).toString().toLower().contains(query)) {
        continue;
      }
      matching.append(card);
    }
    // Paging comes after filtering, so the total counts only the visible matches.
    return ScriptedResponse::envelope(pageOf(matching, positiveQuery(request, QStringLiteral("page"), 1),
                                             positiveQuery(request, QStringLiteral("limit"), 20)));
  });
  m_backend->handle(
      "GET", agents + QStringLiteral("/{}/relationships/{}/messages"), [this](const RecordedRequest& request) {
        const QString agentId = pathSegment(request, 4);
        const QString id = pathSegment(request, 6);
        if (m_denied.contains(agentId)) {
          return ScriptedResponse::envelope(QJsonValue::Null, kDeniedCode, QStringLiteral("你无权查看该智能体的关系"));
        }
        // A hidden relationship gets the same answer as an unknown one, so a client cannot open
        // the history of something it has deleted.
        if (indexOf(agentId, id) < 0 || m_hidden.contains(id)) {
          return ScriptedResponse::envelope(QJsonValue::Null, kGoneCode, QStringLiteral("该关系的历史记录已不可用"),
                                            404);
        }
        // Newest first: page 1 holds the latest messages.
        const QJsonArray oldestFirst = m_messages.value(id);
        // Reversed before paging, not within a page: of 45 messages with a limit of 20, page 1
        // holds the 45th down to the 26th and page 3 the 5th down to the 1st.
        QJsonArray newestFirst;
        for (qsizetype i = oldestFirst.size() - 1; i >= 0; --i) newestFirst.append(oldestFirst[i]);
        QJsonObject listing = pageOf(newestFirst, positiveQuery(request, QStringLiteral("page"), 1),
                                     positiveQuery(request, QStringLiteral("limit"), 20));
        // The client's snapshot time is echoed so that it stays the same from page to page; it
        // does not filter the messages.
        const QString snapshot = request.query.queryItemValue(QStringLiteral("snapshot_at"));
        listing.insert(QStringLiteral("snapshot_at"), snapshot.isEmpty() ? kSnapshot : snapshot);
        listing.insert(QStringLiteral("read_only"), true);
        return ScriptedResponse::envelope(listing);
      });
  m_backend->handle("DELETE", agents + QStringLiteral("/{}/relationships/{}"), [this](const RecordedRequest& request) {
    const QString agentId = pathSegment(request, 4);
    const QString id = pathSegment(request, 6);
    const qsizetype index = indexOf(agentId, id);
    // Deleting twice ends here the second time, so the revision rises once and one event is pushed
    // per relationship.
    if (index < 0 || m_hidden.contains(id)) {
      return ScriptedResponse::envelope(QJsonValue::Null, kGoneCode, QStringLiteral("关系不存在"), 404);
    }
    // This is a copy of the stored card; the changes below take effect only once it is written
    // back into the array.
    QJsonObject card = m_cards[agentId].at(index).toObject();
    const int revision = card.value(QStringLiteral("revision")).toInt() + 1;
    // Has to be read before the status is overwritten, because the event's reason depends on it.
    const bool wasActive = card.value(QStringLiteral("status")).toString() == QStringLiteral("active");
    card.insert(QStringLiteral("revision"), revision);
    card.insert(QStringLiteral("status"), QStringLiteral("invalid"));
    m_cards[agentId][index] = card;
    m_hidden.insert(id);
    if (m_realtime) {
      const QString type = card.value(QStringLiteral("type")).toString();
      // The reason follows from the earlier state: an active group gives "group_left", any other
      // active relationship "owner_removed", and one that had already ended "hidden".
      JsonObject data{
          {QStringLiteral("agent_connection_id"), agentId},
          {QStringLiteral("relationship_id"), id},
          {QStringLiteral("revision"), revision},
          {QStringLiteral("conversation_id"), JsonValue::fromQJsonValue(card.value(QStringLiteral("conversation_id")))},
          {QStringLiteral("occurred_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
          {QStringLiteral("relationship_type"), type},
          {QStringLiteral("status"), QStringLiteral("invalid")},
          {QStringLiteral("reason"), wasActive ? (type == QStringLiteral("group") ? QStringLiteral("group_left")
                                                                                  : QStringLiteral("owner_removed"))
                                               : QStringLiteral("hidden")},
          {QStringLiteral("recovery_path"), QString()},
          {QStringLiteral("target_user_id"), JsonValue::fromQJsonValue(card.value(QStringLiteral("target_user_id")))}};
      // The counter makes each event id distinct, starting with "evt-relationship-1", and is also
      // what eventsPushed() reports.
      m_realtime->push(FakeRealtimeServer::eventFrame(QStringLiteral("agent_relationship.updated"), data,
                                                      QStringLiteral("evt-relationship-%1").arg(++m_eventCounter)));
    }
    // Carries the same revision as the event, so a client can tell that both describe one change.
    // The status here is "deleted", whereas the stored card and the event say "invalid".
    return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("relationship_id"), id},
                                                  {QStringLiteral("status"), QStringLiteral("deleted")},
                                                  {QStringLiteral("hidden"), true},
                                                  {QStringLiteral("revision"), revision}});
  });
}

// The backend becomes the QObject parent and owns the returned object, so callers must not delete
// it.
FakeAgentRelationships* seedAgentRelationships(FakeBackend& backend) {
  auto* relationships = new FakeAgentRelationships(&backend, &backend);
  const QString agent = QStringLiteral("agent-demo");
  const QString agentName = QStringLiteral("演示智能体");

  // Added first, so this friend heads the list; it also gets the only history that is longer than
  // one default page.
  QJsonObject yian =
      FakeAgentRelationships::card(QStringLiteral("rel-f-u-1002"), QStringLiteral("friend"), QStringLiteral("周以安"));
  yian.insert(QStringLiteral("target_user_id"), QStringLiteral("u-1002"));
  yian.insert(QStringLiteral("conversation_id"), QStringLiteral("conv-agent-demo-u-1002"));
  yian.insert(QStringLiteral("account"), QStringLiteral("yian@tovan.test"));
  yian.insert(QStringLiteral("is_overridden"), true);
  relationships->addRelationship(agent, yian);
  // These 21 names, with the friend above and the ended one below, make 23 friends. At the default
  // limit of 20 the second page holds the last two of these names and the ended friend.
  const QStringList names = {QStringLiteral("顾清和"), QStringLiteral("沈星野"), QStringLiteral("陆见微"),
                             QStringLiteral("苏晚晴"), QStringLiteral("江予白"), QStringLiteral("温如故"),
                             QStringLiteral("叶知秋"), QStringLiteral("程一诺"), QStringLiteral("林深"),
                             QStringLiteral("许南风"), QStringLiteral("白露"),   QStringLiteral("秦朗"),
                             QStringLiteral("夏沫"),   QStringLiteral("韩冬"),   QStringLiteral("方圆"),
                             QStringLiteral("唐果"),   QStringLiteral("袁野"),   QStringLiteral("钟意"),
                             QStringLiteral("安然"),   QStringLiteral("罗素"),   QStringLiteral("邵阳")};
  for (qsizetype i = 0; i < names.size(); ++i) {
    // Padded to three digits, so the ids run from "u-2001" to "u-2021"; the accounts below are
    // padded to four, from "13900000001" to "13900000021".
    const QString userId = QStringLiteral("u-2%1").arg(i + 1, 3, 10, QLatin1Char('0'));
    QJsonObject visitor =
        FakeAgentRelationships::card(QString(QStringLiteral("rel-f-") + userId), QStringLiteral("friend"), names[i]);
    visitor.insert(QStringLiteral("target_user_id"), userId);
    visitor.insert(QStringLiteral("conversation_id"), QString(QStringLiteral("conv-agent-demo-") + userId));
    visitor.insert(QStringLiteral("account"), QStringLiteral("1390000%1").arg(i + 1, 4, 10, QLatin1Char('0')));
    // True for i = 3, 10 and 17, so three visitors spread over the first page have no available
    // history.
    if (i % 7 == 3) visitor.insert(QStringLiteral("history_available"), false);
    relationships->addRelationship(agent, visitor);
  }
  // Keeps history_available true from card(), so an ended friendship can still show its past
  // messages. Deleting it takes the "hidden" reason.
  QJsonObject ended =
      FakeAgentRelationships::card(QStringLiteral("rel-f-u-1005"), QStringLiteral("friend"), QStringLiteral("宋听雨"));
  ended.insert(QStringLiteral("status"), QStringLiteral("invalid"));
  ended.insert(QStringLiteral("invalid_reason"), QStringLiteral("access_removed"));
  ended.insert(QStringLiteral("target_user_id"), QStringLiteral("u-1005"));
  ended.insert(QStringLiteral("ended_at"), QStringLiteral("2024-04-28T10:00:00Z"));
  relationships->addRelationship(agent, ended);

  // Group cards leave target_user_id and account null, so a search finds them by name only.
  QJsonObject product = FakeAgentRelationships::card(QStringLiteral("rel-g-product"), QStringLiteral("group"),
                                                     QStringLiteral("产品讨论组"));
  product.insert(QStringLiteral("conversation_id"), QStringLiteral("conv-group-product"));
  relationships->addRelationship(agent, product);
  QJsonObject hiking = FakeAgentRelationships::card(QStringLiteral("rel-g-hiking"), QStringLiteral("group"),
                                                    QStringLiteral("周末徒步小分队"));
  hiking.insert(QStringLiteral("conversation_id"), QStringLiteral("conv-group-hiking"));
  hiking.insert(QStringLiteral("is_overridden"), true);
  relationships->addRelationship(agent, hiking);
  // The two ended groups keep their conversation ids and differ only in the reason, which covers
  // both ways a group relationship ends here.
  QJsonObject reading =
      FakeAgentRelationships::card(QStringLiteral("rel-g-reading"), QStringLiteral("group"), QStringLiteral("读书会"));
  reading.insert(QStringLiteral("status"), QStringLiteral("invalid"));
  reading.insert(QStringLiteral("invalid_reason"), QStringLiteral("group_disbanded"));
  reading.insert(QStringLiteral("conversation_id"), QStringLiteral("conv-group-reading"));
  relationships->addRelationship(agent, reading);
  QJsonObject lab =
      FakeAgentRelationships::card(QStringLiteral("rel-g-lab"), QStringLiteral("group"), QStringLiteral("实验室周会"));
  lab.insert(QStringLiteral("status"), QStringLiteral("invalid"));
  lab.insert(QStringLiteral("invalid_reason"), QStringLiteral("group_left"));
  lab.insert(QStringLiteral("conversation_id"), QStringLiteral("conv-group-lab"));
  relationships->addRelationship(agent, lab);

  // Histories: 45 messages with 周以安 (three pages), a short one in each group and with the ended friend.
  const QDateTime start = QDateTime(QDate(2024, 4, 30), QTime(9, 0), Qt::UTC);
  // Even i is the friend and odd i the agent, so the friend writes both the first and the last
  // message. They are 420 seconds apart: i = 0 is at 09:00 UTC and i = 44 at 14:08, before the
  // default snapshot time.
  for (int i = 0; i < 45; ++i) {
    const bool fromFriend = i % 2 == 0;
    const QString text = fromFriend ? QStringLiteral("第 %1 条：帮我看看明天的安排？").arg(i + 1)
                                    : QStringLiteral("第 %1 条：明天上午 10 点有评审会，下午空闲。").arg(i + 1);
    relationships->addMessage(QStringLiteral("rel-f-u-1002"),
                              FakeAgentRelationships::message(QStringLiteral("m-yian-%1").arg(i + 1),
                                                              fromFriend ? QStringLiteral("u-1002") : agent,
                                                              fromFriend ? QStringLiteral("周以安") : agentName, text,
                                                              start.addSecs(qint64(i) * 420).toString(Qt::ISODate)));
  }
  // Dated one day before the friendship's ended_at, so the history agrees with the card.
  relationships->addMessage(
      QStringLiteral("rel-f-u-1005"),
      FakeAgentRelationships::message(QStringLiteral("m-tingyu-1"), QStringLiteral("u-1005"), QStringLiteral("宋听雨"),
                                      QStringLiteral("谢谢你的帮忙！"), QStringLiteral("2024-04-27T12:30:00Z")));
  // Ended groups get a history as well. The seeded visitors get none, so their message route
  // answers an empty page.
  const QList<std::pair<QString, QString>> groups = {{QStringLiteral("rel-g-product"), QStringLiteral("产品讨论组")},
                                                     {QStringLiteral("rel-g-hiking"), QStringLiteral("周末徒步小分队")},
                                                     {QStringLiteral("rel-g-reading"), QStringLiteral("读书会")},
                                                     {QStringLiteral("rel-g-lab"), QStringLiteral("实验室周会")}};
  // The message ids are built from the relationship id, such as "rel-g-lab-1" and "rel-g-lab-2",
  // which keeps them distinct between groups. The question comes first because messages are stored
  // oldest first.
  for (const auto& [id, title] : groups) {
    relationships->addMessage(
        id, FakeAgentRelationships::message(id + QStringLiteral("-1"), QStringLiteral("u-1003"),
                                            QStringLiteral("陈一舟"), QStringLiteral("@演示智能体 总结一下今天的讨论"),
                                            QStringLiteral("2024-04-30T14:02:00Z")));
    relationships->addMessage(
        id, FakeAgentRelationships::message(id + QStringLiteral("-2"), agent, agentName,
                                            QStringLiteral("好的，「%1」今天主要讨论了三件事。").arg(title),
                                            QStringLiteral("2024-04-30T14:03:00Z")));
  }
  return relationships;
}

}  // namespace tovan::testing
