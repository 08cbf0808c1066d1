#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tovan::testing {

class FakeBackend;

// The conversation side of the chat server over a FakeBackend: the cursor-paged listing (cursors "page-2",
// "page-3", …), the detail, the pin and an empty latest history page unless one is set. A test may still
// script any of these routes on the backend afterwards (scriptOnce answers come first).
class FakeChatConversations {
 public:
  explicit FakeChatConversations(FakeBackend* backend);

  // A list item's "last_message_summary", as the server sends it.
  static QJsonObject lastMessageSummary(const QString& preview, const QString& senderName);
  // A list item; "updated_at" defaults to 2026-01-01T00:00:00Z.
  static QJsonObject conversation(const QString& id, const QString& type = QStringLiteral("dm"),
                                  const QString& title = QString(), const QString& updatedAt = QString());

  void setConversations(QList<QJsonObject> conversations) { m_conversations = std::move(conversations); }
  QList<QJsonObject> conversations() const { return m_conversations; }
  // Lists a conversation first, unless one with its id is listed already.
  void addConversation(const QJsonObject& conversation);
  // Merges the fields into a listed conversation (nothing for an unknown id).
  void updateConversation(const QString& id, const QJsonObject& fields);
  std::optional<QJsonObject> conversationById(const QString& id) const { return find(id); }
  // Drops a conversation from the listing and the detail route.
  void removeConversation(const QString& id);
  // Items per listing page (default 50).
  void setPageSize(int pageSize) { m_pageSize = pageSize; }
  // The latest history page of a conversation: {"items": …, "older_cursor": …}.
  void setLatestMessages(const QString& conversationId, QList<QJsonObject> items,
                         std::optional<QString> olderCursor = std::nullopt);

  // Requests received per route.
  int listRequestCount() const;
  int detailRequestCount(const QString& conversationId) const;
  int pinRequestCount(const QString& conversationId) const;

 private:
  QJsonObject listPage(const std::optional<QString>& cursor) const;
  std::optional<QJsonObject> find(const QString& id) const;

  FakeBackend* m_backend;
  QList<QJsonObject> m_conversations;
  QHash<QString, QJsonObject> m_latestPages;
  int m_pageSize = 50;
};

}  // namespace tovan::testing
