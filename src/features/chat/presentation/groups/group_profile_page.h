#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

#include "features/chat/domain/groups/group_member_rules.h"
#include "features/chat/presentation/groups/group_confirm_dialog.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace tovan {

class GroupMemberGrid;
class GroupProfileViewModel;

// "群聊资料": the group's name (editable by the owner of a live group), its members as a grid with the
// operations the viewer may run, and the owner's "解散群聊". Every change is handed to onSummaryChanged; the
// page never touches the home's lists itself.
class GroupProfilePage : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    QString currentUserId;
    // Read at every rebuild, so they follow the host's lists.
    std::function<QSet<QString>()> ownAgentIds;
    std::function<QHash<QString, QString>()> agentAvatarUrlsById;
    std::function<void(const DmConversationSummary&)> onSummaryChanged;
    std::function<void()> onAddMembers;
    std::function<void(const ChatConversationMember&)> onMemberTap;
  };

  // The view model belongs to the caller and outlives the page.
  GroupProfilePage(GroupProfileViewModel* viewModel, Inputs inputs, QWidget* parent = nullptr);
  ~GroupProfilePage() override;

  GroupProfileViewModel* viewModel() const { return m_viewModel; }
  void setAddMembersHandler(std::function<void()> onAddMembers) { m_inputs.onAddMembers = std::move(onAddMembers); }
  QLineEdit* nameField() const { return m_name; }
  GroupMemberGrid* memberGrid() const { return m_grid; }
  QWidget* disbandTile() const { return m_disband; }
  QWidget* disbandedBanner() const { return m_banner; }
  QLabel* memberCountLabel() const { return m_memberCount; }
  const QString& lastSavedTitle() const { return m_lastSavedTitle; }
  // The confirmation shown now (name, member operation or disband), or null.
  GroupConfirmDialog* openDialog() const { return m_dialog; }

  // What the page does on its own triggers, callable directly.
  void confirmMemberOperation(const GroupMemberOperation& operation);
  void confirmDisband();
  // The name field lost its focus.
  void nameEditingFinished();
  // Back.
  void close();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void rebuild();
  void restyle();
  bool isShownPage() const;
  void toast(const QString& text);
  void publishSummary();
  QCoro::Task<void> openingRefresh();
  QCoro::Task<void> saveName(QString title);
  QCoro::Task<void> runMemberOperation(GroupMemberOperation operation);
  QCoro::Task<void> runDisband();

  QPointer<GroupProfileViewModel> m_viewModel;
  Inputs m_inputs;
  QString m_lastSavedTitle;
  bool m_nameDialogOpen = false;
  bool m_saving = false;
  bool m_closed = false;
  QPointer<GroupConfirmDialog> m_dialog;

  QWidget* m_header;
  QScrollArea* m_scroll;
  QWidget* m_banner;
  QLabel* m_bannerText;
  QLabel* m_nameLabel;
  QLineEdit* m_name;
  QLabel* m_memberCount;
  GroupMemberGrid* m_grid;
  QWidget* m_disband;
};

}  // namespace tovan
