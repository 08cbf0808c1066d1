#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/agents/domain/relationships/agent_relationship.h"

namespace tovan {

class NorviAvatar;
class ConversationBadgeIcon;

enum class AgentRelationshipDeleteKind { friend_, group };

// The confirmation text before deleting a relationship.
QString agentRelationshipDeleteDialogContent(const AgentRelationship& relationship, const QString& agentName);
// Asks "删除会话？" with that text; true only when the owner confirmed.
QCoro::Task<bool> showAgentRelationshipDeleteDialog(QWidget* context, QString agentName,
                                                    AgentRelationship relationship);

// The small badges of a relationship row.
class AgentRelationshipStatusBadge : public QWidget {
  Q_OBJECT
 public:
  // "失效" in the warning colours; with overridden true "单独配置" in the primary colour instead.
  explicit AgentRelationshipStatusBadge(bool overridden = false, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_overridden;
};

// One relationship row: avatar, name and subtitle, badges and a chevron. A tap opens the history unless the
// relationship is being deleted.
class AgentConnectionManagementTile : public QWidget {
  Q_OBJECT
 public:
  AgentConnectionManagementTile(AgentRelationship relationship, bool isDeleting, QWidget* parent = nullptr);

  void setRelationship(const AgentRelationship& relationship, bool isDeleting);
  const AgentRelationship& relationship() const { return m_relationship; }
  // A divider along the bottom edge from this indent; none for the last row.
  void setDividerIndent(std::optional<int> indent) {
    m_dividerIndent = indent;
    update();
  }
  bool isDeleting() const { return m_deleting; }
  void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
  // Drops a press that became a swipe.
  void cancelPress() {
    m_pressed = false;
    update();
  }

  // The subtitle the row shows for the relationship.
  static QString subtitle(const AgentRelationship& relationship);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void rebuildAvatar();
  QRect trailingRect() const;

  AgentRelationship m_relationship;
  bool m_deleting;
  std::function<void()> m_onTap;
  QWidget* m_avatarHost;
  NorviAvatar* m_avatar = nullptr;
  ConversationBadgeIcon* m_groupBadge = nullptr;
  AgentRelationshipStatusBadge* m_overriddenBadge;
  AgentRelationshipStatusBadge* m_invalidBadge;
  bool m_pressed = false;
  std::optional<int> m_dividerIndent;
};

// A leftward drag on the row reveals "删除" (72 px); pressing it confirms and then runs onDelete, awaited. The
// action is off while the relationship is being deleted.
class AgentRelationshipSwipeDelete : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kActionWidth = 72;
  static constexpr double kDragSlop = 6;

  AgentRelationshipSwipeDelete(QString identifier, QString agentName, AgentRelationshipDeleteKind kind,
                               AgentConnectionManagementTile* child, QWidget* parent = nullptr);

  void setState(QString agentName, bool isActive, bool isDeleting);
  void setOnDelete(std::function<QCoro::Task<void>()> onDelete) { m_onDelete = std::move(onDelete); }
  AgentConnectionManagementTile* tile() const { return m_tile; }
  double offset() const { return m_offset; }
  bool isOpen() const { return m_offset > 0; }
  // Opens or closes the action (tests and the keyboard).
  void open();
  void close();
  // The revealed "删除" press.
  void pressDelete();
  QRect deleteRect() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<void> confirmAndDelete();
  void setOffset(double offset);
  void settle(double target);

  QString m_agentName;
  AgentRelationshipDeleteKind m_kind;
  AgentConnectionManagementTile* m_tile;
  bool m_active = true;
  bool m_deleting = false;
  bool m_running = false;
  std::function<QCoro::Task<void>()> m_onDelete;
  double m_offset = 0;
  std::optional<QPointF> m_pressAt;
  double m_startOffset = 0;
  bool m_dragging = false;
  QVariantAnimation m_animation;
};

}  // namespace tovan
