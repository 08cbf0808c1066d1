#pragma once

#include <QFutureWatcher>
#include <QString>
#include <QWidget>
#include <memory>

#include "features/attachments/domain/attachment_preview_capability.h"
#include "features/attachments/presentation/previews/preview_document_loader.h"

class QLabel;
class QPlainTextEdit;
class QTextEdit;

namespace tovan {

class DocumentPreviewModule;
class PdfPreviewView;
class V4Header;
class V4IconButton;

// The full-window previewer of a stored document: a bar with the back button, the title and "复制", and a body
// for the kind: a PDF viewer, a read-only DOCX view, the text rendered as markdown, or the plain text, all
// selectable and copyable. The file is read and decoded off the interface thread with a busy indicator
// meanwhile; a file that cannot be read shows "文件读取失败" and the page stays open; an unsupported kind shows
// "暂不支持预览该文件". PDF and DOCX are read by the document preview module, loaded on the first such preview;
// without it they show the module's failure text. Documents are untrusted: they load no images or other resources and
// their links are inert. Escape or the back button closes the page.
class AttachmentPreviewPage : public QWidget {
  Q_OBJECT
 public:
  enum class State { loading, ready, failed, unsupported };

  // The module defaults to the program's own (DocumentPreviewModule::shared()).
  AttachmentPreviewPage(QString title, QString path, AttachmentPreviewKind kind, QWidget* parent = nullptr,
                        PreviewReadLimits limits = {}, DocumentPreviewModule* module = nullptr);
  ~AttachmentPreviewPage() override;

  // Over the window of the context (its overlay when it has one); the page deletes itself when closed.
  static AttachmentPreviewPage* open(QWidget* context, QString title, QString path, AttachmentPreviewKind kind);
  // Makes this page the application's viewer of stored documents (AttachmentDocumentOpener), titled with the
  // document's file name.
  static void registerAsDocumentOpener();

  QString title() const { return m_title; }
  AttachmentPreviewKind kind() const { return m_kind; }
  State state() const { return m_state; }
  // The centred text of a failed or unsupported preview.
  QString messageText() const;
  // The body of each kind, once it is shown.
  QTextEdit* documentView() const { return m_documentView; }
  QPlainTextEdit* textView() const { return m_textView; }
  PdfPreviewView* pdfView() const { return m_pdfView; }
  V4IconButton* copyButton() const { return m_copy; }

  void close();

 Q_SIGNALS:
  void closed();
  // The loading ended, with the content or with a failure.
  void settled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startLoading();
  void showContent(PreviewDocumentContent content);
  void showMessage(const QString& text, State state);
  void setBody(QWidget* body);
  void copySelection();
  void updateCopyButton();
  void restyle();

  QString m_title;
  QString m_path;
  AttachmentPreviewKind m_kind;
  PreviewReadLimits m_limits;
  DocumentPreviewModule* m_module;
  State m_state = State::loading;
  V4Header* m_header;
  V4IconButton* m_copy;
  QWidget* m_body = nullptr;
  QLabel* m_message = nullptr;
  QTextEdit* m_documentView = nullptr;
  QPlainTextEdit* m_textView = nullptr;
  PdfPreviewView* m_pdfView = nullptr;
  std::shared_ptr<QTextDocument> m_document;
  QFutureWatcher<PreviewDocumentContent> m_loading;
  bool m_closed = false;
};

}  // namespace tovan
