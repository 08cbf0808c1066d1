#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <memory>

#include "features/attachments/data/attachment_picker_service.h"
#include "features/attachments/domain/local_attachment_file.h"
#include "shared/utils/models/chat_message.h"

namespace tovan {

class ChatBottomSheet;
class ChatComposer;
class ChatPageContext;
class ChatTimelineView;

// The chat page's attachments: the composer's "发送附件" sheet with its image and file rows, the pickers, the
// confirm sheet of a picked file, the full-screen preview of the pending images, and taps on attachments in
// messages (images preview, "打开" and "下载"), all handed to the host.
class ChatAttachmentController : public QObject {
  Q_OBJECT
 public:
  ChatAttachmentController(ChatPageContext& page, ChatTimelineView* timeline, QObject* parent = nullptr);
  ~ChatAttachmentController() override;

  // The composer whose attachment button and pending images this follows.
  void bindComposer(ChatComposer* composer);
  // The open-file dialog of both pickers (tests give their own).
  void setOpenFileDialog(OpenFileDialog dialog) { m_dialog = std::move(dialog); }

  void openAttachmentSheet();
  QCoro::Task<void> pickFileAttachment();
  QCoro::Task<void> pickImageAttachment();
  void previewPendingImage(int index);
  // A tap on an attachment of a message (AttachmentMessageHit::Kind as int).
  void activateAttachment(const std::shared_ptr<ChatMessage>& message, int hitKind, int imageIndex);

  ChatBottomSheet* attachmentSheet() const;
  ChatBottomSheet* confirmSheet() const;

 private:
  void closeAttachmentSheet();
  void showConfirmSheet(const LocalAttachmentFile& file);
  OpenFileDialog dialog() const;

  ChatPageContext& m_page;
  QPointer<ChatComposer> m_composer;
  QPointer<ChatBottomSheet> m_sheet;
  QPointer<ChatBottomSheet> m_confirm;
  OpenFileDialog m_dialog;
};

}  // namespace tovan
