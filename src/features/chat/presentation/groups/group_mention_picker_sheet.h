#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "features/chat/presentation/groups/group_mention_picker_view_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tovan {

class ChatComposer;
class ChatRepository;

// The picker's candidates as a list model over the view model.
class GroupMentionCandidateModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit GroupMentionCandidateModel(GroupMentionPickerViewModel* viewModel, QObject* parent = nullptr);
  void reload();
  const QList<GroupMentionPickerCandidate>& candidates() const { return m_candidates; }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  GroupMentionPickerViewModel* viewModel() const { return m_viewModel; }

 private:
  QPointer<GroupMentionPickerViewModel> m_viewModel;
  QList<GroupMentionPickerCandidate> m_candidates;
};

// "选择提醒的人": a bottom sheet over the group's members. A tap picks one member at once; in multi-select the
// rows toggle and «完成(n)» confirms the selection in the order it was made.
class GroupMentionPickerSheet : public QWidget {
  Q_OBJECT
 public:
  // The sheet owns the view model.
  GroupMentionPickerSheet(GroupMentionPickerViewModel* viewModel, std::function<void(MessageMentionTarget)> onPick,
                          std::function<void(QList<MessageMentionTarget>)> onConfirm, QWidget* parent = nullptr);

  GroupMentionPickerViewModel* viewModel() const { return m_viewModel; }
  QPushButton* modeButton() const { return m_mode; }
  QLineEdit* searchField() const { return m_search; }
  QListView* candidateList() const { return m_list; }
  QWidget* chipStrip() const { return m_chips; }
  // "loading", "retry", "empty" or "list".
  QString bodyState() const;
  QPushButton* retryButton() const { return m_retry; }
  QLabel* retryText() const { return m_retryText; }
  // Taps a row (as the user would).
  void activateRow(int row);

 Q_SIGNALS:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void restyle();

  GroupMentionPickerViewModel* m_viewModel;
  std::function<void(MessageMentionTarget)> m_onPick;
  std::function<void(QList<MessageMentionTarget>)> m_onConfirm;
  GroupMentionCandidateModel* m_model;
  QLabel* m_title;
  QPushButton* m_close;
  QPushButton* m_mode;
  QWidget* m_searchBox;
  QWidget* m_chips;
  QLineEdit* m_search;
  QPushButton* m_clear;
  QStackedWidget* m_body;
  QWidget* m_loading;
  QWidget* m_retryBox;
  QPushButton* m_retry;
  QLabel* m_retryText;
  QLabel* m_empty;
  QListView* m_list;
};

// Shows the sheet at the bottom of the context's window (60 % of its height) over a dimming barrier; a pick or
// a confirm runs its action and closes it; Escape or a click on the barrier closes it. Starts the view model's
// load without waiting. Answers the sheet (null without a window).
GroupMentionPickerSheet* showGroupMentionPicker(QWidget* context, GroupMentionPickerViewModel* viewModel,
                                                std::function<void(MessageMentionTarget)> onPick,
                                                std::function<void(QList<MessageMentionTarget>)> onConfirm);

// What the composer's "@" needs to open the picker for the open group.
struct GroupMentionPickerInputs {
  // The group's server id; the picker opens only when it is not blank.
  QString conversationId;
  QString currentUserId;
  QHash<QString, QString> friendRemarks;
  QList<ChatConversationMember> members;
  // The chat store, or null for the memory-only form.
  ChatRepository* repository = nullptr;
};

// Connects the composer's "@" (in a group) to the picker: the inputs are read when "@" is typed; a pick inserts
// its token, a confirm inserts every selected token in order.
void bindGroupMentionPicker(ChatComposer* composer, std::function<GroupMentionPickerInputs()> inputs);

}  // namespace tovan
