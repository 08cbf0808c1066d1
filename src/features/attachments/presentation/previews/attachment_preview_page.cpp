/*
 * Reads a stored document on a pool thread and shows it in the view for its kind, or a centred
 * message when that fails. The constructor builds the header and starts the load; the future
 * watcher hands the result to showContent() on the page's thread, which makes the view, and
 * setBody() puts it in place of the busy indicator. At most one of the PDF, document and text
 * views is set, and copying and the copy button's state go by that one. restyle() colours a view
 * or message once it is in, and again when the appearance changes.
 */
#include "features/attachments/presentation/previews/attachment_preview_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>
#include <QThread>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent>
#include <cmath>

#include "features/attachments/presentation/attachment_document_opener.h"
#include "features/attachments/presentation/previews/document_preview_engine.h"
#include "features/attachments/presentation/previews/document_preview_module.h"
#include "features/attachments/presentation/previews/pdf_preview_view.h"
#include "features/attachments/presentation/previews/preview_copy_menu.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// A turning arc in the accent colour while the file is read; it only turns while it is shown.
class PreviewBusyIndicator : public QWidget {
 public:
  explicit PreviewBusyIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("attachment-preview-loading"));
    setAccessibleName(QStringLiteral("加载中"));
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(900);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

 protected:
  void showEvent(QShowEvent*) override { m_turn.start(); }
  void hideEvent(QHideEvent*) override { m_turn.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF arc(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
    QPen pen(V4ThemeColors::of(this).accent, 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double angle = m_turn.currentValue().toDouble();
    // drawArc() counts in sixteenths of a degree, counterclockwise. The minus makes the arc turn
    // clockwise: at 90 degrees it starts at -1440 and spans 4320, three quarters of the circle.
    painter.drawArc(arc, int(-angle * 16), 270 * 16);
  }

 private:
  QVariantAnimation m_turn;
};

// The widget type is the selector, so the rule stays off child widgets of other types. Selected
// text keeps the normal text colour, over the accent at 0.3 opacity.
QString previewTextViewStyle(const char* type, const V4ThemeColors& colors) {
  return QStringLiteral(
             "%1 { color: %2; background: %3; border: none; selection-background-color: %4;"
             " selection-color: %2; }")
      .arg(QLatin1String(type), styleSheetColor(colors.primaryText), styleSheetColor(colors.surface),
           styleSheetColor(withAlpha(colors.accent, 0.3)));
}

// Table borders belong to the document's own formats, which the view's style sheet does not reach,
// so they are rewritten here. The recursion also finds tables nested in other frames.
void recolourPreviewTables(QTextFrame* frame, const QColor& border) {
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(child)) {
      QTextTableFormat format = table->format();
      format.setBorderBrush(border);
      table->setFormat(format);
    }
    recolourPreviewTables(child, border);
  }
}

}  // namespace

AttachmentPreviewPage::AttachmentPreviewPage(QString title, QString path, AttachmentPreviewKind kind, QWidget* parent,
                                             PreviewReadLimits limits, DocumentPreviewModule* module)
    : QWidget(parent),
      m_title(std::move(title)),
      m_path(std::move(path)),
      m_kind(kind),
      m_limits(limits),
      m_module(module ? module : &DocumentPreviewModule::shared()) {
  setObjectName(QStringLiteral("attachment-preview-page"));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_header = new V4Header(m_title, this);
  m_header->setObjectName(QStringLiteral("attachment-preview-header"));
  m_header->setLevel(V4HeaderLevel::page);
  m_header->setCentered(false);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true, m_header);
  back->setObjectName(QStringLiteral("attachment-preview-back"));
  const QPointer<AttachmentPreviewPage> self(this);
  back->setOnPressed([self] {
    if (self) self->close();
  });
  m_header->setLeading(back);
  m_copy = new V4IconButton(IconGlyph{QStringLiteral("assets/images/chat_actions/copy.svg")}, QStringLiteral("复制"),
                            true, m_header);
  m_copy->setObjectName(QStringLiteral("attachment-preview-copy"));
  m_copy->setOnPressed([self] {
    if (self) self->copySelection();
  });
  m_copy->setEnabled(false);
  m_copy->setVisible(kind != AttachmentPreviewKind::unsupported);
  m_header->setTrailing(m_copy);
  column->addWidget(m_header);
  // Connected before startLoading() sets the future, so the end of a fast load is not missed. The
  // slot runs on the page's thread, where showContent() may create widgets.
  connect(&m_loading, &QFutureWatcher<PreviewDocumentContent>::finished, this,
          [this] { showContent(m_loading.result()); });
  followAppearance(this, [this] { restyle(); });
  if (kind == AttachmentPreviewKind::unsupported) {
    showMessage(QStringLiteral("暂不支持预览该文件"), State::unsupported);
  } else {
    startLoading();
  }
}

// Reports closed for a page destroyed without close(). A load still running is not cancelled; it
// works on its own copies, and its result goes nowhere.
AttachmentPreviewPage::~AttachmentPreviewPage() {
  if (!m_closed) Q_EMIT closed();
}

AttachmentPreviewPage* AttachmentPreviewPage::open(QWidget* context, QString title, QString path,
                                                   AttachmentPreviewKind kind) {
  if (!context) return nullptr;
  OverlayLayer* overlay = OverlayLayer::of(context);
  QWidget* host = overlay ? static_cast<QWidget*>(overlay) : context->window();
  auto* page = new AttachmentPreviewPage(std::move(title), std::move(path), kind, host);
  host->installEventFilter(page);
  page->setGeometry(host->rect());
  if (overlay) overlay->insert(page, true);
  page->show();
  page->raise();
  page->setFocus();
  return page;
}

void AttachmentPreviewPage::registerAsDocumentOpener() {
  AttachmentDocumentOpener::setOpener([](QWidget* context, const AttachmentDocument& document) {
    return open(context, document.fileName, document.path, document.kind) != nullptr;
  });
}

void AttachmentPreviewPage::startLoading() {
  setBody(new PreviewBusyIndicator(this));
  // The pool thread must not touch the page, which may close meanwhile, so what it needs is copied
  // here, the theme's border colour included. The module goes as a bare pointer and has to outlive
  // the load.
  const QString path = m_path;
  const AttachmentPreviewKind kind = m_kind;
  const PreviewDocumentStyle style{V4ThemeColors::of(this).border};
  const PreviewReadLimits limits = m_limits;
  QThread* home = thread();
  DocumentPreviewModule* module = m_module;
  m_loading.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path, kind, style, limits, home, module] {
    return loadPreviewDocument(path, kind, style, limits, home, *module);
  }));
}

void AttachmentPreviewPage::showContent(PreviewDocumentContent content) {
  if (!content.error.isEmpty()) {
    showMessage(content.error, State::failed);
    return;
  }
  // Taken before the body changes, so the new view gets the keyboard only if the page itself had
  // it; focus on a header button stays there.
  const bool hadFocus = hasFocus();
  switch (m_kind) {
    case AttachmentPreviewKind::pdf: {
      DocumentPreviewEngine* engine = m_module->engine();
      // The worker delivers only the bytes: a PDF document lives on the thread that opens it, so
      // it is opened here. Without an engine the module's failure text is shown, and with one that
      // cannot read the bytes, the read failure.
      std::unique_ptr<PreviewPdfDocument> pdf = engine ? engine->openPdf(content.pdfBytes) : nullptr;
      if (!pdf) {
        showMessage(engine ? previewReadFailedText() : previewModuleFailedText(), State::failed);
        return;
      }
      m_pdfView = new PdfPreviewView(this);
      m_pdfView->setDocument(std::move(pdf));
      connect(m_pdfView, &PdfPreviewView::selectionChanged, this, &AttachmentPreviewPage::updateCopyButton);
      setBody(m_pdfView);
      break;
    }
    case AttachmentPreviewKind::docx:
    case AttachmentPreviewKind::markdown: {
      // The view does not take ownership of a document it is given, so the page keeps it alive in
      // m_document.
      m_document = std::move(content.document);
      m_documentView = new QTextEdit(this);
      m_documentView->setObjectName(QStringLiteral("attachment-preview-document"));
      m_documentView->setFrameShape(QFrame::NoFrame);
      // Read-only and selectable; links are text and activate nothing.
      m_documentView->setReadOnly(true);
      m_documentView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      m_documentView->setContextMenuPolicy(Qt::CustomContextMenu);
      m_documentView->setDocument(m_document.get());
      m_document->setDocumentMargin(20);
      // A viewer: selection, no blinking caret.
      m_documentView->setCursorWidth(0);
      connect(m_documentView, &QTextEdit::copyAvailable, this, &AttachmentPreviewPage::updateCopyButton);
      // For a scroll area the position is in viewport coordinates, hence the mapping through
      // viewport(). The menu's actions check a guarded pointer, as the view may be gone when one
      // runs.
      connect(m_documentView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QPointer<QTextEdit> view(m_documentView);
        execPreviewCopyMenu(
            m_documentView, m_documentView->viewport()->mapToGlobal(at), m_documentView->textCursor().hasSelection(),
            [view] {
              if (view) view->copy();
            },
            [view] {
              if (view) view->selectAll();
            });
      });
      setBody(m_documentView);
      break;
    }
    case AttachmentPreviewKind::plainText: {
      m_textView = new QPlainTextEdit(this);
      m_textView->setObjectName(QStringLiteral("attachment-preview-text"));
      m_textView->setFrameShape(QFrame::NoFrame);
      m_textView->setReadOnly(true);
      m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      m_textView->setContextMenuPolicy(Qt::CustomContextMenu);
      // Set as plain text, so markup in the file shows as typed and is not interpreted.
      m_textView->setPlainText(content.text);
      m_textView->document()->setDocumentMargin(20);
      connect(m_textView, &QPlainTextEdit::copyAvailable, this, &AttachmentPreviewPage::updateCopyButton);
      connect(m_textView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QPointer<QPlainTextEdit> view(m_textView);
        execPreviewCopyMenu(
            m_textView, m_textView->viewport()->mapToGlobal(at), m_textView->textCursor().hasSelection(),
            [view] {
              if (view) view->copy();
            },
            [view] {
              if (view) view->selectAll();
            });
      });
      setBody(m_textView);
      break;
    }
    case AttachmentPreviewKind::unsupported: break;
  }
  // Set before settled is emitted, so receivers already read ready. The view made above has had no
  // restyle() yet and gets its colours from the one below.
  m_state = State::ready;
  restyle();
  if (hadFocus && m_body) m_body->setFocus();
  Q_EMIT settled();
}

// Serves failures and unsupported kinds, but only a failure emits settled: the unsupported message
// is made in the constructor, before anyone can connect to the page.
void AttachmentPreviewPage::showMessage(const QString& text, State state) {
  m_state = state;
  m_message = new QLabel(text, this);
  m_message->setObjectName(QStringLiteral("attachment-preview-message"));
  m_message->setAlignment(Qt::AlignCenter);
  m_message->setWordWrap(true);
  m_pdfView = nullptr;
  setBody(m_message);
  m_copy->setEnabled(false);
  restyle();
  if (state == State::failed) Q_EMIT settled();
}

// The body must not be null; its stretch of 1 gives it the spare height below the header. The old
// one is hidden at once, which also stops the busy indicator, and deleted later because it may
// still be handling an event.
void AttachmentPreviewPage::setBody(QWidget* body) {
  auto* column = static_cast<QVBoxLayout*>(layout());
  if (m_body) {
    column->removeWidget(m_body);
    m_body->hide();
    m_body->deleteLater();
  }
  m_body = body;
  column->addWidget(m_body, 1);
  m_body->show();
}

QString AttachmentPreviewPage::messageText() const { return m_message ? m_message->text() : QString(); }

// The view is asked instead of the signal's argument, so one slot serves all three kinds; with no
// view set the button goes off.
void AttachmentPreviewPage::updateCopyButton() {
  bool selected = false;
  if (m_pdfView) selected = m_pdfView->hasSelection();
  if (m_documentView) selected = m_documentView->textCursor().hasSelection();
  if (m_textView) selected = m_textView->textCursor().hasSelection();
  m_copy->setEnabled(selected);
}

void AttachmentPreviewPage::copySelection() {
  if (m_pdfView) m_pdfView->copy();
  if (m_documentView) m_documentView->copy();
  if (m_textView) m_textView->copy();
}

// Each part is skipped while its widget does not exist, so this can run at any stage of loading.
void AttachmentPreviewPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  if (m_message) {
    m_message->setFont(kitFont(15));
    m_message->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
  }
  if (m_documentView) {
    m_documentView->setStyleSheet(previewTextViewStyle("QTextEdit", colors));
    // The style sheet sets no link colour, so the accent goes in through the palette.
    QPalette palette = m_documentView->palette();
    palette.setColor(QPalette::Link, colors.accent);
    m_documentView->setPalette(palette);
    if (m_document) {
      m_document->setDefaultFont(kitFont(15));
      // The load was given the border colour of its start; this brings the tables to the current
      // theme.
      recolourPreviewTables(m_document->rootFrame(), colors.border);
    }
  }
  if (m_textView) {
    m_textView->setStyleSheet(previewTextViewStyle("QPlainTextEdit", colors));
    m_textView->setFont(kitFont(14));
  }
  update();
}

// m_closed is set before the signal, so a receiver calling close() again returns at once; deletion
// waits because the back button's press or a key event may still be running.
void AttachmentPreviewPage::close() {
  if (m_closed) return;
  m_closed = true;
  Q_EMIT closed();
  if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) overlay->remove(this);
  hide();
  deleteLater();
}

// Keeps the page as large as its host, and the base's result lets the host go on handling the
// resize.
bool AttachmentPreviewPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void AttachmentPreviewPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Painted by the page itself, since the message label is transparent and the busy indicator
  // draws only its arc.
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void AttachmentPreviewPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tovan
