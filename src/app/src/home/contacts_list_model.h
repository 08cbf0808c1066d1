#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>

#include "shared/utils/models/agent_config.h"
#include "shared/utils/models/friend.h"

namespace tovan {

class ConversationAvatarPainter;
class HomeScreenState;

// The contacts tab's rows over the home's contacts: the notification entry, then (unless there are no contacts)
// the heading "智能体" with the own agents followed by the friends' agents, and the heading "好友" with the
// friends. A home change that keeps the same rows repaints them; any other change resets the model.
class ContactsListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Kind { notificationEntry, heading, agent, friendContact };
  enum Role { KindRole = Qt::UserRole + 1, KeyRole, SelectedRole };

  struct Row {
    Kind kind = Kind::heading;
    // "notifications", "agent:" + id or "friend:" + user id; the heading's title otherwise.
    QString key;
    QString title;
    QString subtitle;
    std::optional<AgentConfig> agent;
    std::optional<Friend> friendContact;
    bool ownAgent = false;
  };

  explicit ContactsListModel(HomeScreenState* home, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const Row* rowAt(int row) const;
  int rowOfKey(const QString& key) const;
  bool hasContacts() const { return m_rows.size() > 1; }
  bool hasUnreadNotice() const { return m_hasUnread; }
  // The row of this key is drawn selected (the wide contacts pane shows it).
  void setSelectedKey(const QString& key);
  const QString& selectedKey() const { return m_selectedKey; }
  // Re-reads the home's contacts.
  void sync();

  // The second line of an agent row: an own agent with a remark shows its name, every other agent its subtitle.
  static QString agentSecondLine(const AgentConfig& agent, bool ownAgent);

 private:
  HomeScreenState* m_home;
  QList<Row> m_rows;
  bool m_hasUnread = false;
  QString m_selectedKey;
};

// Paints the contacts tab's rows; nothing is a widget.
class ContactTileDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kEntryHeight = 64;
  static constexpr int kHeadingHeight = 40;
  static constexpr int kContactHeight = 68;
  static constexpr int kAvatarSize = 44;

  explicit ContactTileDelegate(ContactsListModel* model, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  ConversationAvatarPainter* avatars() const { return m_avatars; }

 private:
  ContactsListModel* m_model;
  ConversationAvatarPainter* m_avatars;
};

}  // namespace tovan
