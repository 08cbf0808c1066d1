/*
 * Builds a form that shows one picked file, collects a caption and passes the user's choice to one
 * of three callbacks. The constructor creates and wires the widgets, then calls restyle(), which
 * also fills the name label and sets the fonts, and after it fitCaptionHeight(), which measures
 * with the caption's font. Later style and palette changes run restyle() again; caption edits and
 * font changes run the height fit.
 */
#include "features/attachments/presentation/attachment_confirm_sheet.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

#include "features/attachments/domain/attachment_file_size.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The name cut to two lines with an ellipsis at the end of the second.
QString twoLineName(const QString& name, const QFont& font, int width) {
  const QFontMetricsF metrics(font);
  // A width of zero or less has no room for a character, so the name comes back whole, as it does
  // when it fits on one line.
  if (width <= 0 || metrics.horizontalAdvance(name) <= width) return name;
  // The break falls between characters, not words: the longest prefix that fits becomes line one,
  // the elided rest line two. If ten characters fit, a name of 25 gives ten, a line break, and as
  // many of the other 15 as fit before the ellipsis.
  int cut = 0;
  while (cut < name.size() && metrics.horizontalAdvance(name.left(cut + 1)) <= width) ++cut;
  return name.left(cut) + QLatin1Char('\n') + metrics.elidedText(name.mid(cut), Qt::ElideRight, width);
}

}  // namespace

AttachmentConfirmSheet::AttachmentConfirmSheet(LocalAttachmentFile file, std::function<void()> onReselect,
                                               std::function<void()> onCancel,
                                               std::function<void(QString caption)> onSend, QWidget* parent)
    : QWidget(parent), m_file(std::move(file)) {
  setObjectName(QStringLiteral("attachment-confirm-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(8);
  m_name = new QLabel(this);
  m_name->setObjectName(QStringLiteral("attachment-confirm-name"));
  // Keeps the whole name reachable when the label shows it cut.
  m_name->setToolTip(m_file.fileName);
  m_detail = new QLabel(detailText(m_file), this);
  m_detail->setObjectName(QStringLiteral("attachment-confirm-detail"));
  m_captionLabel = new QLabel(QStringLiteral("文字说明"), this);
  m_caption = new QPlainTextEdit(this);
  m_caption->setObjectName(QStringLiteral("attachment-confirm-caption"));
  m_caption->setPlaceholderText(QStringLiteral("文字说明"));
  // Tab moves on to the buttons instead of entering a tab character.
  m_caption->setTabChangesFocus(true);
  m_caption->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(m_caption, &QPlainTextEdit::textChanged, this, &AttachmentConfirmSheet::fitCaptionHeight);
  m_reselect = new QPushButton(QStringLiteral("重新选择"), this);
  m_reselect->setObjectName(QStringLiteral("attachment-confirm-reselect"));
  m_reselect->setCursor(Qt::PointingHandCursor);
  // Calling an empty std::function throws std::bad_function_call, so each of the three callbacks
  // is tested first and may be left out.
  connect(m_reselect, &QPushButton::clicked, this, [onReselect] {
    if (onReselect) onReselect();
  });
  m_actions = new AppDialogActions(
      QStringLiteral("取消"), QStringLiteral("发送"),
      [onCancel] {
        if (onCancel) onCancel();
      },
      [this, onSend] {
        if (onSend) onSend(m_caption->toPlainText());
      },
      AppDialogActionTone::primary, this);
  m_actions->cancelButton()->setObjectName(QStringLiteral("attachment-confirm-cancel"));
  m_actions->confirmButton()->setObjectName(QStringLiteral("attachment-confirm-send"));
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 8, 0, 0);
  row->addWidget(m_reselect);
  row->addStretch(1);
  row->addWidget(m_actions);
  column->addWidget(m_name);
  column->addWidget(m_detail);
  column->addSpacing(4);
  column->addWidget(m_captionLabel);
  column->addWidget(m_caption);
  column->addLayout(row);
  restyle();
  fitCaptionHeight();
}

QString AttachmentConfirmSheet::detailText(const LocalAttachmentFile& file) {
  return file.mimeType + QStringLiteral(" · ") + formatAttachmentFileSize(file.sizeBytes);
}

QPushButton* AttachmentConfirmSheet::cancelButton() const { return m_actions->cancelButton(); }
QPushButton* AttachmentConfirmSheet::sendButton() const { return m_actions->confirmButton(); }

void AttachmentConfirmSheet::changeEvent(QEvent* event) {
  // restyle() sets style sheets on the child widgets, not on the sheet itself, so it does not
  // raise the event it answers here.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) fitCaptionHeight();
}

void AttachmentConfirmSheet::fitCaptionHeight() {
  // 1 to 3 lines, then it scrolls.
  const int lineHeight = int(std::ceil(QFontMetricsF(m_caption->font()).lineSpacing()));
  // A block is one paragraph and its layout counts the wrapped rows. A paragraph wrapped to two
  // rows plus an empty one gives 3; a block not laid out yet reports 0 rows and counts as 1.
  int lines = 0;
  for (QTextBlock block = m_caption->document()->begin(); block.isValid(); block = block.next()) {
    lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
  }
  lines = std::clamp(lines, 1, 3);
  // Frame and margin count at top and bottom. With a line height of 20, a frame width of 1 and a
  // margin of 4, two lines need 40 + 2 + 8 + 4 = 54 pixels.
  const int frame = 2 * m_caption->frameWidth() + int(m_caption->document()->documentMargin() * 2);
  m_caption->setFixedHeight(lines * lineHeight + frame + 4);
}

void AttachmentConfirmSheet::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_name->setFont(kitFont(16, QFont::DemiBold));
  m_name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.primaryText)));
  // The font is set before this line because the name is measured with it. The 40 is the sum of
  // the column's side margins, so a sheet 360 wide leaves 320; below 240 the floor of 200 applies,
  // as the sheet may not have its final width yet.
  m_name->setText(twoLineName(m_file.fileName, m_name->font(), std::max(200, width() - 40)));
  m_detail->setFont(kitFont(13));
  m_detail->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
  m_captionLabel->setFont(kitFont(13));
  m_captionLabel->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
  m_caption->setFont(kitFont(15));
  m_caption->setStyleSheet(
      QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3;"
                     " border-radius: 10px; padding: 4px 6px; }")
          .arg(styleSheetColor(colors.primaryText), styleSheetColor(colors.surface), styleSheetColor(colors.border)));
  AppDialogActions::buttonStyle(colors.primaryText, colors).applyTo(m_reselect);
}

}  // namespace tovan
