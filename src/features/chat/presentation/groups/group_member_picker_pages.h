#pragma once

#include <qcoro/qcorotask.h>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/chat/data/wire/add_conversation_members_result.h"
#include "features/chat/domain/groups/group_member_rules.h"
#include "shared/widgets/icon_glyph.h"

class QAbstractButton;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tovan {

class GroupCandidateListView;
class V4IconButton;

// The sentence an addition's answer shows: all already members, the number added (with the owner-approval
// notice), the owner-approval notice alone, or "成员添加操作已完成".
struct GroupAddMembersFeedback {
  static QString message(const AddConversationMembersResult& result);
};

// A box with an icon, a title and a line of text: the pickers' empty states.
class GroupPickerNotice : public QWidget {
 public:
  GroupPickerNotice(QWidget* parent = nullptr);
  void setContent(const IconGlyph& icon, bool iconInAccent, const QString& title, const QString& text);
  QString title() const { return m_title; }
  QString text() const { return m_text; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconGlyph m_icon;
  bool m_iconInAccent = false;
  QString m_title;
  QString m_text;
};

// What the two member pickers share: a header with back, a search field over the candidates, the list of the
// matching candidates (QListView), an empty state, and the selection in the order it was made, which survives
// every change of the search text. While a submission runs nothing can be changed and back is refused.
class GroupMemberPickerPage : public QWidget {
  Q_OBJECT
 public:
  QStringList selectedIds() const { return m_selected; }
  bool isSubmitting() const { return m_submitting; }
  QLineEdit* searchField() const { return m_search; }
  GroupCandidateListView* candidateList() const { return m_list; }
  GroupPickerNotice* notice() const { return m_notice; }
  // The list is shown (not the empty state).
  bool showsCandidates() const;
  QAbstractButton* backButton() const;
  QPushButton* submitButton() const { return m_submit; }
  // Adds or removes one id; nothing while submitting.
  void setCandidateSelected(const QString& id, bool selected);
  // Back: refused while submitting.
  void goBack();

 protected:
  GroupMemberPickerPage(QList<GroupAddMemberCandidate> candidates, const QString& title, QWidget* parent);
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  virtual void refresh();
  virtual void close() = 0;
  virtual void submit() = 0;
  virtual void updateSubmitButton() = 0;
  virtual void showEmptyState(bool noCandidates) = 0;
  void setSubmitting(bool submitting);

  QList<GroupAddMemberCandidate> m_candidates;
  QStringList m_selected;
  bool m_submitting = false;
  // The page closes itself after a submission: the navigator may pop it.
  bool m_finishing = false;
  bool m_focusSearchOnShow = false;
  QVBoxLayout* m_column;
  QWidget* m_headerRow;
  V4IconButton* m_back;
  QLineEdit* m_search;
  QWidget* m_searchBox;
  QStackedWidget* m_body;
  GroupCandidateListView* m_list;
  GroupPickerNotice* m_notice;
  QPushButton* m_submit = nullptr;
};

// "创建群聊": picks friends and agents and hands the ids (in selection order) to onCreate, then finishes
// (onDone when given, else closes) whatever the outcome, which onCreate reports itself.
class CreateGroupPage : public GroupMemberPickerPage {
  Q_OBJECT
 public:
  using CreateCallback = std::function<QCoro::Task<void>(QStringList ids)>;
  CreateGroupPage(QList<GroupAddMemberCandidate> candidates, CreateCallback onCreate, std::function<void()> onDone = {},
                  QWidget* parent = nullptr);
  // The home's entry: every friend, then the user's own agents, then the agents of friends.
  static CreateGroupPage* forContacts(const GroupContactLists& contacts, CreateCallback onCreate,
                                      std::function<void()> onDone = {});

 protected:
  void close() override;
  void submit() override;
  void updateSubmitButton() override;
  void showEmptyState(bool noCandidates) override;

 private:
  QCoro::Task<void> runCreate(QStringList ids);

  CreateCallback m_onCreate;
  std::function<void()> m_onDone;
};

// "添加群成员": picks members to add; closes with the text onSubmit returns (none keeps it open with its
// selection).
class GroupAddMembersPage : public GroupMemberPickerPage {
  Q_OBJECT
 public:
  using SubmitCallback = std::function<QCoro::Task<std::optional<QString>>(QStringList ids)>;
  GroupAddMembersPage(QList<GroupAddMemberCandidate> candidates, SubmitCallback onSubmit, QWidget* parent = nullptr);

 Q_SIGNALS:
  // The page finished with this text (also the navigator's result).
  void finished(const QString& text);

 protected:
  void close() override;
  void submit() override;
  void updateSubmitButton() override;
  void showEmptyState(bool noCandidates) override;

 private:
  QCoro::Task<void> runSubmit(QStringList ids);

  SubmitCallback m_onSubmit;
};

}  // namespace tovan
