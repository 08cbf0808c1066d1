/*
 * Shows a labelled input for an invitation code with an error line and a fixed hint below it.
 * Typed text goes to the view model, whose changed() signal leads back to refresh(), which brings
 * input and error in line with it. The view model may be null; the field then takes text but
 * reports it nowhere.
 */
#include "features/invitations/presentation/widgets/invitation_code_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "features/invitations/domain/invitation_registration_view_model.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {}  // namespace

InvitationCodeField::InvitationCodeField(InvitationRegistrationViewModel* viewModel, QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_label(new QLabel(QStringLiteral("邀请码"), this)),
      m_input(new QLineEdit(this)),
      m_error(new QLabel(this)),
      m_helper(new QLabel(QStringLiteral("新用户注册必填，已有账号登录无需填写"), this)) {
  m_input->setObjectName(QStringLiteral("invitationCodeField"));
  m_input->setPlaceholderText(QStringLiteral("请输入邀请码"));
  m_input->setMaxLength(32);
  m_input->setAccessibleName(QStringLiteral("邀请码"));
  m_error->setObjectName(QStringLiteral("invitationCodeError"));
  m_error->setWordWrap(true);
  m_helper->setWordWrap(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(m_label);
  column->addWidget(m_input);
  column->addWidget(m_error);
  column->addWidget(m_helper);
  // textEdited fires for the user's edits only, not for setText(), so a text set by refresh() is
  // not sent back as input.
  connect(m_input, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (m_viewModel) m_viewModel->updateCode(text);
  });
  if (m_viewModel) connect(m_viewModel, &InvitationRegistrationViewModel::changed, this, [this] { refresh(); });
  followAppearance(this, [this] { restyle(); });
  restyle();
  refresh();
}

// restyle() leaves the input alone, so a sheet set here survives a change of appearance.
void InvitationCodeField::setInputStyleSheet(const QString& styleSheet) { m_input->setStyleSheet(styleSheet); }

void InvitationCodeField::refresh() {
  const QString code = m_viewModel ? m_viewModel->code() : QString();
  // After a keystroke the texts are already equal. Setting the text anyway would move the cursor
  // to the end while the user edits in the middle.
  if (m_input->text() != code) {
    const QSignalBlocker block(m_input);
    m_input->setText(code);
  }
  const QString error = m_viewModel ? m_viewModel->errorMessage() : QString();
  m_error->setText(error);
  // A hidden label takes no room in the layout, so the hint moves up when there is no error.
  m_error->setVisible(!error.isEmpty());
}

void InvitationCodeField::restyle() {
  // Read anew on each call, since the colours depend on the current appearance.
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_label->setFont(kitFont(13, QFont::Medium));
  m_label->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.primaryText)));
  m_error->setFont(kitFont(12));
  m_error->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.danger)));
  m_helper->setFont(kitFont(12));
  m_helper->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(colors.secondaryText)));
}

}  // namespace tovan
