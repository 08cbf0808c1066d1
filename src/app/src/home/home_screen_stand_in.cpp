#include "app/src/home/home_screen_stand_in.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/detached.h"

namespace tovan {

HomeScreenStandIn::HomeScreenStandIn(HomeScreenInputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("homeScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(48, 48, 48, 48);
  layout->setSpacing(12);
  layout->addStretch(2);
  m_name = new QLabel(this);
  m_name->setObjectName(QStringLiteral("homeUserName"));
  m_name->setAlignment(Qt::AlignCenter);
  QFont nameFont = m_name->font();
  nameFont.setPixelSize(28);
  m_name->setFont(nameFont);
  layout->addWidget(m_name);
  m_account = new QLabel(this);
  m_account->setObjectName(QStringLiteral("homeUserAccount"));
  m_account->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_account);
  layout->addSpacing(24);
  m_logout = new QPushButton(QStringLiteral("退出登录"), this);
  m_logout->setObjectName(QStringLiteral("homeLogoutButton"));
  layout->addWidget(m_logout, 0, Qt::AlignHCenter);
  layout->addStretch(3);
  connect(m_logout, &QPushButton::clicked, this,
          [this] { runDetached(signOut(), QStringLiteral("Signing out failed")); });
  showInputs();
}

void HomeScreenStandIn::setInputs(HomeScreenInputs inputs) {
  m_inputs = std::move(inputs);
  showInputs();
}

void HomeScreenStandIn::showInputs() {
  m_name->setText(m_inputs.profile.name);
  m_account->setText(m_inputs.profile.account);
}

QCoro::Task<void> HomeScreenStandIn::signOut() {
  if (!m_inputs.onLogout) co_return;
  QPointer<HomeScreenStandIn> self(this);
  const auto logout = m_inputs.onLogout;
  m_logout->setEnabled(false);
  std::exception_ptr failure;
  try {
    co_await logout();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) m_logout->setEnabled(true);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tovan
