/*
 * Answers the conversation routes of a FakeBackend from a list held in memory. The constructor
 * registers the handlers, and they read the list at each request, so changes made through the
 * setters show in the next answer. Latest history pages are kept separately by conversation id,
 * and request counts come from the backend's own record. The handlers capture this object, so it
 * must live as long as the backend may call them.
 */
#include "fake_chat_conversations.h"

#include <QJsonArray>

#include "fake_backend.h"

namespace tovan::testing {

namespace {

// The leading slash makes part 0 empty, so in "/api/v1/conversations/c1/pin" the id "c1" is part
// 4.
QString segment(const RecordedRequest& request, int index) {
  return request.path.section(QLatin1Char('/'), index, index);
}

}  // namespace

FakeChatConversations::FakeChatConversations(FakeBackend* backend) : m_backend(backend) {
  m_backend->handle("GET", QStringLiteral("/api/v1/conversations"), [this](const RecordedRequest& request) {
    // A missing cursor and an empty one both mean the first page.
    const QString cursor = request.query.queryItemValue(QStringLiteral("cursor"));
    return ScriptedResponse::envelope(listPage(cursor.isEmpty() ? std::nullopt : std::optional<QString>(cursor)));
  });
  m_backend->handle("GET", QStringLiteral("/api/v1/conversations/{}"), [this](const RecordedRequest& request) {
    const std::optional<QJsonObject> found = find(segment(request, 4));
    return found ? ScriptedResponse::envelope(*found)
                 : ScriptedResponse::envelope(QJsonValue(), 404, QStringLiteral("not found"));
  });
  m_backend->handle("PUT", QStringLiteral("/api/v1/conversations/{}/pin"), [this](const RecordedRequest& request) {
    const QString id = segment(request, 4);
    // A body without a boolean "pinned" reads as false and so unpins the conversation.
    const bool pinned = request.json().toObject().value(QStringLiteral("pinned")).toBool();
    for (QJsonObject& item : m_conversations) {
      if (item.value(QStringLiteral("id")).toString() != id) continue;
      // Changes the listed item itself, so the listing and the detail show the pin from now on.
      // The item keeps its place in the list.
      item.insert(QStringLiteral("is_pinned"), pinned);
      return ScriptedResponse::envelope(item);
    }
    return ScriptedResponse::envelope(QJsonValue(), 404, QStringLiteral("not found"));
  });
  // Does not look at the conversation list: an unknown id gets an empty page and not a 404.
  m_backend->handle("GET", QStringLiteral("/api/v1/conversations/{}/messages"), [this](const RecordedRequest& request) {
    return ScriptedResponse::envelope(
        m_latestPages.value(segment(request, 4), QJsonObject{{QStringLiteral("items"), QJsonArray()}}));
  });
}

QJsonObject FakeChatConversations::lastMessageSummary(const QString& preview, const QString& senderName) {
  return QJsonObject{{QStringLiteral("preview"), preview}, {QStringLiteral("sender_name"), senderName}};
}

// An empty title falls back to the id. "is_pinned" is left out, and appears once the pin route or
// updateConversation sets it.
QJsonObject FakeChatConversations::conversation(const QString& id, const QString& type, const QString& title,
                                                const QString& updatedAt) {
  return QJsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("type"), type},
      {QStringLiteral("title"), title.isEmpty() ? id : title},
      {QStringLiteral("is_available"), true},
      {QStringLiteral("updated_at"), updatedAt.isEmpty() ? QStringLiteral("2026-01-01T00:00:00Z") : updatedAt},
  };
}

void FakeChatConversations::addConversation(const QJsonObject& conversation) {
  const QString id = conversation.value(QStringLiteral("id")).toString();
  // A conversation already listed keeps its old fields and position; updateConversation is the way
  // to change it.
  if (find(id)) return;
  m_conversations.prepend(conversation);
}

void FakeChatConversations::updateConversation(const QString& id, const QJsonObject& fields) {
  for (QJsonObject& item : m_conversations) {
    if (item.value(QStringLiteral("id")).toString() != id) continue;
    // Replaces whole top-level values: a new "last_message_summary" does not keep keys of the old
    // one.
    for (auto it = fields.begin(); it != fields.end(); ++it) item.insert(it.key(), it.value());
    return;
  }
}

// A history page set for this conversation stays, so the messages route goes on serving it.
void FakeChatConversations::removeConversation(const QString& id) {
  m_conversations.removeIf(
      [&id](const QJsonObject& item) { return item.value(QStringLiteral("id")).toString() == id; });
}

void FakeChatConversations::setLatestMessages(const QString& conversationId, QList<QJsonObject> items,
                                              std::optional<QString> olderCursor) {
  QJsonArray array;
  for (const QJsonObject& item : items) array.append(item);
  QJsonObject page{{QStringLiteral("items"), array}};
  if (olderCursor) page.insert(QStringLiteral("older_cursor"), *olderCursor);
  m_latestPages.insert(conversationId, page);
}

// Cursors name positions, not conversations, so adding or removing one between two requests shifts
// the later pages. With five conversations and a page size of 2, "page-2" starts at index 2 and
// points to "page-3", which holds the last one and has a null cursor. A cursor without the "page-"
// prefix gives the first page.
QJsonObject FakeChatConversations::listPage(const std::optional<QString>& cursor) const {
  int page = 1;
  if (cursor && cursor->startsWith(QStringLiteral("page-"))) page = cursor->mid(5).toInt();
  const int first = (page - 1) * m_pageSize;
  QJsonArray items;
  for (int i = first; i < m_conversations.size() && i < first + m_pageSize; ++i) items.append(m_conversations[i]);
  QJsonObject answer{{QStringLiteral("items"), items}};
  // Compared strictly, so a last page that is exactly full does not lead to an empty one: 2 + 2 <
  // 4 is false.
  const bool hasMore = first + m_pageSize < m_conversations.size();
  answer.insert(QStringLiteral("next_cursor"),
                hasMore ? QJsonValue(QStringLiteral("page-%1").arg(page + 1)) : QJsonValue(QJsonValue::Null));
  return answer;
}

// Returns a copy, so changing the result does not change the listing. The pin route therefore
// searches the list itself.
std::optional<QJsonObject> FakeChatConversations::find(const QString& id) const {
  for (const QJsonObject& item : m_conversations) {
    if (item.value(QStringLiteral("id")).toString() == id) return item;
  }
  return std::nullopt;
}

int FakeChatConversations::listRequestCount() const {
  return m_backend->requestsTo(QStringLiteral("/api/v1/conversations")).size();
}

int FakeChatConversations::detailRequestCount(const QString& conversationId) const {
  return m_backend->requestsTo(QStringLiteral("/api/v1/conversations/") + conversationId).size();
}

int FakeChatConversations::pinRequestCount(const QString& conversationId) const {
  return m_backend->requestsTo(QStringLiteral("/api/v1/conversations/") + conversationId + QStringLiteral("/pin"))
      .size();
}

}  // namespace tovan::testing
