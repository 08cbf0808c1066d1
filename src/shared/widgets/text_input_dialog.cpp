#include "shared/widgets/text_input_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/one_shot.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

using TextAnswer = std::optional<QString>;

class TextInputDialog final : public QWidget {
 public:
  TextInputDialog(OverlayLayer* overlay, const TextInputDialogSpec& spec, OneShot<TextAnswer> answer)
      : QWidget(nullptr), m_answer(std::move(answer)), m_maxLength(spec.maxLength) {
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
    m_label = new QLabel(spec.label, m_card);
    m_field = new QLineEdit(m_card);
    m_field->setObjectName(spec.key + QStringLiteral("-field"));
    m_field->setPlaceholderText(spec.hint);
    if (m_maxLength > 0) m_field->setMaxLength(m_maxLength);
    m_field->setText(spec.initialText);
    m_counter = new QLabel(m_card);
    m_counter->setObjectName(spec.key + QStringLiteral("-counter"));
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setVisible(m_maxLength > 0);
    auto* actions = new AppDialogActions(
        spec.cancelLabel, spec.confirmLabel, [this] { finish(std::nullopt); }, [this] { finish(m_field->text()); },
        spec.tone, m_card);
    actions->cancelButton()->setObjectName(spec.key + QStringLiteral("-cancel"));
    actions->confirmButton()->setObjectName(spec.key + QStringLiteral("-confirm"));
    column->addWidget(m_title);
    column->addSpacing(4);
    column->addWidget(m_label);
    column->addWidget(m_field);
    column->addWidget(m_counter);
    column->addSpacing(6);
    column->addWidget(actions);
    connect(m_field, &QLineEdit::textChanged, this, [this] { updateCounter(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { finish(m_field->text()); });
    updateCounter();
    restyle();
    overlay->installEventFilter(this);
    setGeometry(overlay->rect());
    overlay->insert(this, true);
    layoutCard();
    show();
    raise();
    m_field->setFocus();
    m_field->end(false);
  }
  ~TextInputDialog() override { m_answer.complete(std::nullopt); }

  void finish(TextAnswer text) {
    if (m_closed) return;
    m_closed = true;
    m_answer.complete(std::move(text));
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
    QColor barrier = V4ThemeColors::of(this).shadow;
    barrier.setAlphaF(0.35);
    painter.fillRect(rect(), barrier);
  }
  void mousePressEvent(QMouseEvent*) override { finish(std::nullopt); }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      finish(std::nullopt);
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
  }

 private:
  void updateCounter() {
    if (m_maxLength > 0) m_counter->setText(QStringLiteral("%1/%2").arg(m_field->text().size()).arg(m_maxLength));
  }
  void layoutCard() {
    const int width = std::min(380, std::max(260, this->width() - 48));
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
    m_label->setFont(kitFont(13));
    m_label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
    m_counter->setFont(kitFont(12));
    m_counter->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.tertiaryText)));
    m_field->setFont(kitFont(15));
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 10px;"
                       " padding: 8px 10px; } QLineEdit:focus { border-color: %4; }")
            .arg(styleSheetColor(colors.primaryText), styleSheetColor(colors.surface), styleSheetColor(colors.border),
                 styleSheetColor(colors.accent)));
  }

  OneShot<TextAnswer> m_answer;
  int m_maxLength;
  QWidget* m_card;
  QLabel* m_title;
  QLabel* m_label;
  QLineEdit* m_field;
  QLabel* m_counter;
  bool m_closed = false;
};

}  // namespace

QCoro::Task<std::optional<QString>> showTextInputDialog(QWidget* context, TextInputDialogSpec spec) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  if (!overlay) co_return std::nullopt;
  const OneShot<TextAnswer> answer;
  new TextInputDialog(overlay, spec, answer);
  co_return co_await answer.wait();
}

}  // namespace tovan
