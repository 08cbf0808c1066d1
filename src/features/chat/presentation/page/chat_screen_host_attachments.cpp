// The chat screen's attachment actions: sending picked images and files (an optimistic message first, the upload
// after it), retrying uploads that never reached the server, resolving pictures, opening, downloading and
// previewing attachments.
#include <qcoro/qcoronetworkreply.h>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "core/storage/app_local_paths.h"
#include "features/attachments/data/attachment_image_resolver.h"
#include "features/attachments/data/attachment_open_controller.h"
#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/data/image_gallery_save_service.h"
#include "features/attachments/domain/attachment_file_size.h"
#include "features/attachments/domain/attachment_validator.h"
#include "features/attachments/domain/image_compression_service.h"
#include "features/attachments/presentation/attachment_document_opener.h"
#include "features/attachments/presentation/attachment_permission_dialog.h"
#include "features/attachments/presentation/image_preview_page.h"
#include "features/chat/data/store/chat_attachment_send_service.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/domain/messages/chat_message_identity.h"
#include "features/chat/presentation/page/chat_screen_host.h"
#include "features/chat/presentation/timeline/message_bubble_facts.h"
#include "features/uploads/data/uploads_repository.h"
#include "features/uploads/data/uploads_repository_gateway.h"
#include "shared/widgets/app_toast.h"

namespace tovan {
namespace {

const QString kAttachmentSendFailed = QStringLiteral("附件发送失败，请稍后重试");
const QString kAttachmentOpenFailed = QStringLiteral("文件打开失败，请稍后重试");
const QString kAttachmentDownloadFailed = QStringLiteral("文件下载失败，请稍后重试");

// Folds a missing value and a blank one into the same empty string, so callers need a single
// isEmpty() test. An unset optional, "" and "  " all give "", while " a1 " gives "a1".
QString trimmedValue(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

bool isWebAddress(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// A group the user left or that was disbanded: nothing is sent there.
bool attachmentTargetIsLeftGroup(const Conversation& row) {
  // Other conversation kinds are not stopped here, whatever their unavailable reason says. A group
  // with a reason other than the two below also stays open to sending.
  if (row.kind != ConversationKind::group) return false;
  const QString reason = trimmedValue(row.unavailableReason);
  return reason == QLatin1String("GROUP_MEMBER_REQUIRED") || reason == QLatin1String("GROUP_DISBANDED");
}

// Everything that is not "image" after trimming and lowercasing counts as a file, including an
// empty or unknown kind, so a retried attachment gets a usable kind in each case.
ChatAttachmentKind localAttachmentKindFromWire(const QString& text) {
  return text.trimmed().toLower() == QLatin1String("image") ? ChatAttachmentKind::image : ChatAttachmentKind::file;
}

// Describes a picked file before its upload: it carries a local path and no attachment id.
// isRetryableLocalAttachment looks for exactly this combination, so setting an id here would make
// a failed upload look as if it had reached the server.
ChatAttachment attachmentFromFile(const LocalAttachmentFile& file, const QString& caption) {
  ChatAttachment attachment;
  attachment.fileName = file.fileName;
  attachment.kind = chatAttachmentKindWireValue(file.kind);
  attachment.sizeBytes = file.sizeBytes;
  attachment.localPath = file.path;
  attachment.mimeType = file.mimeType;
  attachment.attachmentType = attachment.kind;
  attachment.caption = caption;
  return attachment;
}

// Describes an uploaded file from the server's reference. The attachment id set here takes the
// message out of isRetryableLocalAttachment, so a later failure is handled by sending the kept
// references again instead of uploading twice. A blank local path leaves the field unset.
ChatAttachment attachmentFromReference(const MessageAttachmentRef& reference, const QString& localPath,
                                       const QString& caption) {
  ChatAttachment attachment;
  attachment.fileName = reference.name;
  attachment.kind = reference.kind;
  attachment.sizeBytes = reference.sizeBytes;
  attachment.attachmentId = reference.attachmentId;
  attachment.mimeType = reference.mimeType;
  attachment.attachmentType = reference.kind;
  if (!localPath.trimmed().isEmpty()) attachment.localPath = localPath;
  attachment.caption = caption;
  return attachment;
}

// Turns a stored exception into the text of the toast by rethrowing it and picking the handler by
// type. An AttachmentSendException shows its own message. An ApiException does so only when
// apiKeepsMessage is set and its message is not empty; the batch path passes true and the single
// file path false. Anything else gives the general send failure. The pointer must not be null, so
// callers test it first.
QString attachmentSendFailureText(const std::exception_ptr& error, bool apiKeepsMessage) {
  try {
    std::rethrow_exception(error);
  } catch (const AttachmentSendException& e) {
    return e.message();
  } catch (const ApiException& e) {
    return apiKeepsMessage && !e.message().isEmpty() ? e.message() : kAttachmentSendFailed;
  } catch (...) {
    return kAttachmentSendFailed;
  }
}

}  // namespace

// ---- Services ----

std::shared_ptr<ImageUploadPreprocessor> ChatScreenHost::resolveChatImagePreprocessor() {
  // Each call builds a new service. The temporary folder is passed as a function, so the path is
  // looked up when the service asks for it and not fixed here.
  return std::make_shared<ImageCompressionService>(
      std::make_shared<PlatformImageCompressorAdapter>(std::make_shared<PlatformImageProcessor>()),
      [] { return QDir::tempPath(); });
}

std::shared_ptr<ChatAttachmentSendService> ChatScreenHost::resolveChatAttachmentSendService() {
  // A factory that was set replaces the whole default chain, so the session's uploads repository
  // is not even asked for. Without one, each send gets its own service over the repository the
  // session has at that moment.
  if (m_attachmentSendServiceFactory) return m_attachmentSendServiceFactory();
  return std::make_shared<ChatAttachmentSendService>(
      std::make_shared<UploadsRepositoryGateway>(m_ports.uploadsRepository()), resolveChatImagePreprocessor());
}

std::optional<QString> ChatScreenHost::localAttachmentPath(const QString& attachmentId) const {
  // Finds only files recorded by a finished upload of this host, since the table lives in memory.
  // Entries are inserted under trimmed, non-empty ids, so the trimmed lookup matches them and a
  // blank id finds nothing.
  const QString path = m_localAttachmentPaths.value(attachmentId.trimmed()).trimmed();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

// ---- Sending ----

std::shared_ptr<ChatMessage> ChatScreenHost::appendOptimisticAttachmentMessage(
    const std::shared_ptr<Conversation>& conversation, const QString& text, const QString& meta,
    QList<ChatAttachment> attachments) {
  // Puts the message into the conversation before any upload starts, so the user sees it at once
  // in the sending state. Later steps change this same object, which is why it is returned and
  // passed through the whole send.
  ChatMessage::Init init;
  // One id serves as both the message id and the client message id. sendPreparedAttachments later
  // sends under it, which lets the store's copy be matched to this row.
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  init.state = ChatMessageDeliveryState::sending;
  init.clientMessageId = id;
  init.meta = meta;
  init.attachments = std::move(attachments);
  const UserProfile user = m_ports.user();
  init.senderAvatarUrl = user.avatarUrl;
  auto message = std::make_shared<ChatMessage>(id, user.displayName.isEmpty() ? user.name : user.displayName, text,
                                               MessageKind::mine, std::move(init));
  // The change captures locals by reference, so it has to run before refresh returns. Doing all of
  // it in one refresh means the views never see the new message with the old preview or the old
  // order.
  refresh([&] {
    // Held until the store's copy of the same client id replaces it: snapshots before that keep it.
    m_ports.holdLocalMessage(id);
    conversation->messages().append(message);
    conversation->subtitle = text;
    conversation->lastMessagePreview = text;
    conversation->isMentionedMe = false;
    // The conversation takes the message's time before the list is sorted below; sorting first
    // would place it by its previous time.
    conversation->updatedAt = message->time;
    m_ports.sortConversations();
  });
  return message;
}

void ChatScreenHost::markAttachmentMessageFailed(const std::shared_ptr<Conversation>& conversation,
                                                 const std::shared_ptr<ChatMessage>& message, const QString& toast) {
  // Checks the session itself, so callers that have only confirmed that the host still exists may
  // call it directly. An empty toast text marks the message failed without telling the user.
  if (!isMounted()) return;
  refresh([&] {
    message->setState(ChatMessageDeliveryState::retryableFailure);
    // The state changed on an object the list has already projected, so the row is invalidated to
    // be built again with the failed state.
    m_ports.invalidateRow(conversation->id);
  });
  if (!toast.isEmpty()) Q_EMIT toastRequested(toast);
}

QCoro::Task<void> ChatScreenHost::sendPickedAttachments(QString caption, QString localId,
                                                        QList<LocalAttachmentFile> files,
                                                        QList<MessageMentionTarget> mentions) {
  // Only the first kMaxBatchFiles files are taken. The cut comes before the optimistic message is
  // built, so its picture count and attachments match what is uploaded.
  files = files.mid(0, ChatAttachmentSendService::kMaxBatchFiles);
  if (files.isEmpty()) co_return;
  const std::shared_ptr<Conversation> conversation = m_ports.conversationById(localId);
  if (!conversation || attachmentTargetIsLeftGroup(*conversation)) co_return;
  const QString trimmed = caption.trimmed();
  // Without a caption the row and the list preview need some text, so a placeholder is shown. The
  // upload and the send still get the trimmed caption, which stays empty, and the placeholder is
  // not sent as one.
  const QString text = trimmed.isEmpty() ? QStringLiteral("[图片]") : trimmed;
  QList<ChatAttachment> attachments;
  for (const LocalAttachmentFile& file : files) attachments << attachmentFromFile(file, trimmed);
  const std::shared_ptr<ChatMessage> message = appendOptimisticAttachmentMessage(
      conversation, text, QString::number(files.size()) + QStringLiteral(" 张图片"), attachments);
  co_await prepareAndSendAttachments(trimmed, conversation, files, mentions, message);
}

QCoro::Task<void> ChatScreenHost::sendPickedAttachment(QString caption, QString localId, LocalAttachmentFile file) {
  const std::shared_ptr<Conversation> conversation = m_ports.conversationById(localId);
  if (!conversation || attachmentTargetIsLeftGroup(*conversation)) co_return;
  const QString trimmed = caption.trimmed();
  const bool image = file.kind == ChatAttachmentKind::image;
  // An image shows its caption or the placeholder, while a file shows its name even when a caption
  // was typed. That caption is not lost: it stays on the attachment and goes along with the send.
  const QString text = image ? (trimmed.isEmpty() ? QStringLiteral("[图片]") : trimmed)
                             : QString(QStringLiteral("[文件] ") + file.fileName);
  const QString kind = chatAttachmentKindWireValue(file.kind);
  const std::shared_ptr<ChatMessage> message = appendOptimisticAttachmentMessage(
      conversation, text,
      attachmentKindMetaLabel(kind) + QStringLiteral(" · ") + formatAttachmentFileSize(file.sizeBytes),
      {attachmentFromFile(file, trimmed)});
  co_await prepareAndSendAttachment(trimmed, conversation, file, message);
}

QCoro::Task<void> ChatScreenHost::prepareAndSendAttachments(QString caption, std::shared_ptr<Conversation> conversation,
                                                            QList<LocalAttachmentFile> files,
                                                            QList<MessageMentionTarget> mentions,
                                                            std::shared_ptr<ChatMessage> message) {
  // The host can be destroyed while the coroutine is suspended. After each co_await the guard is
  // tested first, because even isMounted() reads a member; the session is checked second.
  const AwaitGuard guard(this);
  const std::shared_ptr<ChatAttachmentSendService> service = resolveChatAttachmentSendService();
  ChatAttachmentBatchPrepareResult result;
  // The exception is stored so that the guard runs before anything is done about it. Calling
  // markAttachmentMessageFailed inside the handler would touch the host before it is known to be
  // alive.
  std::exception_ptr failure;
  try {
    result = co_await service->prepareMany(files);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || !isMounted()) co_return;
  if (failure) {
    markAttachmentMessageFailed(conversation, message, attachmentSendFailureText(failure, true));
    co_return;
  }
  // A batch fails as a whole only when no file got through, and the first file's reason stands for
  // all of them. The general text covers a result with neither successes nor failures.
  if (result.successes.isEmpty()) {
    markAttachmentMessageFailed(conversation, message,
                                result.failures.isEmpty() ? kAttachmentSendFailed : result.failures.first().message);
    co_return;
  }
  // A partial failure does not stop the send. With 3 pictures picked and 1 refused, the toast
  // counts 1 failure and the message goes on with the other 2.
  if (!result.failures.isEmpty()) {
    Q_EMIT toastRequested(QString::number(result.failures.size()) + QStringLiteral(" 张图片上传失败：") +
                          result.failures.first().message);
  }
  QList<ChatAttachment> uploaded;
  for (const ChatAttachmentPreparedSuccess& success : result.successes) {
    uploaded << attachmentFromReference(success.attachment, success.localPath, caption);
  }
  // The local paths are recorded in the same refresh that gives the message its attachment ids. A
  // view that redraws afterwards resolves pictures by id, and finds the local file through
  // localAttachmentPath.
  refresh([&] {
    for (const ChatAttachmentPreparedSuccess& success : result.successes) {
      const QString id = success.attachment.attachmentId.trimmed();
      const QString path = success.localPath.trimmed();
      if (!id.isEmpty() && !path.isEmpty()) m_localAttachmentPaths.insert(id, path);
    }
    message->setAttachments(uploaded);
    // The line is written again because the number may have dropped since the message was
    // appended: 3 picked and 2 uploaded gives a count of 2, while a single survivor gets its kind
    // and size, as a message with one attachment does.
    message->meta = uploaded.size() == 1
                        ? QString(attachmentKindMetaLabel(uploaded.first().kind) + QStringLiteral(" · ") +
                                  formatAttachmentFileSize(uploaded.first().sizeBytes))
                        : QString(QString::number(uploaded.size()) + QStringLiteral(" 张图片"));
    m_ports.invalidateRow(conversation->id);
  });
  co_await sendPreparedAttachments(result.attachments(), caption, conversation, mentions, message);
}

QCoro::Task<void> ChatScreenHost::prepareAndSendAttachment(QString caption, std::shared_ptr<Conversation> conversation,
                                                           LocalAttachmentFile file,
                                                           std::shared_ptr<ChatMessage> message) {
  const AwaitGuard guard(this);
  const std::shared_ptr<ChatAttachmentSendService> service = resolveChatAttachmentSendService();
  MessageAttachmentRef reference;
  std::exception_ptr failure;
  try {
    reference = co_await service->prepare(file);
  } catch (...) {
    failure = std::current_exception();
  }
  // The order matters: the guard shows that the host still exists, and only then may its session
  // be asked. A send that ends after sign-out leaves the message untouched.
  if (!guard || !isMounted()) co_return;
  if (failure) {
    markAttachmentMessageFailed(conversation, message, attachmentSendFailureText(failure, false));
    co_return;
  }
  refresh([&] {
    const QString id = reference.attachmentId.trimmed();
    const QString path = file.path.trimmed();
    if (!id.isEmpty() && !path.isEmpty()) m_localAttachmentPaths.insert(id, path);
    // The reference replaces the picked file's description, so name, size and kind are now the
    // ones the upload returned. The picked path is kept beside the new id.
    const ChatAttachment attachment = attachmentFromReference(reference, file.path, caption);
    message->setAttachments({attachment});
    message->meta =
        attachmentKindMetaLabel(reference.kind) + QStringLiteral(" · ") + formatAttachmentFileSize(reference.sizeBytes);
    m_ports.invalidateRow(conversation->id);
  });
  const QList<MessageAttachmentRef> references{reference};
  const QList<MessageMentionTarget> noMentions;
  co_await sendPreparedAttachments(references, caption, conversation, noMentions, message);
}

QCoro::Task<void> ChatScreenHost::sendPreparedAttachments(QList<MessageAttachmentRef> references, QString caption,
                                                          std::shared_ptr<Conversation> conversation,
                                                          QList<MessageMentionTarget> mentions,
                                                          std::shared_ptr<ChatMessage> message) {
  const AwaitGuard guard(this);
  // Both the first send and a resend come through here, under the client id the message already
  // has. The files must be uploaded by now, since only their references are sent.
  const QString clientId = trimmedValue(message->clientMessageId);
  // Kept for a resend while the store has no copy: the files need not be uploaded again.
  if (!clientId.isEmpty()) m_uploadedAttachmentSends.insert(clientId, {references, caption, mentions});
  // A weak pointer, because the store may be destroyed while the send is suspended; it is tested
  // again before its snapshot is read.
  QPointer<LiveChatRepository> store = m_ports.chatRepository();
  if (!store) {
    markAttachmentMessageFailed(conversation, message, kAttachmentSendFailed);
    co_return;
  }
  const QString remoteId = trimmedValue(conversation->remoteConversationId);
  if (remoteId.isEmpty()) {
    // "当前会话尚未同步完成。" is the reason; the user reads the send failure.
    markAttachmentMessageFailed(conversation, message, kAttachmentSendFailed);
    co_return;
  }
  bool failed = false;
  try {
    // Under the optimistic message's client id: the store's copy replaces it in the row, never beside it.
    QCoro::Task<void> sending = store->sendAttachmentsAs(clientId, references, caption, remoteId, mentions);
    co_await std::move(sending);
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  // The store's snapshot decides before the exception does. If the send threw but the store
  // already holds a message with this client id, the local one is not marked failed, because the
  // store's copy carries the state from then on. The kept references are dropped, which also ends
  // isResendableUploadedAttachment for this message.
  if (store && findChatMessageByClientMessageId(store->currentSnapshot(), clientId, remoteId)) {
    // The store has its copy (failures included, which it retries itself).
    m_uploadedAttachmentSends.remove(clientId);
    co_return;
  }
  if (failed) markAttachmentMessageFailed(conversation, message, kAttachmentSendFailed);
}

bool ChatScreenHost::isResendableUploadedAttachment(const ChatMessage& message) const {
  const QString clientId = trimmedValue(message.clientMessageId);
  // All three conditions are needed: without a client id there is nothing to look up, a message no
  // longer held has been replaced by the store's copy, and without a kept entry there are no
  // references to send.
  return !clientId.isEmpty() && m_ports.isHeldLocalMessage(clientId) && m_uploadedAttachmentSends.contains(clientId);
}

QCoro::Task<void> ChatScreenHost::resendUploadedAttachment(std::shared_ptr<Conversation> conversation,
                                                           std::shared_ptr<ChatMessage> message) {
  // Call only after isResendableUploadedAttachment said yes: for an unknown id value() gives an
  // empty record, and a send without attachments would follow. The record is a copy, so the insert
  // and remove in sendPreparedAttachments do not change what is being sent.
  const UploadedAttachmentSend send = m_uploadedAttachmentSends.value(trimmedValue(message->clientMessageId));
  co_await sendPreparedAttachments(send.references, send.caption, conversation, send.mentions, message);
}

// ---- Retrying ----

bool ChatScreenHost::isRetryableLocalAttachment(const ChatMessage& message) {
  // A message may carry its attachments as a list or as one single attachment; the single one
  // counts only when the list is empty, so nothing is counted twice.
  QList<ChatAttachment> attachments = message.attachments;
  if (attachments.isEmpty() && message.attachment) attachments << *message.attachment;
  if (attachments.isEmpty()) return false;
  for (const ChatAttachment& attachment : attachments) {
    // One attachment with a server id, or without a local path, rules out the whole message. With
    // two pictures of which one has an id, a new upload would send that one a second time.
    if (trimmedValue(attachment.localPath).isEmpty() || !trimmedValue(attachment.attachmentId).isEmpty()) return false;
  }
  return true;
}

QCoro::Task<void> ChatScreenHost::retryLocalAttachment(std::shared_ptr<Conversation> conversation,
                                                       std::shared_ptr<ChatMessage> message) {
  // Rebuilds the picked files from the message and runs the normal upload again on the same
  // message object, so the row and its client id stay the same and no second message appears.
  // isRetryableLocalAttachment should hold first, since a blank local path is passed on as it is.
  QList<ChatAttachment> attachments = message->attachments;
  if (attachments.isEmpty() && message->attachment) attachments << *message->attachment;
  if (attachments.isEmpty()) co_return;
  QList<LocalAttachmentFile> files;
  for (const ChatAttachment& attachment : attachments) {
    LocalAttachmentFile file;
    file.path = trimmedValue(attachment.localPath);
    file.fileName = attachment.fileName;
    file.mimeType =
        trimmedValue(attachment.mimeType).isEmpty() ? QStringLiteral("application/octet-stream") : *attachment.mimeType;
    file.sizeBytes = attachment.sizeBytes;
    // The attachment type is preferred and the kind is used only when the type is blank.
    const QString wire = trimmedValue(attachment.attachmentType);
    file.kind = localAttachmentKindFromWire(wire.isEmpty() ? attachment.kind : wire);
    files << file;
  }
  // The first attachment speaks for all, because sendPickedAttachments gives every file of a batch
  // the same caption.
  const QString caption = attachments.first().caption.value_or(QString());
  if (files.size() == 1) {
    co_await prepareAndSendAttachment(caption, conversation, files.first(), message);
  } else {
    const QList<MessageMentionTarget> noMentions;
    co_await prepareAndSendAttachments(caption, conversation, files, noMentions, message);
  }
}

// ---- Pictures, opening, downloading ----

void ChatScreenHost::setAttachmentStorageFolders(AttachmentStorageFolders folders) {
  // The three services take their folders when they are built, so they are dropped here and built
  // again on next use. Whoever still holds one of the old services keeps working in the old
  // folders.
  m_attachmentFolders = std::move(folders);
  m_attachmentImageResolver.reset();
  m_attachmentOpenController.reset();
  m_imageGallerySaveService.reset();
}

ChatScreenHost::AttachmentStorageFolders ChatScreenHost::attachmentStorageFolders() const {
  // Defaults are filled into a copy, so the member keeps its empty parts and each call works them
  // out anew. A folder set for one part leaves the other two at their defaults.
  AttachmentStorageFolders folders = m_attachmentFolders;
  if (folders.documents.isEmpty()) folders.documents = AppLocalPaths::dataDirectory();
  if (folders.temporary.isEmpty()) folders.temporary = AppLocalPaths::ensureTemporaryDirectory();
  if (folders.gallery.isEmpty()) folders.gallery = SystemImageGalleryWriter::defaultGalleryFolder();
  return folders;
}

std::shared_ptr<AttachmentImageResolver> ChatScreenHost::attachmentImageResolver() {
  if (!m_attachmentImageResolver) {
    // The resolver is shared and may outlive the host, so its callback holds a weak pointer and
    // answers null once the host is gone. It asks for the repository on each call instead of
    // keeping the one of the moment the resolver was built.
    const QPointer<ChatScreenHost> self(this);
    m_attachmentImageResolver = std::make_shared<AttachmentImageResolver>(
        [self]() -> std::shared_ptr<UploadsRepository> { return self ? self->m_ports.uploadsRepository() : nullptr; },
        std::make_shared<AttachmentImageCacheStore>(attachmentStorageFolders().documents,
                                                    std::make_shared<HttpAttachmentDownloader>()));
  }
  return m_attachmentImageResolver;
}

std::shared_ptr<AttachmentOpenController> ChatScreenHost::attachmentOpenController() {
  if (!m_attachmentOpenController) {
    m_attachmentOpenController = std::make_shared<AttachmentOpenController>(std::make_shared<AttachmentLocalFileStore>(
        attachmentStorageFolders().documents, std::make_shared<HttpAttachmentDownloader>()));
  }
  return m_attachmentOpenController;
}

std::shared_ptr<ImageGallerySaveService> ChatScreenHost::imageGallerySaveService() {
  if (!m_imageGallerySaveService) {
    // Read once, so the temporary and gallery folders stay fixed for this service until
    // setAttachmentStorageFolders drops it.
    const AttachmentStorageFolders folders = attachmentStorageFolders();
    m_imageGallerySaveService =
        std::make_shared<ImageGallerySaveService>(folders.temporary, std::make_shared<HttpAttachmentDownloader>(),
                                                  std::make_shared<SystemImageGalleryWriter>(folders.gallery));
  }
  return m_imageGallerySaveService;
}

QCoro::Task<std::optional<QString>> ChatScreenHost::resolveAttachmentImagePath(ChatAttachment attachment) {
  // Only paths this device produced are handed out: files it uploaded, files it picked for a message not yet
  // uploaded, its own cache; everything else is an http(s) address the picture cache fetches.
  const QString id = trimmedValue(attachment.attachmentId);
  // Without an id the server cannot be asked, so only what the attachment carries is left. The
  // picked file comes first, if it still exists; one that was deleted in the meantime falls
  // through to the access address, which must be a web address.
  if (id.isEmpty()) {
    const QString local = trimmedValue(attachment.localPath);
    if (!local.isEmpty() && QFileInfo(local).isFile()) co_return local;
    const QString own = trimmedValue(attachment.accessUrl);
    if (isWebAddress(own)) co_return own;
    co_return std::nullopt;
  }
  const AwaitGuard guard(this);
  // The local shared pointer keeps the resolver alive while it is awaited, even if the host drops
  // its own in between.
  const std::shared_ptr<AttachmentImageResolver> resolver = attachmentImageResolver();
  // Once there is an id, the attachment's own localPath is not consulted: the only local file
  // offered is the one recorded for this id after an upload.
  const QString local = localAttachmentPath(id).value_or(QString());
  const QString mimeType = trimmedValue(attachment.mimeType);
  const std::optional<QString> resolved = co_await resolver->resolve(id, attachment.fileName, local, mimeType);
  if (!guard) co_return std::nullopt;
  co_return resolved;
}

QCoro::Task<std::optional<QString>> ChatScreenHost::resolveAttachmentAccessUrl(ChatAttachment attachment) {
  const QString own = trimmedValue(attachment.accessUrl);
  // An address already on the attachment is returned as it is, with no request to the server and
  // no check of its form. Callers that need a web address test it themselves, as the preview does.
  if (!own.isEmpty()) co_return own;
  const QString id = trimmedValue(attachment.attachmentId);
  if (id.isEmpty()) {
    if (isMounted()) Q_EMIT toastRequested(QStringLiteral("附件缺少访问标识"));
    co_return std::nullopt;
  }
  const AwaitGuard guard(this);
  const std::shared_ptr<UploadsRepository> uploads = m_ports.uploadsRepository();
  std::optional<QString> url;
  try {
    const AttachmentAccess access = co_await uploads->getAttachmentAccess(id);
    if (!access.accessUrl.trimmed().isEmpty()) url = access.accessUrl.trimmed();
  } catch (...) {
    // A failed request and an empty answer both end as no address, so the one toast below covers
    // them. It waits until the guard has been checked.
    url.reset();
  }
  if (!guard) co_return std::nullopt;
  if (!url && isMounted()) Q_EMIT toastRequested(QStringLiteral("附件打开失败，请稍后重试"));
  co_return url;
}

void ChatScreenHost::openAttachment(QWidget* context, ChatAttachment attachment) {
  // The work outlives this call, so the attachment is moved into the coroutine and the widget
  // becomes a QPointer, which turns null if the widget is closed meanwhile.
  runDetached(runOpenAttachment(context, std::move(attachment), false), QStringLiteral("open attachment"));
}

void ChatScreenHost::downloadAttachment(QWidget* context, ChatAttachment attachment) {
  runDetached(runOpenAttachment(context, std::move(attachment), true), QStringLiteral("download attachment"));
}

QCoro::Task<void> ChatScreenHost::runOpenAttachment(QPointer<QWidget> context, ChatAttachment attachment,
                                                    bool download) {
  const AwaitGuard guard(this);
  const std::optional<QString> url = co_await resolveAttachmentAccessUrl(attachment);
  // No toast here: resolveAttachmentAccessUrl has already told the user when it found no address.
  if (!guard || !url) co_return;
  const std::shared_ptr<AttachmentOpenController> controller = attachmentOpenController();
  const QString mimeType = trimmedValue(attachment.mimeType).isEmpty() ? QStringLiteral("application/octet-stream")
                                                                       : trimmedValue(attachment.mimeType);
  const QString id = trimmedValue(attachment.attachmentId);
  AttachmentOpenResult result;
  QString failure;
  try {
    // Opening and downloading fetch the file the same way. The download flag only picks the
    // failure text and ends the run after the saved path is shown.
    result = co_await controller->open(*url, id, attachment.fileName, mimeType);
  } catch (const AttachmentDownloadException& e) {
    // Only the message about a too large file is specific enough to show. Other download errors,
    // and a too large one with an empty message, fall back to the text for the action the user
    // chose.
    failure = e.tooLarge() ? e.message() : QString();
    if (failure.isEmpty()) failure = download ? kAttachmentDownloadFailed : kAttachmentOpenFailed;
  } catch (...) {
    failure = download ? kAttachmentDownloadFailed : kAttachmentOpenFailed;
  }
  if (!guard || !isMounted()) co_return;
  if (!failure.isEmpty()) {
    Q_EMIT toastRequested(failure);
    co_return;
  }
  const QString path = QDir::toNativeSeparators(result.file.path);
  if (download) {
    Q_EMIT toastRequested(QStringLiteral("已下载到 ") + path);
    co_return;
  }
  if (result.action == AttachmentOpenAction::preview) {
    AttachmentDocument document{result.file.path, attachment.fileName, mimeType, result.kind};
    // The attachment's name is the one the user knows; the stored file's name steps in only when
    // that is blank.
    if (document.fileName.trimmed().isEmpty()) document.fileName = result.file.fileName;
    // When the opener refuses the document, the run falls through to the toast below, so the user
    // still learns where the file was saved.
    if (AttachmentDocumentOpener::open(context, document)) co_return;
  }
  Q_EMIT toastRequested(QStringLiteral("已保存到 ") + path);
}

QCoro::Task<void> ChatScreenHost::saveImageAttachmentToGallery(QPointer<QWidget> context, ChatAttachment attachment) {
  const AwaitGuard guard(this);
  const std::optional<QString> url = co_await resolveAttachmentAccessUrl(attachment);
  if (!guard || !url) co_return;
  const std::shared_ptr<ImageGallerySaveService> service = imageGallerySaveService();
  // The refusal is copied out of the handler because the dialog is awaited, and C++ does not allow
  // co_await inside a catch block.
  std::optional<AttachmentPermissionException> refused;
  bool failed = false;
  try {
    co_await service->saveRemoteImage(*url, attachment.fileName);
  } catch (const AttachmentPermissionException& e) {
    refused = e;
  } catch (...) {
    failed = true;
  }
  if (!guard || !isMounted()) co_return;
  if (refused) {
    // The dialog needs a living widget. If it was closed during the download, the same explanation
    // is given as a toast.
    if (context) {
      const AttachmentPermissionException error = *refused;
      co_await showAttachmentPermissionDialog(context, error);
    } else {
      Q_EMIT toastRequested(attachmentPermissionCopy(refused->scenario(), refused->status()).body);
    }
    co_return;
  }
  Q_EMIT toastRequested(failed ? QStringLiteral("图片保存失败，请稍后重试") : QStringLiteral("已保存到系统相册"));
}

void ChatScreenHost::previewImageAttachments(QWidget* context, QList<ChatAttachment> attachments, int startIndex) {
  runDetached(runPreviewImageAttachments(context, std::move(attachments), startIndex),
              QStringLiteral("preview image attachments"));
}

QCoro::Task<void> ChatScreenHost::runPreviewImageAttachments(QPointer<QWidget> context,
                                                             QList<ChatAttachment> attachments, int startIndex) {
  const AwaitGuard guard(this);
  QList<ImagePreviewSource> sources;
  // Filled only together with sources, so an index into one is valid for the other. Attachments
  // that resolve to nothing are left out of both.
  QList<ChatAttachment> shown;  // side by side with sources
  for (const ChatAttachment& attachment : attachments) {
    const std::optional<QString> resolved = co_await resolveAttachmentImagePath(attachment);
    if (!guard) co_return;
    const QString value = trimmedValue(resolved);
    if (!value.isEmpty()) {
      sources << (isWebAddress(value) ? ImagePreviewSource::network(value) : ImagePreviewSource::localFile(value));
      shown << attachment;
      continue;
    }
    // Second attempt for a picture with no local, cached or own address: the server's access
    // address is used directly. If that fails too, the attachment is skipped and the others are
    // still shown.
    const std::optional<QString> url = co_await resolveAttachmentAccessUrl(attachment);
    if (!guard) co_return;
    // Only web addresses: any other text from the server is refused, never opened as a path.
    if (url && isWebAddress(*url)) {
      sources << ImagePreviewSource::network(url->trimmed());
      shown << attachment;
    }
  }
  // The empty check also protects the clamp below, whose upper bound would be -1 and so less than
  // its lower one.
  if (sources.isEmpty() || !isMounted() || !context) co_return;
  // Keeps the start within the pictures that are really shown: with 2 sources, a start of 5
  // becomes 1 and a start of -1 becomes 0.
  const int start = std::clamp(startIndex, 0, int(sources.size()) - 1);
  QPointer<ChatScreenHost> self(this);
  QList<ImagePreviewSource> values = sources;
  ImagePreviewPage* page = ImagePreviewPage::open(
      context, sources, start,
      [self, context, values, shown, start](const QString& value) {
        if (!self) return;
        // The page reports the picture by its value, which is mapped back to its attachment. The
        // start picture is the fallback when nothing matches; if two sources share a value, the
        // later one is taken.
        int index = start;
        for (int i = 0; i < values.size(); ++i) {
          if (values[i].value == value) index = i;
        }
        if (index < shown.size()) {
          runDetached(self->saveImageAttachmentToGallery(context, shown[index]),
                      QStringLiteral("save image attachment"));
        }
      },
      true);
  // A refresh without a change makes the views read their state again once the preview is closed.
  // With the host as the connection's context, it is cut if the host goes first.
  if (page) connect(page, &ImagePreviewPage::closed, this, [this] { refresh(); });
}

}  // namespace tovan
