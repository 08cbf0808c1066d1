/*
 * Lays out a finished cancellation result as one centred column: a heading, the status, the two
 * times and a button that hands control back through the stored callback. The result is read once,
 * while the constructor runs, so the labels are never refreshed afterwards. All child widgets are
 * parented to the page and go away with it.
 */
#include "features/auth/presentation/account_cancellation_success_page_stand_in.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovan {
namespace {

// An invalid time gives an empty string, so its label keeps its place in the layout but shows no
// text.
QString localTime(const QDateTime& time) {
  return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

QLabel* centredLabel(const QString& text, const QString& name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

AccountCancellationSuccessPageStandIn::AccountCancellationSuccessPageStandIn(AccountCancellationResult result,
                                                                             std::function<void()> onReturnToLogin,
                                                                             QWidget* parent)
    : QWidget(parent), m_result(std::move(result)), m_onReturnToLogin(std::move(onReturnToLogin)) {
  setObjectName(QStringLiteral("accountCancellationSuccessPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(12);
  // The stretches 2 here and 3 at the end place the block above the middle: of 100 spare pixels,
  // 40 go above it and 60 below.
  layout->addStretch(2);
  auto* title = centredLabel(QStringLiteral("注销申请已提交"), QStringLiteral("accountCancellationTitle"), this);
  QFont titleFont = title->font();
  titleFont.setPixelSize(24);
  title->setFont(titleFont);
  layout->addWidget(title);
  // Reads m_result because the parameter was already moved from in the initializer list.
  layout->addWidget(centredLabel(m_result.status, QStringLiteral("accountCancellationStatus"), this));
  layout->addWidget(
      centredLabel(localTime(m_result.requestedAt), QStringLiteral("accountCancellationRequestedAt"), this));
  layout->addWidget(
      centredLabel(localTime(m_result.finalizeAt), QStringLiteral("accountCancellationFinalizeAt"), this));
  layout->addSpacing(24);
  m_returnButton = new QPushButton(QStringLiteral("返回登录"), this);
  m_returnButton->setObjectName(QStringLiteral("accountCancellationReturnButton"));
  layout->addWidget(m_returnButton, 0, Qt::AlignHCenter);
  layout->addStretch(3);
  connect(m_returnButton, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw, so a page built without a callback ignores the
    // click.
    if (m_onReturnToLogin) m_onReturnToLogin();
  });
}

}  // namespace tovan
