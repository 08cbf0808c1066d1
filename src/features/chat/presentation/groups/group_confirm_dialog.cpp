#include "features/chat/presentation/groups/group_confirm_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

GroupConfirmDialog* GroupConfirmDialog::show(QWidget* context, const QString& title, const QString& text,
                                             const QString& cancelLabel, const QString& confirmLabel,
                                             AppDialogActionTone tone, std::function<void(bool)> onAnswer,
                                             const QString& key) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  if (!overlay) return nullptr;
  auto* dialog = new GroupConfirmDialog(overlay, title, text, cancelLabel, confirmLabel, tone, std::move(onAnswer));
  if (!key.isEmpty()) dialog->setObjectName(key);
  return dialog;
}

GroupConfirmDialog::GroupConfirmDialog(OverlayLayer* overlay, const QString& title, const QString& text,
                                       const QString& cancelLabel, const QString& confirmLabel,
                                       AppDialogActionTone tone, std::function<void(bool)> onAnswer)
    : QWidget(nullptr), m_onAnswer(std::move(onAnswer)) {
  setObjectName(QStringLiteral("groupConfirmDialog"));
  m_card = new QWidget(this);
  m_card->setObjectName(QStringLiteral("groupConfirmDialogCard"));
  m_card->setAttribute(Qt::WA_StyledBackground, true);
  auto* column = new QVBoxLayout(m_card);
  column->setContentsMargins(24, 22, 24, 20);
  column->setSpacing(10);
  m_title = new QLabel(title, m_card);
  m_title->setWordWrap(true);
  m_text = new QLabel(text, m_card);
  m_text->setWordWrap(true);
  m_actions = new AppDialogActions(
      cancelLabel, confirmLabel, [this] { answer(false); }, [this] { answer(true); }, tone, m_card);
  column->addWidget(m_title);
  column->addWidget(m_text);
  column->addSpacing(10);
  column->addWidget(m_actions);
  restyle();
  followAppearance(this, [this] {
    restyle();
    layoutCard();
  });
  overlay->installEventFilter(this);
  setGeometry(overlay->rect());
  overlay->insert(this, true);
  layoutCard();
  m_actions->cancelButton()->setFocus();
}

QString GroupConfirmDialog::titleText() const { return m_title->text(); }
QString GroupConfirmDialog::bodyText() const { return m_text->text(); }

void GroupConfirmDialog::answer(bool confirmed) {
  if (m_answered) return;
  m_answered = true;
  std::function<void(bool)> onAnswer = std::move(m_onAnswer);
  if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) overlay->remove(this);
  if (onAnswer) onAnswer(confirmed);
}

bool GroupConfirmDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutCard();
  }
  return QWidget::eventFilter(watched, event);
}

void GroupConfirmDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).scrim, 90 / 255.0));
}

void GroupConfirmDialog::mousePressEvent(QMouseEvent* event) {
  if (!m_card->geometry().contains(event->position().toPoint())) answer(false);
}

void GroupConfirmDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    answer(false);
    return;
  }
  QWidget::keyPressEvent(event);
}

void GroupConfirmDialog::layoutCard() {
  const int width = std::min(360, std::max(240, this->width() - 48));
  m_card->setFixedWidth(width);
  // The height the wrapped text needs at this width and the current font size.
  QLayout* layout = m_card->layout();
  layout->invalidate();
  m_card->setFixedHeight(
      std::max(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height(),
               layout->totalMinimumSize().height()));
  m_card->move((this->width() - width) / 2, (height() - m_card->height()) / 2);
}

void GroupConfirmDialog::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_card->setStyleSheet(QStringLiteral("#groupConfirmDialogCard { background: %1; border: 1px solid %2;"
                                       " border-radius: 20px; }")
                            .arg(styleSheetColor(colors.surface), styleSheetColor(colors.border)));
  m_title->setFont(kitFont(18, QFont::DemiBold));
  m_title->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.primaryText)));
  m_text->setFont(kitFont(14));
  m_text->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
}

GroupConfirmDialog* DisbandGroupConfirmDialog::show(QWidget* context, std::function<void(bool)> onAnswer) {
  return GroupConfirmDialog::show(
      context, QStringLiteral("解散群聊"),
      QStringLiteral("解散后所有成员将无法继续发送消息、添加成员或修改群资料，此操作不可撤销。"),
      QStringLiteral("取消"), QStringLiteral("确认解散"), AppDialogActionTone::danger, std::move(onAnswer),
      QStringLiteral("disbandGroupConfirmDialog"));
}

}  // namespace tovan
