#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/agent_public_space/presentation/providers/agent_publication_view_model.h"

namespace tovan {

// Opens the agent's default external-permission page and completes when it is closed (must not be a capturing
// lambda coroutine).
using AgentPublicationConfigurePermission = std::function<QCoro::Task<void>()>;

// The publication flow of one switch turn, over the context: the action available now; a missing default
// permission first shows "需要配置对外权限才能进行公开操作" and the permission page, then reloads the status and
// goes on only when it is configured; every change is confirmed in its dialog; the outcome is a toast
// ("公开成功", "下架成功" or the error). Does nothing while nothing is loaded, a load or a change runs.
QCoro::Task<void> runAgentPublicationToggle(QPointer<QWidget> context, QPointer<AgentPublicationViewModel> viewModel,
                                            AgentPublicationConfigurePermission configurePermission);

// The switch of the row (on = published); painted, keyed "agent-publication-switch".
class AgentPublicationSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AgentPublicationSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {48, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// "公开到空间" (or "下架公开" while published) with a globe icon and the switch; the switch reacts only when the
// agent can be managed now and an action is available, and runs runAgentPublicationToggle.
class AgentPublicationEntryRow : public QWidget {
  Q_OBJECT
 public:
  AgentPublicationEntryRow(AgentPublicationViewModel* viewModel, bool canManage,
                           AgentPublicationConfigurePermission configurePermission, QWidget* parent = nullptr);

  AgentPublicationSwitch* toggle() const { return m_switch; }
  void setConfigurePermission(AgentPublicationConfigurePermission configurePermission) {
    m_configurePermission = std::move(configurePermission);
  }
  // Whether the agent can be managed now (its owner's sheet changes it as the agent's state changes).
  void setCanManage(bool canManage) {
    m_canManage = canManage;
    sync();
  }
  QString label() const;
  QSize sizeHint() const override { return {320, 56}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void sync();
  void handleChanged();

  QPointer<AgentPublicationViewModel> m_viewModel;
  bool m_canManage;
  AgentPublicationConfigurePermission m_configurePermission;
  AgentPublicationSwitch* m_switch;
};

// "状态" with "在线" or "离线" (prefixed "公开-" while published), green while the agent is online.
class AgentPublicationStatusInfoRow : public QWidget {
  Q_OBJECT
 public:
  AgentPublicationStatusInfoRow(AgentPublicationViewModel* viewModel, bool online, QWidget* parent = nullptr);
  QString value() const;

 private:
  void sync();

  QPointer<AgentPublicationViewModel> m_viewModel;
  bool m_online;
  QWidget* m_row = nullptr;
};

}  // namespace tovan
