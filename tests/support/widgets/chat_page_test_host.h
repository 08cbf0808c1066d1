#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "features/chat/domain/timeline/chat_conversation_behavior.h"
#include "features/chat/model/friend_dm_snapshot.h"
#include "features/chat/presentation/page/chat_page_host.h"

namespace tovan {
class LiveChatRepository;
}

namespace tovan::testing {

// A home for the chat page in tests: holds the conversation rows (projected from a chat store's snapshots when
// one is bound), answers the page's questions and records its calls.
class ChatPageTestHost final : public ChatPageHost {
 public:
  static inline const QString kUserId = QStringLiteral("me");

  ChatPageTestHost();
  ~ChatPageTestHost() override;

  // Makes the store the host's chat store and projects each of its snapshots into the rows (the current one at
  // once); null unbinds.
  void bindStore(LiveChatRepository* store);
  // Replaces the rows' messages from a snapshot: a row per conversation ("dm-", "group-" or "agent-" + remote
  // id), existing rows updated in place, new message objects every time (as the home does), then notifies.
  void project(const FriendDmSnapshot& snapshot);

  ChatPageHostNotifier* chatPageNotifier() override { return &notifier; }
  QList<std::shared_ptr<Conversation>> chatConversations() const override { return conversations; }
  QString selectedConversationId() const override { return selected; }
  LiveChatRepository* chatRepository() const override;
  std::optional<QString> chatErrorText() const override { return errorText; }
  std::optional<QString> chatNoticeForConversation(const Conversation& conversation) const override;
  QCoro::Task<bool> openRemoteConversation(std::shared_ptr<Conversation> conversation, int initialUnreadCount) override;
  void setVisibleFriendConversation(const QString& remoteConversationId) override;
  void clearVisibleFriendConversation(const QString& remoteConversationId) override;
  MessageBubbleEnvironment messageBubbleEnvironment() const override { return {}; }
  QList<ChatSettingsMenuItem> chatSettingsMenuItems(const Conversation& conversation) override;
  QCoro::Task<std::optional<QString>> searchConversationMessages(QPointer<QWidget> context,
                                                                 QString remoteConversationId) override;
  // Records "local id/text", then sends through the bound store when the row has a remote id.
  QCoro::Task<void> sendConversationText(QString localId, QString text, QList<MessageMentionTarget> mentions) override;

  // Attachments: recorded as "send <local id>|<caption>|<file names>" and "preview <count> from <index>".
  QCoro::Task<void> sendPickedAttachments(QString caption, QString localId, QList<LocalAttachmentFile> files,
                                          QList<MessageMentionTarget> mentions) override {
    Q_UNUSED(mentions);
    QStringList names;
    for (const LocalAttachmentFile& file : files) names << file.fileName;
    attachmentCalls << QStringLiteral("send ") + localId + QLatin1Char('|') + caption + QLatin1Char('|') +
                           names.join(QLatin1Char(','));
    co_return;
  }
  QCoro::Task<void> sendPickedAttachment(QString caption, QString localId, LocalAttachmentFile file) override {
    attachmentCalls << QStringLiteral("send ") + localId + QLatin1Char('|') + caption + QLatin1Char('|') +
                           file.fileName;
    co_return;
  }
  void previewImageAttachments(QWidget* context, QList<ChatAttachment> attachments, int startIndex) override {
    Q_UNUSED(context);
    attachmentCalls << QStringLiteral("preview %1 from %2").arg(attachments.size()).arg(startIndex);
  }
  void openAttachment(QWidget* context, ChatAttachment attachment) override {
    Q_UNUSED(context);
    attachmentCalls << QStringLiteral("open ") + attachment.fileName;
  }
  QStringList attachmentCalls;

  // Maps the store's messages into rows (null: a plain mapping of sender, text, state and ids).
  std::function<std::shared_ptr<ChatMessage>(const DmMessage&, const DmConversationSummary&)> mapMessages;

  ChatPageHostNotifier notifier;
  QList<std::shared_ptr<Conversation>> conversations;
  QString selected;
  std::optional<QString> errorText;
  // The banner text for every conversation; without it, the banner of the bound store's connection state.
  std::optional<QString> notice;
  ChatConnectionPhase connection = ChatConnectionPhase::connected;
  // Whether server opens succeed (they open the conversation on the bound store); each open is recorded as
  // "remote id/unread count".
  bool openSucceeds = true;
  QStringList opens;
  // The visible conversation and its history: "+id" when set, "-id" when cleared.
  QStringList visibleCalls;
  std::optional<QString> visibleConversation;
  // The answer of the next search.
  std::optional<QString> searchAnswer;
  QStringList searches;
  QStringList sentTexts;

 private:
  QPointer<LiveChatRepository> m_store;
  QMetaObject::Connection m_snapshots;
  QMetaObject::Connection m_states;
};

// A conversation row with messages at the given local times (text "m<i>", ids "s<i>"), oldest first.
std::shared_ptr<Conversation> conversationWithMessages(const QString& id, int count, const QDateTime& first,
                                                       qint64 spacingSeconds = 60,
                                                       ConversationKind kind = ConversationKind::friend_);

}  // namespace tovan::testing
