/*
 * Shows the user's name, account, a developer entry and a sign-out button beside a stacked detail
 * pane, on top of a HomeScreenState that runs the session. New inputs go to both the widget's own
 * copy and the state, then the labels are refreshed. The detail pane starts on the profile
 * settings page; the developer page is built on request, stacked over it and destroyed when
 * closed. Signing out goes through the state's logout().
 */
#include "app/src/home/home_screen_stand_in.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_config.h"
#include "features/dev_debug/presentation/dev_debug_sheet.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The page background the detail pane puts behind a page.
class PageBackground : public QWidget {
 public:
  explicit PageBackground(QWidget* parent = nullptr) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  // The colour is looked up at each paint, so a theme change shows at the next repaint without
  // anything being stored here.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), V4ThemeColors::of(this).surface);
  }
};

}  // namespace

// The inputs are copied into m_inputs before they are moved into the state. This relies on
// m_inputs being declared ahead of m_state in the class.
HomeScreenStandIn::HomeScreenStandIn(HomeScreenInputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(inputs), m_state(new HomeScreenState(std::move(inputs), {}, this)) {
  m_state->start();
  setObjectName(QStringLiteral("homeScreen"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* me = new QWidget(this);
  me->setObjectName(QStringLiteral("homeMeColumn"));
  auto* layout = new QVBoxLayout(me);
  layout->setContentsMargins(48, 48, 48, 48);
  layout->setSpacing(12);
  layout->addStretch(2);
  m_name = new QLabel(me);
  m_name->setObjectName(QStringLiteral("homeUserName"));
  m_name->setAlignment(Qt::AlignCenter);
  QFont nameFont = m_name->font();
  nameFont.setPixelSize(28);
  m_name->setFont(nameFont);
  layout->addWidget(m_name);
  m_account = new QLabel(me);
  m_account->setObjectName(QStringLiteral("homeUserAccount"));
  m_account->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_account);
  layout->addSpacing(24);
  auto* devDebugEntry = new QPushButton(QStringLiteral("开发调试"), me);
  devDebugEntry->setObjectName(QStringLiteral("homeDevDebugEntry"));
  layout->addWidget(devDebugEntry, 0, Qt::AlignHCenter);
  m_logout = new QPushButton(QStringLiteral("退出登录"), me);
  m_logout->setObjectName(QStringLiteral("homeLogoutButton"));
  layout->addWidget(m_logout, 0, Qt::AlignHCenter);
  layout->addStretch(3);
  row->addWidget(me, 2);

  m_detail = new QStackedWidget(this);
  m_detail->setObjectName(QStringLiteral("homeMeDetailPane"));
  m_profileSettings = new QWidget(m_detail);
  m_profileSettings->setObjectName(QStringLiteral("homeProfileSettings"));
  m_detail->addWidget(m_profileSettings);
  // Stretch 3 against the left column's 2 shares the width 2:3: with 1000 pixels the column gets
  // about 400 and the detail pane 600, minimum sizes permitting.
  row->addWidget(m_detail, 3);

  connect(devDebugEntry, &QPushButton::clicked, this, &HomeScreenStandIn::openDevDebugPage);
  connect(m_logout, &QPushButton::clicked, this,
          [this] { runDetached(signOut(), QStringLiteral("Signing out failed")); });
  showInputs();
}

void HomeScreenStandIn::setInputs(HomeScreenInputs inputs) {
  m_inputs = inputs;
  m_state->setInputs(std::move(inputs));
  showInputs();
}

void HomeScreenStandIn::showInputs() {
  m_name->setText(m_inputs.profile.name);
  m_account->setText(m_inputs.profile.account);
}

DevDebugSheet* HomeScreenStandIn::devDebugPage() const { return m_devDebug; }

void HomeScreenStandIn::openDevDebugPage() {
  // An open page is brought to the front as it is, so its contents survive a second click on the
  // entry.
  if (m_devDebug) {
    m_detail->setCurrentWidget(m_devDebugBackground);
    return;
  }
  auto* background = new PageBackground(m_detail);
  background->setObjectName(QStringLiteral("homeDevDebugPage"));
  // The close callback holds a guard instead of a bare pointer, so a call that comes after this
  // widget is gone does nothing.
  const AwaitGuard self(this);
  m_devDebug = new DevDebugSheet(
      ApiConfig::resolve().baseUrl(), m_inputs.onLocalDataReset, m_inputs.onLocalDataResetComplete,
      [self] {
        if (self) self->closeDevDebugPage();
      },
      background);
  background->layout()->addWidget(m_devDebug);
  m_devDebugBackground = background;
  m_detail->addWidget(background);
  m_detail->setCurrentWidget(background);
}

void HomeScreenStandIn::closeDevDebugPage() {
  m_detail->setCurrentWidget(m_profileSettings);
  if (!m_devDebugBackground) return;
  // Removing a widget from the stack does not delete it, so its deletion is requested separately
  // below.
  m_detail->removeWidget(m_devDebugBackground);
  // The back button that got here is still on the stack.
  m_devDebugBackground->deleteLater();
  // The deferred deletion has not run yet, so the pointers would still be set. Clearing them now
  // makes the next open build a new page instead of showing the one about to go.
  m_devDebugBackground = nullptr;
  m_devDebug = nullptr;
}

// The button stays disabled while the sign-out runs, which keeps a second click from starting
// another one.
QCoro::Task<void> HomeScreenStandIn::signOut() {
  if (!m_inputs.onLogout) co_return;
  const AwaitGuard self(this);
  m_logout->setEnabled(false);
  // The exception is kept and rethrown at the end, so success and failure share the step that
  // enables the button again, and runDetached still receives the failure.
  std::exception_ptr failure;
  try {
    co_await m_state->logout();
  } catch (...) {
    failure = std::current_exception();
  }
  // A sign-out can end with this widget destroyed, so the button is touched only while the guard
  // holds.
  if (self) m_logout->setEnabled(true);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tovan
