/*
 * Shows a modal card with one line edit and hands the typed text to a waiting coroutine.
 * showTextInputDialog looks up the overlay, creates the card and suspends on a one-shot answer
 * that the card completes. The buttons, Enter and dismissal all go through finish(), which answers
 * a single time and then closes the card. The destructor answers none, so the coroutine also
 * resumes when the card disappears without finish().
 */
#include "shared/widgets/text_input_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/one_shot.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/modal_card.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

using TextAnswer = std::optional<QString>;

class TextInputDialog final : public ModalCard {
 public:
  TextInputDialog(OverlayLayer* overlay, const TextInputDialogSpec& spec, OneShot<TextAnswer> answer)
      : ModalCard({.key = spec.key,
                   .cardKey = spec.key + QStringLiteral("-card"),
                   .minWidth = 260,
                   .maxWidth = 380,
                   .tint = ModalBarrierTint::shadow}),
        m_answer(std::move(answer)),
        m_maxLength(spec.maxLength) {
    QLabel* title = makeTitle(spec.title);
    title->setObjectName(spec.key + QStringLiteral("-title"));
    m_label = new QLabel(spec.label, card());
    m_field = new QLineEdit(card());
    m_field->setObjectName(spec.key + QStringLiteral("-field"));
    m_field->setPlaceholderText(spec.hint);
    if (m_maxLength > 0) m_field->setMaxLength(m_maxLength);
    // The limit is set before the text, so an initial text that is too long is cut as well: with a
    // limit of 5, "abcdefg" starts as "abcde".
    m_field->setText(spec.initialText);
    m_counter = new QLabel(card());
    m_counter->setObjectName(spec.key + QStringLiteral("-counter"));
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setVisible(m_maxLength > 0);
    auto* actions = new AppDialogActions(
        spec.cancelLabel, spec.confirmLabel, [this] { finish(std::nullopt); }, [this] { finish(m_field->text()); },
        spec.tone, card());
    actions->cancelButton()->setObjectName(spec.key + QStringLiteral("-cancel"));
    actions->confirmButton()->setObjectName(spec.key + QStringLiteral("-confirm"));
    column()->addWidget(title);
    column()->addSpacing(4);
    column()->addWidget(m_label);
    column()->addWidget(m_field);
    column()->addWidget(m_counter);
    column()->addSpacing(6);
    column()->addWidget(actions);
    // Connected after setText, so the initial text does not trigger it; the explicit
    // updateCounter() below fills in the first count.
    connect(m_field, &QLineEdit::textChanged, this, [this] { updateCounter(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { finish(m_field->text()); });
    updateCounter();
    open(overlay);
    m_field->setFocus();
    // Puts the cursor behind the initial text without selecting it, so typing appends instead of
    // replacing.
    m_field->end(false);
  }
  ~TextInputDialog() override { m_answer.complete(std::nullopt); }

  // Every user action that ends the dialog comes through here, and the first one wins. m_closed is
  // set before the answer and the close, so a call that arrives from within either step returns at
  // the guard.
  void finish(TextAnswer text) {
    if (m_closed) return;
    m_closed = true;
    m_answer.complete(std::move(text));
    closeCard();
  }

 protected:
  void dismissed() override { finish(std::nullopt); }
  // Colours are baked into the style sheet strings, so a change of theme shows only after this has
  // run again. It uses the label, counter and field unchecked, so they must have been created
  // before it runs.
  void restyle() override {
    ModalCard::restyle();
    const V4ThemeColors colors = V4ThemeColors::of(this);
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

 private:
  void updateCounter() {
    // size() counts UTF-16 units, the same units as the limit: "ab" plus one emoji outside the
    // basic plane reads "4/20" with a limit of 20.
    if (m_maxLength > 0) m_counter->setText(QStringLiteral("%1/%2").arg(m_field->text().size()).arg(m_maxLength));
  }

  OneShot<TextAnswer> m_answer;
  int m_maxLength;
  QLabel* m_label;
  QLineEdit* m_field;
  QLabel* m_counter;
  bool m_closed = false;
};

}  // namespace

QCoro::Task<std::optional<QString>> showTextInputDialog(QWidget* context, TextInputDialogSpec spec) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  // Without a context widget or an overlay no dialog appears, and the caller gets the same none as
  // for cancel.
  if (!overlay) co_return std::nullopt;
  // The dialog completes its own copy of this object while the coroutine waits on this one, so the
  // copies have to share their state.
  const OneShot<TextAnswer> answer;
  new TextInputDialog(overlay, spec, answer);
  co_return co_await answer.wait();
}

}  // namespace tovan
