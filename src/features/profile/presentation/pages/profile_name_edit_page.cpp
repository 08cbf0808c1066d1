/*
 * Edits the nickname directly in the profile's shared view model: typing writes each change there,
 * and the model's changed signal brings the buttons up to date. Saving awaits the operation given
 * by the caller, records the sent name as saved and then pops the route. Cancelling has to write
 * the saved name back, because the typed one is already in the model. The view model belongs to
 * someone else, so it is held weakly and tested before use.
 */
#include "features/profile/presentation/pages/profile_name_edit_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "features/profile/presentation/providers/profile_edit_view_model.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// The view model must not be null here, since its nickname is read and its signal connected
// without a test. Later uses go through the weak pointer.
ProfileNameEditPage::ProfileNameEditPage(ProfileEditViewModel* viewModel,
                                         std::function<QCoro::Task<void>()> saveOperation, QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_save(std::move(saveOperation)),
      m_field(new QLineEdit),
      m_cancel(new QPushButton(QStringLiteral("取消"))),
      m_done(new QPushButton(QStringLiteral("完成"))),
      m_clear(new V4IconButton(glyphs::close(), QStringLiteral("清空昵称"), true)) {
  setObjectName(QStringLiteral("profileNameEditPage"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* header = new V4Header(QStringLiteral("设置昵称"), this);
  header->setCentered(true);
  m_cancel->setObjectName(QStringLiteral("profileNameEditCancel"));
  m_done->setObjectName(QStringLiteral("profileNameEditDone"));
  m_cancel->setCursor(Qt::PointingHandCursor);
  m_done->setCursor(Qt::PointingHandCursor);
  header->setLeading(m_cancel);
  header->setTrailing(m_done);

  m_field->setObjectName(QStringLiteral("profileNameEditField"));
  m_field->setAccessibleName(QStringLiteral("昵称"));
  m_field->setPlaceholderText(QStringLiteral("昵称"));
  m_field->setFrame(false);
  // The text is set before textChanged is connected, so filling the field does not count as typing
  // and writes nothing back to the view model.
  m_field->setText(viewModel->nickname());
  m_clear->setObjectName(QStringLiteral("profileNameEditClear"));
  // Clearing the field emits textChanged, so the view model and the buttons follow by the same
  // path as for typing.
  m_clear->setOnPressed([this] { m_field->clear(); });

  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(18, 8, 8, 8);
  rowLayout->setSpacing(8);
  rowLayout->addWidget(m_field, 1);
  rowLayout->addWidget(m_clear);
  auto* panel = new V4ContinuousPanel(row, 8);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 16);
  body->addWidget(panel);
  body->addStretch(1);
  column->addLayout(body, 1);

  connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (m_viewModel) m_viewModel->setNickname(text);
    refresh();
  });
  // Enter works even while the done button is disabled, so the same condition is checked here. It
  // keeps an unacceptable name from being sent.
  connect(m_field, &QLineEdit::returnPressed, this, [this] {
    if (m_viewModel && m_viewModel->canSubmitNickname(m_field->text()))
      runDetached(this->save(), QStringLiteral("nickname"));
  });
  connect(m_done, &QPushButton::clicked, this, [this] {
    if (m_viewModel && m_viewModel->canSubmitNickname(m_field->text()))
      runDetached(this->save(), QStringLiteral("nickname"));
  });
  connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
  // A save can also start or end outside this page, for example for an avatar, and this keeps the
  // button's label and state in step with it.
  connect(viewModel, &ProfileEditViewModel::changed, this, [this] { refresh(); });
  followAppearance(this, [this] { restyle(); });
  restyle();
  // The first text raised no signal that reached this page, so the buttons are set up once by
  // hand.
  refresh();
}

void ProfileNameEditPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_field->setFocus(Qt::OtherFocusReason);
}

// This reads the field but does not write to it. A change signal caused by typing may therefore
// call it again without starting a loop.
void ProfileNameEditPage::refresh() {
  if (!m_viewModel) return;
  m_done->setText(m_viewModel->saving() ? QStringLiteral("保存中...") : QStringLiteral("完成"));
  m_done->setEnabled(m_viewModel->canSubmitNickname(m_field->text()));
  m_clear->setVisible(!m_field->text().isEmpty());
}

QCoro::Task<void> ProfileNameEditPage::save() {
  const AwaitGuard<ProfileNameEditPage> guard(this);
  // The operation is copied into the coroutine, so it stays alive during the wait even if the page
  // and its m_save are destroyed.
  const std::function<QCoro::Task<void>()> operation = m_save;
  // The name is taken before the wait because the field can still be edited during it. With " Sky
  // " in the field, "Sky" is recorded as saved, even if the user has typed "Skylar" by the time
  // the save ends.
  const QString sent = m_field->text().trimmed();
  try {
    co_await operation();
  } catch (const ApiException& error) {
    // A failed save leaves the page open with the typed text in place, so the user can try again.
    if (guard) AppToast::showWithContext(guard.get(), error.message());
    co_return;
  } catch (...) {
    if (guard) AppToast::showWithContext(guard.get(), QStringLiteral("资料保存失败，请稍后重试"));
    co_return;
  }
  if (!guard) co_return;
  AppToast::showWithContext(guard.get(), QStringLiteral("资料已保存"));
  // The saved name is recorded before the page is popped, so the page below already finds it in
  // the view model.
  if (guard->m_viewModel) guard->m_viewModel->setSavedNickname(sent);
  if (Navigator* navigator = nearestNavigator(guard.get())) navigator->pop(QVariant(true));
}

// If "Sky" is saved and "Skylar" was typed, the view model holds "Skylar" until this line puts
// "Sky" back. Without it the profile page would show a name that was not saved.
void ProfileNameEditPage::cancel() {
  if (m_viewModel) m_viewModel->setNickname(m_viewModel->savedNickname());
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop(QVariant(false));
}

void ProfileNameEditPage::keyPressEvent(QKeyEvent* event) {
  // Escape does the same as the cancel button, and accepting the event keeps it from travelling on
  // to the parent widget.
  if (event->key() == Qt::Key_Escape) {
    cancel();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ProfileNameEditPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  setStyleSheet(QStringLiteral("#profileNameEditPage { background: %1; }").arg(styleSheetColor(colors.pageBackground)));
  const QString button = QStringLiteral(
                             "QPushButton { color: %1; background: transparent; border: none; padding: 8px 12px; }"
                             "QPushButton:disabled { color: %2; }")
                             .arg(styleSheetColor(colors.primaryText), styleSheetColor(colors.tertiaryText));
  m_cancel->setFont(kitFont(16));
  m_cancel->setStyleSheet(button);
  m_done->setFont(kitFont(16, QFont::DemiBold));
  m_done->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 12px; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(styleSheetColor(colors.accent), styleSheetColor(colors.tertiaryText)));
  m_field->setFont(kitFont(17));
  m_field->setStyleSheet(
      QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; padding: 10px 0; }")
          .arg(styleSheetColor(colors.primaryText)));
  // The sheet above names one text colour, so the hint gets its paler colour through the palette.
  setKeptPaletteColor(m_field, QPalette::PlaceholderText, colors.tertiaryText);
}

}  // namespace tovan
