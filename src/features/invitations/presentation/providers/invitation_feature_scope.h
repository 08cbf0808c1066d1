#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "features/invitations/domain/invitation_registration_view_model.h"
#include "features/invitations/presentation/providers/invitation_details_view_model.h"

namespace tovan {

// Owner of the invitation view models of one session, above the first screen: the registration code typed at
// sign-in for the scope's whole life and, while there is an access token, the user's invitation details.
// Screens below it find both through maybe…Of and follow viewModelsChanged.
class InvitationFeatureScope : public QWidget {
  Q_OBJECT
 public:
  using RepositoryFactory = std::function<std::shared_ptr<InvitationRepository>(const QString& token)>;

  // Without a factory, LiveInvitationRepository::create.
  InvitationFeatureScope(QString key, std::optional<QString> accessToken, QWidget* parent = nullptr,
                         RepositoryFactory repositories = {});
  ~InvitationFeatureScope() override;

  QString key() const { return m_key; }
  // The trimmed token ("" without one).
  QString accessToken() const { return m_token; }
  // Another token of the same scope: none disposes the details, a new one hands its repository to them.
  void setAccessToken(std::optional<QString> token);

  // Replaces the hosted first screen (the scope takes ownership).
  void setChild(QWidget* child);
  QWidget* child() const { return m_child; }

  InvitationRegistrationViewModel* registrationViewModel() const { return m_registration; }
  InvitationDetailsViewModel* detailsViewModel() const { return m_details; }

  // A registration view model of the caller's own, for a sign-in screen without a scope above it.
  static InvitationRegistrationViewModel* createRegistrationViewModel(QObject* parent = nullptr);
  // The nearest scope above the widget, or none.
  static InvitationFeatureScope* of(const QWidget* widget);
  static InvitationRegistrationViewModel* maybeRegistrationViewModelOf(const QWidget* widget);
  // None outside a scope and while the scope has no token.
  static InvitationDetailsViewModel* maybeDetailsViewModelOf(const QWidget* widget);

 Q_SIGNALS:
  // A view model object was replaced (made or dropped).
  void viewModelsChanged();

 private:
  std::shared_ptr<InvitationRepository> repositoryFor(const QString& token) const;

  QString m_key;
  QString m_token;
  RepositoryFactory m_repositories;
  InvitationRegistrationViewModel* m_registration;
  QPointer<InvitationDetailsViewModel> m_details;
  QWidget* m_child = nullptr;
};

}  // namespace tovan
