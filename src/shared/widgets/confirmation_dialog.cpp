#include "shared/widgets/confirmation_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/one_shot.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The barrier over the window with the centred card; it answers once.
class ConfirmationDialog final : public QWidget {
 public:
  ConfirmationDialog(OverlayLayer* overlay, const ConfirmationDialogSpec& spec, OneShot<bool> answer)
      : QWidget(nullptr), m_answer(std::move(answer)) {
    setObjectName(spec.key);
    setFocusPolicy(Qt::StrongFocus);
    m_card = new QWidget(this);
    m_card->setObjectName(spec.key + QStringLiteral("-card"));
    m_card->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(10);
    m_title = new QLabel(spec.title, m_card);
    m_title->setObjectName(spec.key + QStringLiteral("-title"));
    m_title->setWordWrap(true);
    m_text = new QLabel(spec.text, m_card);
    m_text->setObjectName(spec.key + QStringLiteral("-text"));
    m_text->setWordWrap(true);
    auto* actions = new AppDialogActions(
        spec.cancelLabel, spec.confirmLabel, [this] { finish(false); }, [this] { finish(true); }, spec.tone, m_card);
    actions->cancelButton()->setObjectName(spec.key + QStringLiteral("-cancel"));
    actions->confirmButton()->setObjectName(spec.key + QStringLiteral("-confirm"));
    column->addWidget(m_title);
    column->addWidget(m_text);
    column->addSpacing(10);
    column->addWidget(actions);
    restyle();
    overlay->installEventFilter(this);
    setGeometry(overlay->rect());
    overlay->insert(this, true);
    layoutCard();
    show();
    raise();
    actions->confirmButton()->setDefault(true);
    actions->cancelButton()->setFocus();
  }
  ~ConfirmationDialog() override { m_answer.complete(false); }

  void finish(bool confirmed) {
    if (m_closed) return;
    m_closed = true;
    m_answer.complete(confirmed);
    if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) overlay->remove(this);
    deleteLater();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      layoutCard();
    }
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).scrim, 90 / 255.0));
  }
  void mousePressEvent(QMouseEvent*) override { finish(false); }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      finish(false);
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
  }

 private:
  void layoutCard() {
    const int width = std::min(360, std::max(240, this->width() - 48));
    m_card->setFixedWidth(width);
    QLayout* layout = m_card->layout();
    m_card->setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                       : layout->totalSizeHint().height());
    m_card->move((this->width() - width) / 2, (height() - m_card->height()) / 2);
  }
  void restyle() {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    m_card->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 20px; }")
            .arg(m_card->objectName(), styleSheetColor(colors.surface), styleSheetColor(colors.border)));
    m_title->setFont(kitFont(18, QFont::DemiBold));
    m_title->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.primaryText)));
    m_text->setFont(kitFont(14));
    m_text->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
  }

  OneShot<bool> m_answer;
  QWidget* m_card;
  QLabel* m_title;
  QLabel* m_text;
  bool m_closed = false;
};

std::optional<OneShot<bool>> openConfirmationDialog(QWidget* context, const ConfirmationDialogSpec& spec) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  if (!overlay) return std::nullopt;
  const OneShot<bool> answer;
  new ConfirmationDialog(overlay, spec, answer);
  return answer;
}

}  // namespace

QCoro::Task<bool> showConfirmationDialog(QWidget* context, ConfirmationDialogSpec spec) {
  const std::optional<OneShot<bool>> answer = openConfirmationDialog(context, spec);
  if (!answer) co_return false;
  const OneShot<bool> result = *answer;
  co_return co_await result.wait();
}

}  // namespace tovan
