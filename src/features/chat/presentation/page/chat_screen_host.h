#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/auth/domain/user_profile.h"
#include "features/chat/domain/timeline/conversation_message_mapping.h"
#include "features/chat/model/forward_models.h"
#include "features/chat/model/message_attachment_ref.h"
#include "features/chat/presentation/page/chat_page_host.h"

namespace tovan {

class AttachmentImageResolver;
class AttachmentOpenController;
class ChatForwardCommands;
class Clock;
class ImageGallerySaveService;
class UploadsRepository;
struct MessageForwardResultEventData;

// What the chat screen reads from and asks of the shell that owns the conversation list and the session.
struct ChatScreenHostPorts {
  // ---- The conversation list ----
  std::function<QList<std::shared_ptr<Conversation>>()> conversations;
  std::function<QString()> selectedConversationId;
  // The row of a local id, null when it is not listed.
  std::function<std::shared_ptr<Conversation>(const QString& localId)> conversationById;
  // A local message stays in its row until the store's copy of its client message id replaces it.
  std::function<void(const QString& clientMessageId)> holdLocalMessage;
  std::function<bool(const QString& clientMessageId)> isHeldLocalMessage;
  // The row is projected again from the next snapshot.
  std::function<void(const QString& localId)> invalidateRow;
  std::function<void()> sortConversations;
  // Empties the conversation locally after an applied clear of its history.
  std::function<void(Conversation&)> removeConversationMessagesLocally;
  std::function<QString()> visibleFriendConversationId;
  std::function<void(const QString& remoteConversationId)> setVisibleFriendConversationId;
  // Runs the change and tells the views once.
  std::function<void(const std::function<void()>&)> refresh;

  // ---- The session ----
  std::function<bool()> isMounted;
  std::function<LiveChatRepository*()> chatRepository;
  std::function<std::shared_ptr<ChatTextDraftsViewModel>()> drafts;
  std::function<ChatDestructiveActionsViewModel*()> destructiveActions;
  std::function<std::shared_ptr<UploadsRepository>()> uploadsRepository;
  std::function<DisplayPreferencesController*()> displayPreferences;
  std::function<UserProfile()> user;
  // The error the chat screens show; set without a refresh (callers run it inside one).
  std::function<std::optional<QString>()> chatErrorText;
  std::function<void(std::optional<QString>)> setChatErrorText;
  // The rows come from the saved list and their messages are still being read.
  std::function<bool(const QString& conversationId)> messagesPending;
  // Completes once the store's first snapshot replaced the saved list (at once when none is shown).
  std::function<QCoro::Task<void>()> untilStoreSnapshot;
  std::shared_ptr<ChatTranslationRepository> translations;
  Clock* clock = nullptr;

  // ---- What the shell answers and opens ----
  std::function<std::optional<QString>(const Conversation&)> noticeForConversation;
  std::function<QCoro::Task<bool>(std::shared_ptr<Conversation>, int)> openRemoteConversation;
  std::function<MessageBubbleEnvironment()> messageBubbleEnvironment;
  std::function<QList<ChatSettingsMenuItem>(const Conversation&)> settingsMenuItems;
  std::function<QCoro::Task<std::optional<QString>>(QPointer<QWidget>, QString)> searchConversationMessages;
  std::function<void(QWidget*, std::shared_ptr<Conversation>, std::shared_ptr<ChatMessage>, QRectF)> openSenderProfile;
};

// The chat screens' host for the signed-in session: the mapping of the store's messages to what the chat page
// draws, the one text send path and its retries, the attachment actions (optimistic message first, upload after
// it; pictures, opening, downloading, previews), forwarding and the destructive actions. The shell hands it the
// list and the session through ports, and its list reads the rows' messages from the mapping; it lives as long as
// the shell's session.
class ChatScreenHost : public QObject, public ChatPageHost {
  Q_OBJECT
 public:
  explicit ChatScreenHost(ChatScreenHostPorts ports, QObject* parent = nullptr);
  ~ChatScreenHost() override;

  // After every change of the shell's rows and messages.
  void notifyChatStateChanged() { Q_EMIT m_notifier.chatStateChanged(); }

  // The rows' deferred message lists, keeping the mapped messages of the conversation on screen. The shell's list
  // reads them through ConversationMessageSource.
  ConversationMessageMapping& conversationMessages() { return m_messages; }
  // The list was built anew (another account or store): the conversation on screen is forgotten with its kept
  // messages.
  void resetConversationMessages() { m_messages.setVisibleConversation({}); }

  // ---- ChatPageHost ----
  ChatPageHostNotifier* chatPageNotifier() override { return &m_notifier; }
  QList<std::shared_ptr<Conversation>> chatConversations() const override { return m_ports.conversations(); }
  QString selectedConversationId() const override { return m_ports.selectedConversationId(); }
  LiveChatRepository* chatRepository() const override { return m_ports.chatRepository(); }
  std::optional<QString> chatErrorText() const override { return m_ports.chatErrorText(); }
  bool chatMessagesPending(const QString& conversationId) const override {
    return m_ports.messagesPending(conversationId);
  }
  std::optional<QString> chatNoticeForConversation(const Conversation& conversation) const override {
    return m_ports.noticeForConversation(conversation);
  }
  QCoro::Task<bool> openRemoteConversation(std::shared_ptr<Conversation> conversation, int initialUnreadCount) override;
  void setVisibleFriendConversation(const QString& remoteConversationId) override;
  void clearVisibleFriendConversation(const QString& remoteConversationId) override;
  MessageBubbleEnvironment messageBubbleEnvironment() const override { return m_ports.messageBubbleEnvironment(); }
  QList<ChatSettingsMenuItem> chatSettingsMenuItems(const Conversation& conversation) override {
    return m_ports.settingsMenuItems(conversation);
  }
  QCoro::Task<std::optional<QString>> searchConversationMessages(QPointer<QWidget> context,
                                                                 QString remoteConversationId) override;
  ChatTextDraftsViewModel* chatTextDraftsViewModel() const override { return m_ports.drafts().get(); }
  ChatDestructiveActionsViewModel* chatDestructiveActionsViewModel() const override {
    return m_ports.destructiveActions();
  }
  DisplayPreferencesController* displayPreferencesController() const override { return m_ports.displayPreferences(); }
  std::shared_ptr<ChatTranslationRepository> chatTranslationRepository() const override { return m_ports.translations; }
  // Over the process-wide key-value store.
  QCoro::Task<std::shared_ptr<ComposerSettingsStore>> openComposerSettingsStore() override;
  void openChatSenderProfile(QWidget* context, std::shared_ptr<Conversation> conversation,
                             std::shared_ptr<ChatMessage> message, QRectF anchor) override;

  // ---- Sending ----
  // The composer submitted: sends the trimmed text in the background.
  void sendMessage(const QString& localId, const QString& text, const QList<MessageMentionTarget>& mentions);
  // The chat screen's text send: as sendMessage, completing once the chat store took it or it failed.
  QCoro::Task<void> sendConversationText(QString localId, QString text, QList<MessageMentionTarget> mentions) override;
  void retryMessage(const QString& localId, std::shared_ptr<ChatMessage> message);

  // ---- Attachments (chat_screen_host_attachments.cpp) ----
  QCoro::Task<void> sendPickedAttachments(QString caption, QString localId, QList<LocalAttachmentFile> files,
                                          QList<MessageMentionTarget> mentions) override;
  QCoro::Task<void> sendPickedAttachment(QString caption, QString localId, LocalAttachmentFile file) override;
  std::shared_ptr<ImageUploadPreprocessor> resolveChatImagePreprocessor() override;
  QCoro::Task<std::optional<QString>> resolveAttachmentImagePath(ChatAttachment attachment) override;
  int attachmentImageRevision() const override { return m_attachmentImageRevision; }
  void previewImageAttachments(QWidget* context, QList<ChatAttachment> attachments, int startIndex) override;
  void openAttachment(QWidget* context, ChatAttachment attachment) override;
  void downloadAttachment(QWidget* context, ChatAttachment attachment) override;
  // The attachment's access address: its own, else the server's (kept on the attachment); none with a toast.
  QCoro::Task<std::optional<QString>> resolveAttachmentAccessUrl(ChatAttachment attachment);
  // Saves the image into the system gallery (on Linux the "Tovan" folder of the user's pictures); a refused
  // access opens the permission dialog over the context.
  QCoro::Task<void> saveImageAttachmentToGallery(QPointer<QWidget> context, ChatAttachment attachment);
  // Where attachments are kept: the documents folder (its "attachments" folder), the temporary folder and the
  // gallery folder. Empty parts take the application's own folders; tests give theirs before first use.
  struct AttachmentStorageFolders {
    QString documents;
    QString temporary;
    QString gallery;
  };
  void setAttachmentStorageFolders(AttachmentStorageFolders folders);
  AttachmentStorageFolders attachmentStorageFolders() const;
  // Made on first use and kept for the session's life.
  std::shared_ptr<AttachmentImageResolver> attachmentImageResolver();
  std::shared_ptr<AttachmentOpenController> attachmentOpenController();
  std::shared_ptr<ImageGallerySaveService> imageGallerySaveService();
  // Every attachment of the message has a local file and none was uploaded.
  static bool isRetryableLocalAttachment(const ChatMessage& message);
  QCoro::Task<void> retryLocalAttachment(std::shared_ptr<Conversation> conversation,
                                         std::shared_ptr<ChatMessage> message);
  // The local file this device uploaded as the attachment, none when unknown.
  std::optional<QString> localAttachmentPath(const QString& attachmentId) const;
  // Uploads of a send; tests give their own.
  using ChatAttachmentSendServiceFactory = std::function<std::shared_ptr<ChatAttachmentSendService>()>;
  void setChatAttachmentSendServiceFactory(ChatAttachmentSendServiceFactory factory) {
    m_attachmentSendServiceFactory = std::move(factory);
  }

  // ---- Destructive actions ----
  // Deletes through the destructive actions (state error "聊天连接当前不可用" without a store or a remote id); an
  // applied delete also clears the conversation's stored draft.
  QCoro::Task<ChatDestructiveActionOutcome> deleteConversation(std::shared_ptr<Conversation> conversation);
  // Clears the history through the destructive actions; an applied clear empties the conversation locally.
  QCoro::Task<ChatDestructiveActionOutcome> clearConversationMessages(std::shared_ptr<Conversation> conversation);
  QCoro::Task<ChatDestructiveActionOutcome> clearConversationHistory(
      std::shared_ptr<Conversation> conversation) override {
    return clearConversationMessages(std::move(conversation));
  }

  // ---- Forwarding ----
  // Answers the forward's client message id, none when nothing was sent.
  QCoro::Task<std::optional<QString>> forwardSelectedMessages(QList<std::shared_ptr<ChatMessage>> messages,
                                                              ForwardMode mode, QList<ForwardTarget> targets) override;
  void handleMessageForwardResult(const MessageForwardResultEventData& result);
  // Forwards the command's messages again to the failed targets.
  QCoro::Task<std::optional<QString>> retryFailedForwardTargets(QStringList failedIds, PendingForwardCommand command);
  void clearPendingForwardCommands();
  void removePendingForwardCommand(const QString& clientMessageId);
  bool hasPendingForward(const QString& clientMessageId) const;

 Q_SIGNALS:
  void toastRequested(const QString& message);
  // The server reported failed forward targets: the sheet shows them and may retry.
  void forwardResultReady(const tovan::ForwardResultViewData& data, const QStringList& failedIds,
                          const tovan::PendingForwardCommand& command);

 private:
  bool isMounted() const { return m_ports.isMounted(); }
  void refresh(const std::function<void()>& change = {}) { m_ports.refresh(change); }
  void addFailureNotice(const Conversation& row, const QString& title, const QString& body);
  QCoro::Task<void> sendRemoteConversationMessage(std::shared_ptr<Conversation> row,
                                                  QList<MessageMentionTarget> mentions, QString text);
  QCoro::Task<void> retryRemoteMessage(std::shared_ptr<Conversation> row, std::shared_ptr<ChatMessage> message);

  QCoro::Task<void> prepareAndSendAttachments(QString caption, std::shared_ptr<Conversation> conversation,
                                              QList<LocalAttachmentFile> files, QList<MessageMentionTarget> mentions,
                                              std::shared_ptr<ChatMessage> message);
  QCoro::Task<void> prepareAndSendAttachment(QString caption, std::shared_ptr<Conversation> conversation,
                                             LocalAttachmentFile file, std::shared_ptr<ChatMessage> message);
  QCoro::Task<void> sendPreparedAttachments(QList<MessageAttachmentRef> references, QString caption,
                                            std::shared_ptr<Conversation> conversation,
                                            QList<MessageMentionTarget> mentions, std::shared_ptr<ChatMessage> message);
  // A held attachment message whose files are uploaded but that the store never took: it is sent again.
  bool isResendableUploadedAttachment(const ChatMessage& message) const;
  QCoro::Task<void> resendUploadedAttachment(std::shared_ptr<Conversation> conversation,
                                             std::shared_ptr<ChatMessage> message);
  void markAttachmentMessageFailed(const std::shared_ptr<Conversation>& conversation,
                                   const std::shared_ptr<ChatMessage>& message, const QString& toast);
  std::shared_ptr<ChatMessage> appendOptimisticAttachmentMessage(const std::shared_ptr<Conversation>& conversation,
                                                                 const QString& text, const QString& meta,
                                                                 QList<ChatAttachment> attachments);
  std::shared_ptr<ChatAttachmentSendService> resolveChatAttachmentSendService();
  QCoro::Task<void> runOpenAttachment(QPointer<QWidget> context, ChatAttachment attachment, bool download);
  QCoro::Task<void> runPreviewImageAttachments(QPointer<QWidget> context, QList<ChatAttachment> attachments,
                                               int startIndex);

  ChatScreenHostPorts m_ports;
  ChatPageHostNotifier m_notifier;
  ConversationMessageMapping m_messages;
  ChatForwardCommands* m_forwards = nullptr;
  int m_noticeCount = 0;

  // Attachments this device uploaded: attachment id → local file.
  QHash<QString, QString> m_localAttachmentPaths;
  int m_attachmentImageRevision = 0;
  ChatAttachmentSendServiceFactory m_attachmentSendServiceFactory;
  AttachmentStorageFolders m_attachmentFolders;
  std::shared_ptr<AttachmentImageResolver> m_attachmentImageResolver;
  std::shared_ptr<AttachmentOpenController> m_attachmentOpenController;
  std::shared_ptr<ImageGallerySaveService> m_imageGallerySaveService;
  // What an uploaded attachment message needs to be sent again, by client message id, until the store has it.
  struct UploadedAttachmentSend {
    QList<MessageAttachmentRef> references;
    QString caption;
    QList<MessageMentionTarget> mentions;
  };
  QHash<QString, UploadedAttachmentSend> m_uploadedAttachmentSends;
};

}  // namespace tovan
