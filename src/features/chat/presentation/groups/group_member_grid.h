#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/chat/domain/groups/group_member_rules.h"

namespace tovan {

// The members of a group as a painted grid: 4 columns of 66 px cells (avatar, name, role), an add tile last,
// a minus badge on the cells the viewer may remove, folded to 8 cells with "更多成员" past that.
class GroupMemberGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumns = 4;
  static constexpr int kRowHeight = 92;
  static constexpr int kRowGap = 12;
  static constexpr int kCellWidth = 66;
  static constexpr int kAvatar = 52;
  static constexpr int kBadge = 21;
  static constexpr int kMoreHeight = 32;

  struct Inputs {
    QList<ChatConversationMember> members;
    QString currentUserId;
    bool canManage = false;
    QSet<QString> ownAgentIds;
    QHash<QString, QString> agentAvatarUrlsById;
    bool canAddMembers = false;
    // A disbanded group offers no member operation at all.
    bool disbanded = false;
  };

  explicit GroupMemberGrid(QWidget* parent = nullptr);

  // Keeps the expanded state.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return m_inputs; }
  bool isExpanded() const { return m_expanded; }

  std::function<void()> onAddMembers;
  std::function<void(const GroupMemberOperation&)> onMemberOperation;
  std::function<void(const ChatConversationMember&)> onMemberTap;

  // Geometry, for painting, hit-testing and tests.
  GroupMemberGridFold fold() const;
  QRect cellRect(int cell) const;
  QRect avatarRect(int cell) const;
  QRect badgeRect(int cell) const;
  QRect addTileRect() const;
  QRect moreButtonRect() const;
  // The operation the member's cell offers (none: no badge).
  std::optional<GroupMemberOperation> operationFor(const ChatConversationMember& member) const;
  bool isTappable(const ChatConversationMember& member) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int cellCount() const;
  int heightFor(int cells, bool more) const;

  Inputs m_inputs;
  bool m_expanded = false;
};

}  // namespace tovan
