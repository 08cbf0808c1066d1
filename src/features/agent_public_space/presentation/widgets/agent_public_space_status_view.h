#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "features/agent_public_space/presentation/providers/agent_public_space_view_model.h"

class QPushButton;

namespace tovan {

class AppStatusMessage;

// The empty and error states of the space list: an icon and a message centred in the free space and, with a
// retry action, a full-width outlined "重试" button below.
class AgentPublicSpaceStatusView : public QWidget {
  Q_OBJECT
 public:
  AgentPublicSpaceStatusView(AgentPublicSpaceStatusKind kind, std::optional<QString> message = std::nullopt,
                             std::function<void()> onRetry = {}, QWidget* parent = nullptr);

  AgentPublicSpaceStatusKind kind() const { return m_kind; }
  QString message() const;
  // Null without a retry action.
  QPushButton* retryButton() const { return m_retry; }

  static QString messageFor(AgentPublicSpaceStatusKind kind, const std::optional<QString>& message);

 private:
  AgentPublicSpaceStatusKind m_kind;
  AppStatusMessage* m_message = nullptr;
  QPushButton* m_retry = nullptr;
};

}  // namespace tovan
