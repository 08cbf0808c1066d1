/*
 * Builds a password form in code and runs a sign-in from it. Edits to either field recompute
 * whether the button is enabled, and a click or Return in the password field starts a detached
 * coroutine. That coroutine marks the form busy, awaits the controller and passes the user to the
 * callback; an exception it catches becomes the text under the fields. The busy flag links the
 * coroutine to the enabled check, so a second attempt can't start before the first has ended.
 */
#include "features/auth/presentation/auth_screen_stand_in.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "features/auth/domain/auth_controller.h"
#include "shared/widgets/frame_scheduler.h"

namespace tovan {

AuthScreenStandIn::AuthScreenStandIn(OnAuthenticated onAuthenticated, std::function<QCoro::Task<void>()> warmUp,
                                     QWidget* parent)
    : QWidget(parent), m_onAuthenticated(std::move(onAuthenticated)) {
  setObjectName(QStringLiteral("authScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(12);
  // Spare height is split 2 to 3 between this stretch and the one at the end, so the form sits a
  // little above the middle: 100 spare pixels give about 40 above and 60 below.
  layout->addStretch(2);
  auto* brand = new QLabel(QStringLiteral("Tovan"), this);
  brand->setObjectName(QStringLiteral("authBrand"));
  brand->setAlignment(Qt::AlignCenter);
  QFont brandFont = brand->font();
  brandFont.setPixelSize(32);
  brand->setFont(brandFont);
  layout->addWidget(brand);
  auto* notice = new QLabel(QStringLiteral("登录"), this);
  notice->setAlignment(Qt::AlignCenter);
  layout->addWidget(notice);
  layout->addSpacing(16);

  m_identifier = new QLineEdit(this);
  m_identifier->setObjectName(QStringLiteral("authIdentifierField"));
  m_identifier->setPlaceholderText(QStringLiteral("邮箱或手机号"));
  layout->addWidget(m_identifier);
  m_password = new QLineEdit(this);
  m_password->setObjectName(QStringLiteral("authPasswordField"));
  m_password->setPlaceholderText(QStringLiteral("密码"));
  m_password->setEchoMode(QLineEdit::Password);
  layout->addWidget(m_password);
  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("authErrorText"));
  m_error->setWordWrap(true);
  m_error->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_error);
  m_submit = new QPushButton(QStringLiteral("登录"), this);
  m_submit->setObjectName(QStringLiteral("authLoginButton"));
  layout->addWidget(m_submit);
  layout->addStretch(3);

  connect(m_identifier, &QLineEdit::textChanged, this, &AuthScreenStandIn::updateSubmitEnabled);
  connect(m_password, &QLineEdit::textChanged, this, &AuthScreenStandIn::updateSubmitEnabled);
  const auto start = [this] {
    // Return in the password field bypasses the button, so this check is what stops an empty or
    // busy form from submitting.
    if (m_submit->isEnabled()) runDetached(submit(), QStringLiteral("Signing in failed"));
  };
  connect(m_submit, &QPushButton::clicked, this, start);
  connect(m_password, &QLineEdit::returnPressed, this, start);
  updateSubmitEnabled();

  if (warmUp) {
    FrameScheduler::instance().afterNextFrame(
        this, [warmUp] { runDetached(warmUp(), QStringLiteral("Network warm-up failed")); });
  }
}

void AuthScreenStandIn::updateSubmitEnabled() {
  // The identifier is trimmed but the password is not: three spaces count as an empty identifier,
  // yet as a filled password.
  m_submit->setEnabled(!m_busy && !m_identifier->text().trimmed().isEmpty() && !m_password->text().isEmpty());
}

QCoro::Task<void> AuthScreenStandIn::submit() {
  // The widget may be destroyed while the coroutine is suspended, so the pointer is tested after
  // an await before members are used. The inputs and the callback are copied into locals for the
  // same reason.
  QPointer<AuthScreenStandIn> self(this);
  const QString identifier = m_identifier->text().trimmed();
  const QString password = m_password->text();
  const OnAuthenticated onAuthenticated = m_onAuthenticated;
  m_busy = true;
  m_error->clear();
  updateSubmitEnabled();

  QString failure;
  try {
    AuthController controller(AuthRepository::create());
    const AuthSession session = co_await controller.loginByPassword(identifier, password);
    if (!self) co_return;
    const AuthenticatedUser user = AuthController::authenticatedUserFromSession(session, session.created);
    // An exception from the callback also reaches the handlers below and is shown like a failed
    // login.
    if (onAuthenticated) co_await onAuthenticated(user, session.created);
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const std::exception&) {
    failure = QStringLiteral("请求失败，请稍后重试。");
  }
  // Success comes through here too if the widget still exists: the failure text is then empty,
  // which clears the label.
  if (!self) co_return;
  m_busy = false;
  m_error->setText(failure);
  updateSubmitEnabled();
}

}  // namespace tovan
