#pragma once

#include <QPointer>
#include <QWidget>

#include "features/profile/presentation/providers/profile_group_metrics_view_model.h"

class QLabel;

namespace tovan {

// Three equal cards under the user's name: friends, group chats (live from the metrics view model, "0" without
// one) and agents.
class ProfileMetricsRow : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileMetricsRow(QWidget* parent = nullptr);

  void setCounts(int friendCount, int agentCount);
  void setGroupMetrics(ProfileGroupMetricsViewModel* viewModel);
  QString friendValue() const;
  QString groupValue() const;
  QString agentValue() const;

 private:
  void refreshGroups();

  QPointer<ProfileGroupMetricsViewModel> m_groups;
  QMetaObject::Connection m_groupConnection;
  QLabel* m_friends;
  QLabel* m_groupCount;
  QLabel* m_agents;
};

}  // namespace tovan
