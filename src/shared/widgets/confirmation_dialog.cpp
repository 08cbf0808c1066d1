/*
 * Builds a modal question in the window's overlay and turns the user's choice into a bool that a
 * coroutine can await. The dialog and the waiting coroutine hold copies of one OneShot: finish()
 * completes it, and showConfirmationDialog() resumes with the value. Without a context or an
 * overlay no dialog is made and the result is false at once.
 */
#include "shared/widgets/confirmation_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/one_shot.h"
#include "shared/widgets/modal_card.h"
#include "shared/widgets/overlay_layer.h"

namespace tovan {
namespace {

// The barrier over the window with the centred card; it answers once.
class ConfirmationDialog final : public ModalCard {
 public:
  ConfirmationDialog(OverlayLayer* overlay, const ConfirmationDialogSpec& spec, OneShot<bool> answer)
      : ModalCard({.key = spec.key, .cardKey = spec.key + QStringLiteral("-card")}), m_answer(std::move(answer)) {
    QLabel* title = makeTitle(spec.title);
    title->setObjectName(spec.key + QStringLiteral("-title"));
    QLabel* text = makeText(spec.text);
    text->setObjectName(spec.key + QStringLiteral("-text"));
    auto* actions = new AppDialogActions(
        spec.cancelLabel, spec.confirmLabel, [this] { finish(false); }, [this] { finish(true); }, spec.tone, card());
    actions->cancelButton()->setObjectName(spec.key + QStringLiteral("-cancel"));
    actions->confirmButton()->setObjectName(spec.key + QStringLiteral("-confirm"));
    column()->addWidget(title);
    column()->addWidget(text);
    column()->addSpacing(10);
    column()->addWidget(actions);
    open(overlay);
    actions->confirmButton()->setDefault(true);
    // Focus starts on cancel, so pressing Space straight away does not confirm.
    actions->cancelButton()->setFocus();
  }
  // Covers a card destroyed without finish(), so the waiter is not left hanging; it also runs
  // after finish(), and then the earlier answer has to stand.
  ~ConfirmationDialog() override { m_answer.complete(false); }

  void finish(bool confirmed) {
    if (m_closed) return;
    // Set before the answer goes out, so a call that comes back into finish() from complete() or
    // closeCard() returns at once.
    m_closed = true;
    m_answer.complete(confirmed);
    closeCard();
  }

 protected:
  void dismissed() override { finish(false); }

 private:
  OneShot<bool> m_answer;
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
