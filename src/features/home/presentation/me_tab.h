#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/auth/domain/user_profile.h"
#include "features/home/presentation/me_tab_actions.h"
#include "shared/utils/models/agent_config.h"
#include "shared/widgets/icon_glyph.h"

class QLabel;
class QVBoxLayout;

namespace tovan {

class ElidedLabel;
class InvitationFeatureScope;
class InvitationSummarySection;
class NorviAvatar;
class ProfileGroupMetricsViewModel;
class ProfileMetricsRow;
class V4IconButton;

// One row of a settings panel: icon, title with an optional subtitle below it, and a chevron. A click,
// Enter or Space runs the action.
class ProfileActionTile : public QAbstractButton {
  Q_OBJECT
 public:
  ProfileActionTile(const IconGlyph& icon, const QString& title, std::optional<QString> subtitle,
                    std::function<void()> action, QWidget* parent = nullptr);

  void setSubtitle(std::optional<QString> subtitle);
  std::optional<QString> subtitle() const { return m_subtitle; }
  QString title() const { return m_title; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconGlyph m_icon;
  QString m_title;
  std::optional<QString> m_subtitle;
};

// The fourth tab of the home ("我的"): the user's card with the counts, and the entry to the settings.
// The home hands in its current values; the group count follows the metrics view model by itself.
class MeTab : public QWidget {
  Q_OBJECT
 public:
  explicit MeTab(MeTabActions actions, QWidget* parent = nullptr);

  void setUser(const UserProfile& user);
  // The friend count and the count of the user's own agents that have not failed (see countActiveAgents).
  void setCounts(int friendCount, int agentCount);
  // The live group count; none shows "0".
  void setGroupMetrics(ProfileGroupMetricsViewModel* viewModel);
  void setActions(MeTabActions actions) { m_actions = std::move(actions); }
  const MeTabActions& actions() const { return m_actions; }

  // How many of the user's own agents have not failed.
  static int countActiveAgents(const QList<AgentConfig>& ownAgents);
  // "Tovan号 " followed by the contact (e-mail, else phone, else nothing).
  static QString accountLine(const UserProfile& user);

  ProfileMetricsRow* metrics() const { return m_metrics; }
  // The invitation summary, shown while the invitation scope above has a signed-in user's view model.
  InvitationSummarySection* invitationSection() const;
  // Follows the nearest invitation scope (also done when the tab is shown).
  void syncInvitation();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void openInvitationDetails();

  void run(const std::function<void()>& action) const {
    if (action) action();
  }

  MeTabActions m_actions;
  QWidget* m_card;
  NorviAvatar* m_avatar;
  QAbstractButton* m_avatarButton;
  ElidedLabel* m_name;
  ElidedLabel* m_account;
  V4IconButton* m_edit;
  ProfileMetricsRow* m_metrics;
  QVBoxLayout* m_column = nullptr;
  QPointer<InvitationFeatureScope> m_invitationScope;
  QMetaObject::Connection m_scopeConnection;
  QPointer<InvitationSummarySection> m_invitationSection;
};

}  // namespace tovan
