#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/chat/presentation/agent_cards/agent_task_cancel_view_model.h"
#include "shared/widgets/v4_theme_colors.h"

class QVBoxLayout;

namespace tovan {

// The list of cancellable tasks: per task its id, a reply preview, the last failure and a "取消" button
// (key "agent-task-cancel-row-" + task id; "取消中" and disabled while the task is being cancelled).
class AgentTaskCancelSheet : public QWidget {
  Q_OBJECT
 public:
  AgentTaskCancelSheet(QList<AgentTaskCancelListItem> tasks, std::function<bool(const QString&)> isCancelling,
                       std::function<std::optional<QString>(const QString&)> cancelFailureReason,
                       std::function<void(const QString&)> onCancel, QWidget* parent = nullptr);

  // The content of trimmed text: empty "智能体任务", over 60 UTF-16 units its first 60 and "...".
  static QString replyPreview(const QString& content);
  void setTasks(QList<AgentTaskCancelListItem> tasks);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  // Gives the rows' texts and dividers the current theme's colours.
  void restyle();
  QList<AgentTaskCancelListItem> m_tasks;
  std::function<bool(const QString&)> m_isCancelling;
  std::function<std::optional<QString>(const QString&)> m_cancelFailureReason;
  std::function<void(const QString&)> m_onCancel;
  QVBoxLayout* m_rows;
  // The rows' coloured parts with their colour role: a label's text, a divider's fill.
  QList<std::pair<QPointer<QWidget>, QColor V4ThemeColors::*>> m_coloured;
};

// Shows the sheet for a view model at the bottom of the window over a dimming barrier; the sheet follows the
// view model's notifications and closes on a barrier tap, on Escape, or when the view model goes away.
// Nothing opens without a view model or without tasks; answers the overlay (null when nothing opened).
QWidget* openAgentTaskCancelSheet(QWidget* context, AgentTaskCancelViewModel* viewModel);

}  // namespace tovan
