#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "features/agents/presentation/providers/agent_external_permission_view_model.h"

namespace tovan {

class AgentExternalPermissionPanel;
class AgentExternalPermissionRepository;

// The page of one permission target, pushed on the route stack. It makes its own gateway over the repository
// (so remembered resume failures live as long as the page) and loads at once. It pops itself once with true
// after a successful save or restore; leaving it otherwise pops with nothing. Escape leaves.
class AgentExternalPermissionPage : public QWidget {
  Q_OBJECT
 public:
  AgentExternalPermissionPage(std::shared_ptr<AgentExternalPermissionRepository> repository,
                              AgentPermissionTarget target,
                              std::optional<AgentPermissionTargetContext> targetContext = std::nullopt,
                              bool readOnly = false, QWidget* parent = nullptr);
  ~AgentExternalPermissionPage() override;

  AgentExternalPermissionViewModel* viewModel() const { return m_viewModel; }
  AgentExternalPermissionPanel* panel() const { return m_panel; }
  bool hasClosed() const { return m_closed; }

 Q_SIGNALS:
  // Once, with the page's result, just before it pops (also when there is no route stack to pop).
  void finished(bool saved);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void handleChange();
  void leave();

  QPointer<AgentExternalPermissionViewModel> m_viewModel;
  AgentExternalPermissionPanel* m_panel;
  bool m_closed = false;
};

}  // namespace tovan
