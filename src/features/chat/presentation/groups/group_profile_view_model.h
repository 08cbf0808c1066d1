#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "features/chat/data/store/chat_repository.h"
#include "features/chat/model/dm_conversation_summary.h"

namespace tovan {

// One group conversation as its profile page shows it: the last known summary, replaced (never edited) by every
// answer of the chat store, and the group operations through the store.
class GroupProfileViewModel : public QObject {
  Q_OBJECT
 public:
  GroupProfileViewModel(ChatRepository* repository, QString conversationId, QString currentUserId,
                        DmConversationSummary summary, QObject* parent = nullptr);

  const QString& conversationId() const { return m_conversationId; }
  const QString& currentUserId() const { return m_currentUserId; }
  const DmConversationSummary& summary() const { return m_summary; }
  QList<ChatConversationMember> members() const { return m_summary.members(); }
  bool isDisbanded() const;
  bool canEditGroup() const;
  bool canDisbandGroup() const { return canEditGroup(); }

  // The store's detail replaces the summary; failures reach the caller.
  QCoro::Task<void> refresh();
  // Only the owner of a live group with a store, only a non-blank title; answers false when nothing was saved.
  // Failures reach the caller.
  QCoro::Task<bool> renameGroup(QString title);
  // Removes a member (the user himself: leaves). Answers false when nothing was done (a disbanded group, a
  // blank id). The removal's failure reaches the caller; a failing detail refresh afterwards does not, for the
  // removal has gone through either way.
  QCoro::Task<bool> removeMember(QString memberId);
  // Only the owner of a live group; answers false when nothing was done. Failures reach the caller.
  QCoro::Task<bool> disbandGroup();
  // Agent members with this id take the status ("pending" or "accepted"), then a refresh (failure ignored).
  QCoro::Task<void> reconcileAgentRelationshipStatus(QString agentId, QString status);

 Q_SIGNALS:
  void changed();

 private:
  DmConversationSummary summaryAfterMemberRemoval(const QString& memberId, const DmConversationSummary& summary) const;
  void setSummary(const DmConversationSummary& summary);

  QPointer<ChatRepository> m_repository;
  QString m_conversationId;
  QString m_currentUserId;
  DmConversationSummary m_summary;
};

}  // namespace tovan
