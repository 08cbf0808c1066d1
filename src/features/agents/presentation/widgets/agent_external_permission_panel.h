#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "features/agents/data/models/agent_external_permission_models.h"

class QScrollArea;
class QVBoxLayout;

namespace tovan {

class AgentExternalPermissionViewModel;
class V4Header;

// The two choices of the permission mode.
enum class PermissionModeChoice { skillLimited, fullAccess };

// The two-segment mode control: "按 Skill 开放" and "全权开放". Left and Right move the choice when focused.
class PermissionModeSegments : public QWidget {
  Q_OBJECT
 public:
  PermissionModeSegments(PermissionModeChoice choice, std::function<void(PermissionModeChoice)> onChoose,
                         QWidget* parent = nullptr);
  PermissionModeChoice choice() const { return m_choice; }
  QRect segmentRect(PermissionModeChoice choice) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void choose(PermissionModeChoice choice);

  PermissionModeChoice m_choice;
  std::function<void(PermissionModeChoice)> m_onChoose;
};

// One Skill with its check box, name and description; it toggles when it may be changed.
class PermissionSkillRow : public QAbstractButton {
  Q_OBJECT
 public:
  PermissionSkillRow(const AgentAuthorizableSkillDto& skill, bool ticked, bool changeable, QWidget* parent = nullptr);
  bool isTicked() const { return m_ticked; }
  bool isChangeable() const { return m_changeable; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRectF textRect(int width) const;

  AgentAuthorizableSkillDto m_skill;
  bool m_ticked;
  bool m_changeable;
};

// The permission page's body: a spinner while loading, else the title bar, the banners, the target card, the
// mode, the Skills or the full-access summary, and the save and restore actions. It redraws once per event-loop
// turn after the view model changes.
class AgentExternalPermissionPanel : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kNoSkillsNotice =
      QStringLiteral("当前没有可开放的自定义 Skill，将仅开放 OpenClaw / Hermes 内置默认能力。");

  explicit AgentExternalPermissionPanel(AgentExternalPermissionViewModel* viewModel, QWidget* parent = nullptr);

  // Builds the pending redraw now (tests).
  void flush();

 Q_SIGNALS:
  void backRequested();

 private:
  void scheduleRebuild();
  void rebuild();
  QWidget* buildContent();
  void save();
  void confirmRestore();

  QPointer<AgentExternalPermissionViewModel> m_viewModel;
  QVBoxLayout* m_column;
  QWidget* m_loading = nullptr;
  V4Header* m_header = nullptr;
  QScrollArea* m_scroll = nullptr;
  bool m_rebuildPending = false;
  bool m_dialogOpen = false;
};

}  // namespace tovan
