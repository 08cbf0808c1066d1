#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "features/chat/data/store/chat_repository.h"
#include "features/chat/domain/groups/group_member_rules.h"

namespace tovan {

// The members a group's "@" picker offers, its search and its selection. With a chat store it loads the group's
// members once by itself; the memory-only form works on the members it is given.
class GroupMentionPickerViewModel : public QObject {
  Q_OBJECT
 public:
  GroupMentionPickerViewModel(QString conversationId, QString currentUserId, QHash<QString, QString> friendRemarks,
                              QList<ChatConversationMember> members, ChatRepository* repository,
                              QObject* parent = nullptr);
  static GroupMentionPickerViewModel* memoryOnly(QString currentUserId, QHash<QString, QString> friendRemarks,
                                                 QList<ChatConversationMember> members, QObject* parent = nullptr);

  // The first call with a store and a conversation id loads; later calls do nothing.
  QCoro::Task<void> loadIfNeeded();
  // Loads the members (nothing while loading); a failure keeps the members and sets the error.
  QCoro::Task<void> retry();

  QList<GroupMentionPickerCandidate> candidates() const;
  // The selected targets that the current query lists, in selection order.
  QList<GroupMentionPickerCandidate> selectedCandidates() const;
  QList<MessageMentionTarget> selectedTargets() const { return m_selection; }
  bool isSelected(const MessageMentionTarget& target) const;

  const QString& query() const { return m_query; }
  bool multiSelect() const { return m_multiSelect; }
  bool isLoading() const { return m_loading; }
  bool hasError() const { return m_error; }
  std::optional<QString> errorText() const { return m_errorText; }
  const QList<ChatConversationMember>& members() const { return m_members; }

  void setQuery(const QString& text);
  void toggleMultiSelect();
  void toggleCandidate(const GroupMentionPickerCandidate& candidate);
  void removeSelected(const MessageMentionTarget& target);

 Q_SIGNALS:
  void changed();

 private:
  QPointer<ChatRepository> m_repository;
  bool m_hasRepository;
  QString m_conversationId;
  QString m_currentUserId;
  QHash<QString, QString> m_friendRemarks;
  QList<ChatConversationMember> m_members;
  QList<GroupMentionPickerCandidate> m_allCandidates;
  QString m_query;
  bool m_multiSelect = false;
  bool m_loading = false;
  bool m_error = false;
  std::optional<QString> m_errorText;
  bool m_loadRequested = false;
  QList<MessageMentionTarget> m_selection;
};

}  // namespace tovan
