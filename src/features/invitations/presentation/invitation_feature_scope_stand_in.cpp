/*
 * Hosts one child widget in a layout without margins and keeps a key and a token beside it.
 */
#include "features/invitations/presentation/invitation_feature_scope_stand_in.h"

#include <QVBoxLayout>

namespace tovan {

InvitationFeatureScopeStandIn::InvitationFeatureScopeStandIn(QString key, std::optional<QString> accessToken,
                                                             QWidget* parent)
    : QWidget(parent), m_key(std::move(key)), m_accessToken(std::move(accessToken)) {
  setObjectName(QStringLiteral("invitationFeatureScope"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void InvitationFeatureScopeStandIn::setChild(QWidget* child) {
  // Passing the current child again must stop here, or the steps below would delete the widget
  // that is to stay.
  if (child == m_child) return;
  if (m_child) {
    layout()->removeWidget(m_child);
    m_child->deleteLater();
  }
  m_child = child;
  if (child) layout()->addWidget(child);
}

}  // namespace tovan
