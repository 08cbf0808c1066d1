#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <QStyledItemDelegate>

#include "features/chat/domain/groups/group_member_rules.h"

namespace tovan {

// The candidates of a member picker as a list model: one row per candidate, with its selected flag.
class GroupCandidateListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { CandidateIdRole = Qt::UserRole + 1, SelectedRole };
  using QAbstractListModel::QAbstractListModel;

  void setCandidates(QList<GroupAddMemberCandidate> candidates);
  const QList<GroupAddMemberCandidate>& candidates() const { return m_candidates; }
  void setSelectedIds(const QStringList& ids);
  const GroupAddMemberCandidate& candidateAt(int row) const { return m_candidates.at(row); }
  bool isSelected(int row) const { return m_selected.contains(m_candidates.at(row).id); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<GroupAddMemberCandidate> m_candidates;
  QSet<QString> m_selected;
};

// A check-box row per candidate: 40 px avatar (rounded for people, circle for agents), the name with the chip
// "智能体" for agents, the subtitle on at most two lines, the box at the end; hairline dividers indented 72 px.
class GroupCandidateDelegate : public QStyledItemDelegate {
 public:
  explicit GroupCandidateDelegate(QListView* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  struct Layout {
    QRectF avatar;
    QRectF name;
    QRectF chip;
    QRectF subtitle;
    QRectF box;
  };
  static Layout layout(const QRect& rect, const GroupAddMemberCandidate& candidate, int subtitleLines);
  static int subtitleLines(const QString& subtitle, int width);

 private:
  QListView* m_view;
};

// The picker list: a click on a row toggles it (nothing while not interactive).
class GroupCandidateListView : public QListView {
  Q_OBJECT
 public:
  explicit GroupCandidateListView(QWidget* parent = nullptr);

  GroupCandidateListModel* candidateModel() const { return m_model; }
  void setInteractive(bool interactive);
  bool isInteractive() const { return m_interactive; }
  // The rectangle of the candidate's row, empty when it is not listed.
  QRect rowRect(const QString& candidateId) const;

 Q_SIGNALS:
  void toggled(const QString& candidateId, bool selected);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void toggleRow(int row);

  GroupCandidateListModel* m_model;
  bool m_interactive = true;
};

}  // namespace tovan
