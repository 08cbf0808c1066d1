/*
 * Builds what the attachment view needs from a chat message: the kind, file facts, caption,
 * colours, icon and one image item for each image attachment. The first attachment decides the
 * kind and the icon, while the image list is drawn from the whole attachment list. Each image item
 * carries its own address, path and, when the environment has a resolver, a deferred call to it.
 */
#include "features/chat/presentation/timeline/message_attachment_inputs.h"

#include <QUrl>

#include "core/theme/appearance.h"

namespace tovan {
namespace {

// An address from a message is shown only as a web address: any other text (a path, another scheme) never
// reaches the picture as a file to open.
std::optional<QString> webAddressOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QUrl url(text->trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
    return std::nullopt;
  }
  return text->trimmed();
}

AttachmentImageItem attachmentImageItem(const ChatAttachment& attachment, const QString& messageId,
                                        const MessageBubbleEnvironment& environment) {
  AttachmentImageItem item;
  item.remoteAddress = webAddressOrNone(attachment.accessUrl);
  item.localPath = attachment.localPath;
  item.revision = environment.attachmentImageRevision;
  if (environment.resolveAttachmentImagePath) {
    const auto resolver = environment.resolveAttachmentImagePath;
    const ChatAttachment copy = attachment;
    // The lambda holds its own copies of the resolver and the attachment, so it can run after the
    // message and environment passed in are gone.
    item.resolve = [resolver, copy]() { return resolver(copy); };
    // Message "m1" with attachment "a7" and file "cat.png" gives "m1|a7|cat.png"; without an
    // attachment id the middle stays empty, "m1||cat.png".
    item.resolveKey = messageId + QLatin1Char('|') + attachment.attachmentId.value_or(QString()) + QLatin1Char('|') +
                      attachment.fileName;
  }
  return item;
}

}  // namespace

QString messageAttachmentViewKind(const ChatAttachment& first) {
  if (isImageAttachment(first)) return QStringLiteral("image");
  const QString type = first.attachmentType.value_or(QString()).trimmed();
  return type.isEmpty() ? first.kind : type;
}

AttachmentMessageInputs messageAttachmentInputs(const ChatMessage& message, bool mine, const QString& caption,
                                                int maxWidth, const MessageBubbleEnvironment& environment,
                                                const V4ThemeColors& colors) {
  AttachmentMessageInputs inputs;
  if (!message.attachment) return inputs;
  const ChatAttachment& first = *message.attachment;
  inputs.kind = messageAttachmentViewKind(first);
  inputs.fileName = first.fileName;
  inputs.sizeBytes = first.sizeBytes;
  inputs.image = attachmentImageItem(first, message.id, environment);
  // A blank caption leaves the field unset; any other is passed on untrimmed.
  if (!caption.trimmed().isEmpty()) inputs.caption = caption;
  const AppColorScheme& scheme = Appearance::instance().theme().colors;
  if (mine) {
    inputs.bubbleColor = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    inputs.captionTextColor = scheme.onPrimaryContainer.isValid() ? scheme.onPrimaryContainer : scheme.onPrimary;
    inputs.borderColor = colors.accentSoft;
  } else {
    inputs.bubbleColor = colors.panel;
    inputs.captionTextColor = colors.primaryText;
    inputs.borderColor = colors.hairline;
  }
  // The first attachment stands in when the list is empty; otherwise the list is used as it is,
  // without adding the first one to it.
  const QList<ChatAttachment> all = message.attachments.isEmpty() ? QList<ChatAttachment>{first} : message.attachments;
  for (const ChatAttachment& attachment : all) {
    if (isImageAttachment(attachment)) inputs.images << attachmentImageItem(attachment, message.id, environment);
  }
  const AttachmentFileIcon icon = attachmentFileIcon(inputs.kind);
  inputs.iconAsset = icon.asset;
  inputs.accentColor = icon.color;
  inputs.maxWidth = maxWidth;
  return inputs;
}

}  // namespace tovan
