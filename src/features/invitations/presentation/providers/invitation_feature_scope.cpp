/*
 * Creates, hands out and retires the invitation view models around one hosted child widget. The
 * registration view model exists from construction on, while the details view model exists only as
 * long as the trimmed token is not empty. setAccessToken() moves between these cases, and
 * viewModelsChanged() is emitted when the details object appears or goes. Descendants reach the
 * scope by walking up their parents.
 */
#include "features/invitations/presentation/providers/invitation_feature_scope.h"

#include <QVBoxLayout>

#include "features/invitations/data/live_invitation_repository.h"

namespace tovan {

InvitationFeatureScope::InvitationFeatureScope(QString key, std::optional<QString> accessToken, QWidget* parent,
                                               RepositoryFactory repositories)
    : QWidget(parent),
      m_key(std::move(key)),
      m_token(accessToken.value_or(QString()).trimmed()),
      m_repositories(std::move(repositories)),
      m_registration(new InvitationRegistrationViewModel(this)) {
  setObjectName(QStringLiteral("invitationFeatureScope"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (!m_token.isEmpty()) m_details = new InvitationDetailsViewModel(repositoryFor(m_token), nullptr, nullptr, this);
}

InvitationFeatureScope::~InvitationFeatureScope() {
  // The view model is a child and is deleted only later, by the base destructor; disposing it
  // first stops its signals during that teardown.
  if (m_details) m_details->dispose();
}

std::shared_ptr<InvitationRepository> InvitationFeatureScope::repositoryFor(const QString& token) const {
  return m_repositories ? m_repositories(token) : LiveInvitationRepository::create(token);
}

void InvitationFeatureScope::setAccessToken(std::optional<QString> token) {
  // No token and a blank one both become "", and " abc " equals "abc", so such changes do nothing.
  const QString normalised = token.value_or(QString()).trimmed();
  if (normalised == m_token) return;
  m_token = normalised;
  if (m_token.isEmpty()) {
    if (!m_details) return;
    InvitationDetailsViewModel* details = m_details;
    // Cleared before the signal so that listeners already see no details. deleteLater() keeps the
    // object alive until control returns to the event loop.
    m_details = nullptr;
    details->dispose();
    details->deleteLater();
    Q_EMIT viewModelsChanged();
    return;
  }
  if (m_details) {
    // The object stays the same, so pages keep their pointer and viewModelsChanged() is not
    // emitted.
    m_details->replaceRepository(repositoryFor(m_token));
    return;
  }
  m_details = new InvitationDetailsViewModel(repositoryFor(m_token), nullptr, nullptr, this);
  Q_EMIT viewModelsChanged();
}

void InvitationFeatureScope::setChild(QWidget* child) {
  if (child == m_child) return;
  if (m_child) {
    layout()->removeWidget(m_child);
    m_child->deleteLater();
  }
  m_child = child;
  if (child) layout()->addWidget(child);
}

InvitationRegistrationViewModel* InvitationFeatureScope::createRegistrationViewModel(QObject* parent) {
  // Without a parent the caller owns the result and must delete it.
  return new InvitationRegistrationViewModel(parent);
}

InvitationFeatureScope* InvitationFeatureScope::of(const QWidget* widget) {
  // The search starts at the widget itself, so a scope passed in finds itself.
  for (const QWidget* current = widget; current; current = current->parentWidget()) {
    if (auto* scope = qobject_cast<InvitationFeatureScope*>(const_cast<QWidget*>(current))) return scope;
  }
  return nullptr;
}

InvitationRegistrationViewModel* InvitationFeatureScope::maybeRegistrationViewModelOf(const QWidget* widget) {
  InvitationFeatureScope* scope = of(widget);
  return scope ? scope->registrationViewModel() : nullptr;
}

InvitationDetailsViewModel* InvitationFeatureScope::maybeDetailsViewModelOf(const QWidget* widget) {
  InvitationFeatureScope* scope = of(widget);
  return scope ? scope->detailsViewModel() : nullptr;
}

}  // namespace tovan
