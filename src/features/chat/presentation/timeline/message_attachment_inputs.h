#pragma once

#include <QString>

#include "features/attachments/presentation/attachment_message_view.h"
#include "features/chat/presentation/timeline/message_bubble_facts.h"
#include "shared/utils/models/chat_message.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// The kind an attachment message is drawn as: "image" when the first attachment is an image, else its service
// kind, else its kind.
QString messageAttachmentViewKind(const ChatAttachment& first);

// The attachment view's inputs for a message with an attachment: the first attachment's file, the message's
// image attachments as the images (each resolved through the environment's resolver), the caption, the icon by
// kind and the bubble's colours.
AttachmentMessageInputs messageAttachmentInputs(const ChatMessage& message, bool mine, const QString& caption,
                                                int maxWidth, const MessageBubbleEnvironment& environment,
                                                const V4ThemeColors& colors);

}  // namespace tovan
