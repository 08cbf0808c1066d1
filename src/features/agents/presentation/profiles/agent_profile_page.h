#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "features/agents/presentation/profiles/agent_profile_action.h"
#include "shared/widgets/icon_glyph.h"

class QVBoxLayout;

namespace tovan {

class AgentFilledActionButton;

// Everything the agent profile page shows, ready to show.
struct AgentProfilePageData {
  QString name;
  // "昵称：" line, shown when not blank.
  QString nickname;
  // "账号：" line, shown when not blank.
  QString ownerLabel;
  QString avatarUrl;
  QString fallbackAvatarUrl;
  QString sourceLabel;
  QString statusLabel;
  bool online = false;
  QString descriptionSummary;
  QString permissionTitle;
  // Shown in the warning colour when it reads "未配置".
  QString permissionSummary;

  friend bool operator==(const AgentProfilePageData&, const AgentProfilePageData&) = default;
};

struct AgentProfilePageConfig {
  AgentProfilePageData data;
  AgentProfileAction action = AgentProfileAction::requestAccess;
  bool submitting = false;
  bool showPrimaryAction = true;
  bool showBackButton = true;
  // A row without its callback shows no chevron and does nothing; the primary button without one is disabled;
  // the delete button exists only with onDelete.
  std::function<void()> onPrimaryAction;
  std::function<void()> onOpenDescription;
  std::function<void()> onOpenPermission;
  std::function<void()> onDelete;
  // Runs when the header's back button is pressed (the page's surface is closed when unset).
  std::function<void()> onBack;
};

// The read-only profile of someone else's agent with one primary action. It keeps no data of its own: the caller
// hands a new configuration with setConfig() whenever anything changes.
class AgentProfilePage : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kNotConfigured = QStringLiteral("未配置");

  explicit AgentProfilePage(AgentProfilePageConfig config, QWidget* parent = nullptr);

  void setConfig(AgentProfilePageConfig config);
  const AgentProfilePageConfig& config() const { return m_config; }

  // The label of a primary action as shown (while submitting too); empty for the waiting notice.
  static QString primaryActionLabel(AgentProfileAction action, bool submitting);

 private:
  void rebuild();
  QWidget* buildPrimaryAction();
  QWidget* buildRows();
  QWidget* buildDeleteButton();

  AgentProfilePageConfig m_config;
  QVBoxLayout* m_layout;
  QWidget* m_shell = nullptr;
};

// Whether a permission summary means "not configured" (shown as a warning).
bool isUnconfiguredPermissionSummary(const QString& summary);

// The full-width filled action of the agent and friend profiles in its outer spacing (24 left and right, 16
// above, the given spacing below). Disabled without a press callback.
QWidget* agentProfileFilledActionButton(const IconGlyph& icon, const QString& label, std::function<void()> onPressed,
                                        int bottomSpacing, QWidget* parent = nullptr);

}  // namespace tovan

namespace tovan {

// Pushes a page opened from an agent profile on the route stack of routeHost (else of the profile) and waits until
// it is gone. A profile floating beside a chat closes first: the pushed page takes its place.
QCoro::Task<void> pushFromAgentProfile(QPointer<QWidget> profile, QPointer<QWidget> routeHost, QWidget* page);

}  // namespace tovan
