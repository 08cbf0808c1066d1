/*
 * Takes attachments from the composer's button to the host. The button opens a sheet whose two
 * rows each start a picker coroutine. A picked file passes through a confirm sheet to the host's
 * send, while picked images are prepared and handed to the composer as pending ones. Controller
 * and page may both go away during a wait, so the coroutines test a guard on the controller before
 * touching members, and the page's open state before using the page. Sheets and composer are held
 * by QPointer and read as null once deleted.
 */
#include "features/chat/presentation/page/chat_attachment_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/attachments/data/chat_attachment_commands.h"
#include "features/attachments/domain/attachment_permission.h"
#include "features/attachments/presentation/attachment_confirm_sheet.h"
#include "features/attachments/presentation/attachment_message_view.h"
#include "features/attachments/presentation/attachment_permission_dialog.h"
#include "features/attachments/presentation/image_file_dialog.h"
#include "features/attachments/presentation/image_preview_page.h"
#include "features/chat/presentation/composer/chat_composer.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "features/chat/presentation/page/chat_page_context.h"
#include "features/chat/presentation/page/chat_page_host.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "features/chat/presentation/timeline/message_bubble_facts.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// One row of the attachment sheet: an icon in the secondary text role and the label.
class AttachmentSheetRow final : public QPushButton {
 public:
  // The colours are fixed in the style sheet at construction. The attachment sheet builds its rows
  // anew on every opening, which is when a changed theme reaches them.
  AttachmentSheetRow(const QString& label, QString iconAsset, QWidget* parent)
      : QPushButton(label, parent), m_icon(std::move(iconAsset)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(52);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    setFont(kitFont(16));
    setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding-left: 40px; color: %1; background: transparent;"
                       " border: none; border-radius: 12px; }"
                       " QPushButton:hover, QPushButton:focus { background: %2; }")
            .arg(styleSheetColor(colors.primaryText), styleSheetColor(colors.alternatePanel)));
  }

 protected:
  // The base class paints background and label first; in the reverse order the hover fill would
  // cover the icon. The icon spans x 8 to 32, clear of the label's 40 px padding.
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(8, (height() - 24) / 2.0, 24, 24), IconGlyph{m_icon},
                   V4ThemeColors::of(this).secondaryText);
  }

 private:
  QString m_icon;
};

}  // namespace

// The page is kept as a reference and must outlive this controller. The timeline may be null, in
// which case no taps arrive from it.
ChatAttachmentController::ChatAttachmentController(ChatPageContext& page, ChatTimelineView* timeline, QObject* parent)
    : QObject(parent), m_page(page) {
  if (timeline) {
    connect(timeline, &ChatTimelineView::attachmentActivated, this,
            [this](std::shared_ptr<ChatMessage> message, int hitKind, int imageIndex) {
              activateAttachment(message, hitKind, imageIndex);
            });
  }
}

// The sheets are built on the page's window, and their callbacks capture this controller, so they
// are closed before it goes away.
ChatAttachmentController::~ChatAttachmentController() {
  if (m_sheet) m_sheet->close();
  if (m_confirm) m_confirm->close();
}

ChatBottomSheet* ChatAttachmentController::attachmentSheet() const { return m_sheet; }
ChatBottomSheet* ChatAttachmentController::confirmSheet() const { return m_confirm; }

// Binding the same composer again changes nothing; a second connection would open the sheet twice
// per click. Null only unbinds. Disconnecting with this as receiver leaves the old composer's
// other listeners alone.
void ChatAttachmentController::bindComposer(ChatComposer* composer) {
  if (m_composer == composer) return;
  if (m_composer) disconnect(m_composer, nullptr, this, nullptr);
  m_composer = composer;
  if (!composer) return;
  connect(composer, &ChatComposer::attachmentRequested, this, &ChatAttachmentController::openAttachmentSheet);
  connect(composer, &ChatComposer::pendingImagePreviewRequested, this, &ChatAttachmentController::previewPendingImage);
}

// A dialog that was set wins; otherwise each call creates a new one for the page widget.
OpenFileDialog ChatAttachmentController::dialog() const {
  return m_dialog ? m_dialog : createOpenFileDialog(m_page.pageWidget());
}

void ChatAttachmentController::openAttachmentSheet() {
  if (!m_page.isPageOpen()) return;
  if (QWidget* focused = m_page.pageWidget()->focusWidget()) focused->clearFocus();
  // m_sheet can track a single sheet, so an earlier one is closed before the pointer is
  // overwritten; otherwise it would stay open out of the controller's reach.
  if (m_sheet) m_sheet->close();
  QWidget* window = m_page.pageWidget()->window();
  auto* content = new QWidget(window);
  content->setObjectName(QStringLiteral("chat-attachment-sheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 4, 18, 20);
  column->setSpacing(0);
  auto* title = new QLabel(QStringLiteral("发送附件"), content);
  title->setFont(kitFont(18));
  title->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                           .arg(styleSheetColor(V4ThemeColors::of(window).primaryText)));
  column->addWidget(title);
  column->addSpacing(12);
  auto* images = new AttachmentSheetRow(QStringLiteral("发送图片"),
                                        QStringLiteral("assets/images/attachments/image.svg"), content);
  images->setObjectName(QStringLiteral("chat-attachment-sheet-images"));
  auto* files =
      new AttachmentSheetRow(QStringLiteral("发送文件"), QStringLiteral("assets/images/attachments/file.svg"), content);
  files->setObjectName(QStringLiteral("chat-attachment-sheet-files"));
  column->addWidget(images);
  column->addWidget(files);
  // The slot cannot await, so the picker runs detached. The sheet stays open behind the picker
  // until the coroutine closes it.
  connect(images, &QPushButton::clicked, this,
          [this] { runDetached(pickImageAttachment(), QStringLiteral("chat image attachment pick")); });
  connect(files, &QPushButton::clicked, this,
          [this] { runDetached(pickFileAttachment(), QStringLiteral("chat file attachment pick")); });
  m_sheet = new ChatBottomSheet(window, content, 0.32, true);
  m_sheet->open(m_page.pageWidget());
  images->setFocus();
}

void ChatAttachmentController::closeAttachmentSheet() {
  if (m_sheet) m_sheet->close();
  // Cleared at once instead of waiting for the QPointer to notice a deletion, so attachmentSheet()
  // stops reporting a sheet that is closing.
  m_sheet = nullptr;
}

// The outcome is stored in file or failure and handled after the try block, so the sheet closes
// the same way in both cases. Other exception types pass on to whoever awaits the task.
QCoro::Task<void> ChatAttachmentController::pickFileAttachment() {
  // Has to be created before the first wait, while this controller surely exists.
  const AwaitGuard guard(this);
  const ChatFileAttachmentCommand command = ChatFileAttachmentCommand::standard(dialog());
  std::optional<LocalAttachmentFile> file;
  std::optional<QString> failure;
  try {
    file = co_await command.pick();
  } catch (const ChatFileAttachmentCommandException&) {
    failure = QStringLiteral("文件选择器暂不可用，请检查桌面环境后重试");
  }
  // Once the controller is gone, even reading m_sheet or m_page would be invalid, so this test
  // precedes everything else.
  if (!guard) co_return;
  closeAttachmentSheet();
  if (failure) {
    if (m_page.isPageOpen()) AppToast::showWithContext(m_page.pageWidget(), *failure);
    co_return;
  }
  // Neither file nor failure means nothing was picked, which ends without a toast.
  if (!file || !m_page.isPageOpen()) co_return;
  showConfirmSheet(*file);
}

// The three callbacks go back to the attachment sheet, cancel, and send with the caption. The send
// callback copies the file, because the reference belongs to a coroutine that ends long before the
// user confirms.
void ChatAttachmentController::showConfirmSheet(const LocalAttachmentFile& file) {
  QWidget* window = m_page.pageWidget()->window();
  auto* content = new AttachmentConfirmSheet(
      file,
      [this] {
        if (m_confirm) m_confirm->close();
        openAttachmentSheet();
      },
      [this] {
        if (m_confirm) m_confirm->close();
      },
      [this, file](QString caption) {
        if (m_confirm) m_confirm->close();
        // The conversation is read on confirming, not on picking, so the file goes to the one the
        // page has at that moment. Without a conversation nothing is sent.
        const std::shared_ptr<Conversation> conversation = m_page.pageConversation();
        if (!conversation) return;
        // The send is detached, so the redraw below does not wait for it to finish.
        runDetached(m_page.pageHost()->sendPickedAttachment(caption, conversation->id, file),
                    QStringLiteral("chat file attachment send"));
        m_page.redrawPage();
      },
      window);
  m_confirm = new ChatBottomSheet(window, content, 0.32, true);
  m_confirm->open(m_page.pageWidget());
  content->captionField()->setFocus();
}

// Waits twice, for the picker and then for the preparation of the images, and checks guard and
// page again after each. The host pointer is used only before the first wait.
QCoro::Task<void> ChatAttachmentController::pickImageAttachment() {
  const AwaitGuard guard(this);
  ChatPageHost* host = m_page.pageHost();
  const ChatImageAttachmentCommand command =
      ChatImageAttachmentCommand::standard(host->resolveChatImagePreprocessor(), dialog());
  // The desktop picks through the open-file dialog; a gallery screen exists on no desktop platform.
  const ChatImagePickerRoute route = chatImagePickerRouteFor();
  std::optional<ChatImageAttachmentPickResult> picked;
  std::optional<QString> failure;
  // C++ forbids co_await inside a catch handler, so the exception is copied out here and its
  // dialog awaited after the try block.
  std::optional<AttachmentPermissionException> refused;
  try {
    picked = co_await command.pick(route);
  } catch (const ChatImageAttachmentCommandException& e) {
    failure = e.message();
  } catch (const AttachmentPermissionException& e) {
    refused = e;
  }
  if (!guard) co_return;
  closeAttachmentSheet();
  if (failure) {
    if (m_page.isPageOpen()) AppToast::showWithContext(m_page.pageWidget(), *failure);
    co_return;
  }
  if (refused) {
    if (m_page.isPageOpen()) {
      const AttachmentPermissionException error = *refused;
      co_await showAttachmentPermissionDialog(m_page.pageWidget(), error);
    }
    co_return;
  }
  if (!picked || !m_page.isPageOpen()) co_return;
  // An empty pick can still carry a message to show; without one it ends silently.
  if (picked->images.isEmpty()) {
    if (picked->message) AppToast::showWithContext(m_page.pageWidget(), *picked->message);
    co_return;
  }
  const ChatImageAttachmentPickResult pickResult = *picked;
  const ChatImageAttachmentCommandResult prepared = co_await command.prepare(pickResult);
  if (!guard || !m_page.isPageOpen()) co_return;
  // Message and images are independent: if two of three images could be prepared, the result can
  // report the third in a toast while the two still reach the composer.
  if (prepared.message) AppToast::showWithContext(m_page.pageWidget(), *prepared.message);
  // The composer may have been deleted or unbound during the waits; the prepared images are then
  // dropped.
  if (!prepared.images.isEmpty() && m_composer) {
    QList<LocalAttachmentFile> images;
    for (const CompressedAttachmentFile& image : prepared.images) images << image;
    m_composer->setPendingImages(images);
    m_page.redrawPage();
  }
}

// The index is checked against the composer's present list: with three pending images 0 to 2 open
// the preview, while -1 or 3 does nothing. All pending images are passed along, not just the
// chosen one.
void ChatAttachmentController::previewPendingImage(int index) {
  if (!m_composer || !m_page.isPageOpen()) return;
  const QList<LocalAttachmentFile> images = m_composer->pendingImages();
  if (index < 0 || index >= images.size()) return;
  QList<ImagePreviewSource> sources;
  for (const LocalAttachmentFile& image : images) sources << ImagePreviewSource::localFile(image.path);
  ImagePreviewPage::open(m_page.pageWidget(), sources, index, {}, false);
}

void ChatAttachmentController::activateAttachment(const std::shared_ptr<ChatMessage>& message, int hitKind,
                                                  int imageIndex) {
  if (!message || !message->attachment || !m_page.isPageOpen()) return;
  ChatPageHost* host = m_page.pageHost();
  using Kind = AttachmentMessageHit::Kind;
  // The signal carries the kind as a plain int. Values without a case of their own fall through to
  // default and are ignored.
  switch (Kind(hitKind)) {
    case Kind::image: {
      QList<ChatAttachment> images;
      // A message with an empty list still has its single attachment, which is wrapped so that
      // both forms take the same path.
      const QList<ChatAttachment> all =
          message->attachments.isEmpty() ? QList<ChatAttachment>{*message->attachment} : message->attachments;
      for (const ChatAttachment& attachment : all) {
        if (isImageAttachment(attachment)) images << attachment;
      }
      // If nothing counts as an image, the message's main attachment stands in, so the host never
      // receives an empty list. A negative image index becomes 0 in the call below.
      if (images.isEmpty()) images << *message->attachment;
      host->previewImageAttachments(m_page.pageWidget(), images, std::max(0, imageIndex));
      break;
    }
    case Kind::open: host->openAttachment(m_page.pageWidget(), *message->attachment); break;
    case Kind::download: host->downloadAttachment(m_page.pageWidget(), *message->attachment); break;
    default: break;
  }
}

}  // namespace tovan
