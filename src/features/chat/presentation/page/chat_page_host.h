#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "features/attachments/domain/local_attachment_file.h"
#include "features/chat/domain/session/chat_destructive_actions_view_model.h"
#include "features/chat/model/forward_models.h"
#include "features/chat/model/message_mention_target.h"
#include "features/chat/presentation/page/chat_accessory_views.h"
#include "features/chat/presentation/timeline/message_bubble_facts.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

class ChatAttachmentSendService;
class ImageUploadPreprocessor;
class ChatTextDraftsViewModel;
class ChatTranslationRepository;
class ComposerSettingsStore;
class DisplayPreferencesController;
class LiveChatRepository;

// The host's change notifications the chat page listens to.
class ChatPageHostNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  // After every change of the host's conversation rows and messages.
  void chatStateChanged();
  // After agent contact, agent list or presence changes.
  void agentStateChanged();
};

// What the chat page reads from and asks of its host, the home. The page keeps no messages of its own: it reads
// the host's conversation rows at every redraw and asks the host for every server action but the foreground
// conversation and history paging, which it asks of the chat store directly.
class ChatPageHost {
 public:
  virtual ~ChatPageHost() = default;

  virtual ChatPageHostNotifier* chatPageNotifier() = 0;
  // The conversation rows in display order, each with its messages (oldest first).
  virtual QList<std::shared_ptr<Conversation>> chatConversations() const = 0;
  // The selected conversation's local id, "" when none.
  virtual QString selectedConversationId() const = 0;
  // The chat store, null while the host has none.
  virtual LiveChatRepository* chatRepository() const = 0;
  virtual std::optional<QString> chatErrorText() const = 0;
  // The conversation's messages are still being read (the rows come from the list saved at the last run, or its
  // stored messages are not read yet): an empty conversation is not shown as one without history.
  virtual bool chatMessagesPending(const QString& conversationId) const {
    Q_UNUSED(conversationId);
    return false;
  }
  // The connection banner's text for a conversation, none for no banner.
  virtual std::optional<QString> chatNoticeForConversation(const Conversation& conversation) const = 0;
  // Opens the conversation on the server (latest history, read); answers whether it worked. The host shows
  // failures itself.
  virtual QCoro::Task<bool> openRemoteConversation(std::shared_ptr<Conversation> conversation,
                                                   int initialUnreadCount) = 0;
  // The remote conversation shown on screen (its unread count then stays 0), and its end.
  virtual void setVisibleFriendConversation(const QString& remoteConversationId) = 0;
  virtual void clearVisibleFriendConversation(const QString& remoteConversationId) = 0;
  // Avatars and names the message rows read.
  virtual MessageBubbleEnvironment messageBubbleEnvironment() const = 0;
  // The settings menu's entries for the conversation (none: no menu).
  virtual QList<ChatSettingsMenuItem> chatSettingsMenuItems(const Conversation& conversation) = 0;
  // Runs the in-conversation search of the remote conversation on the route stack the context is shown in and
  // merges the chosen message into the conversation's messages; answers its message id (ChatMessage::id), none
  // when the user chose nothing.
  virtual QCoro::Task<std::optional<QString>> searchConversationMessages(QPointer<QWidget> context,
                                                                         QString remoteConversationId) = 0;

  // The signed-in account's drafts the composer follows (none: the composer keeps no drafts).
  virtual ChatTextDraftsViewModel* chatTextDraftsViewModel() const { return nullptr; }
  // Sends the composer's trimmed text to the conversation row (its local id) and reports a failure to the user
  // itself. By default the chat store sends it to the row's remote id.
  virtual QCoro::Task<void> sendConversationText(QString localId, QString text, QList<MessageMentionTarget> mentions);
  // Uploads the images a composer sends (none: images are not sent).
  virtual std::shared_ptr<ChatAttachmentSendService> chatAttachmentSendService() const { return nullptr; }

  // Attachments. The host sends picked files (an optimistic message at once, the upload after it), resolves
  // pictures, opens, downloads and previews attachments; the page never touches files itself.
  // Up to 9 images as one message, the caption as its text (none by default: nothing is sent).
  virtual QCoro::Task<void> sendPickedAttachments(QString caption, QString localId, QList<LocalAttachmentFile> files,
                                                  QList<MessageMentionTarget> mentions);
  // One picked file with its caption.
  virtual QCoro::Task<void> sendPickedAttachment(QString caption, QString localId, LocalAttachmentFile file);
  // The pre-processor picked chat images are compressed with (none: images are kept as picked).
  virtual std::shared_ptr<ImageUploadPreprocessor> resolveChatImagePreprocessor() { return nullptr; }
  // A displayable source of an attachment image: a local path the host cached or an http(s) address; none when
  // it has none.
  virtual QCoro::Task<std::optional<QString>> resolveAttachmentImagePath(ChatAttachment attachment);
  // The revision of the host's image resolutions; a change makes the views resolve again.
  virtual int attachmentImageRevision() const { return 0; }
  // The full-screen viewer over the message's images from startIndex, over the page (context).
  virtual void previewImageAttachments(QWidget* context, QList<ChatAttachment> attachments, int startIndex) {
    Q_UNUSED(context);
    Q_UNUSED(attachments);
    Q_UNUSED(startIndex);
  }
  virtual void openAttachment(QWidget* context, ChatAttachment attachment) {
    Q_UNUSED(context);
    Q_UNUSED(attachment);
  }
  virtual void downloadAttachment(QWidget* context, ChatAttachment attachment) {
    Q_UNUSED(context);
    Q_UNUSED(attachment);
  }

  // The destructive actions of the bound chat store, null while none is bound.
  virtual ChatDestructiveActionsViewModel* chatDestructiveActionsViewModel() const { return nullptr; }
  // Clears the conversation's history through the destructive actions; an applied clear also empties the
  // conversation locally. Errors reach the caller.
  virtual QCoro::Task<ChatDestructiveActionOutcome> clearConversationHistory(
      std::shared_ptr<Conversation> conversation);
  // Forwards the messages; answers the forward's client message id, none when nothing was sent (the host has
  // told the user why).
  virtual QCoro::Task<std::optional<QString>> forwardSelectedMessages(QList<std::shared_ptr<ChatMessage>> messages,
                                                                      ForwardMode mode, QList<ForwardTarget> targets);
  // The display preferences translations follow (none: the defaults).
  virtual DisplayPreferencesController* displayPreferencesController() const { return nullptr; }
  // The cache of automatic translations (none: nothing is cached).
  virtual std::shared_ptr<ChatTranslationRepository> chatTranslationRepository() const { return nullptr; }
  // Where each conversation's composer setting is kept (none: the page keeps it in memory only).
  virtual QCoro::Task<std::shared_ptr<ComposerSettingsStore>> openComposerSettingsStore() {
    co_return std::shared_ptr<ComposerSettingsStore>();
  }
  // A message's sender avatar was tapped on the page (context); anchor: the avatar's box in window coordinates.
  virtual void openChatSenderProfile(QWidget* context, std::shared_ptr<Conversation> conversation,
                                     std::shared_ptr<ChatMessage> message, QRectF anchor) {
    Q_UNUSED(context);
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    Q_UNUSED(anchor);
  }
};

}  // namespace tovan
