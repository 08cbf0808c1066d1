#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/agents/domain/relationships/agent_relationship.h"

class QVBoxLayout;
class QToolButton;

namespace tovan {

class AgentRelationshipSwipeDelete;

// What one group of the relationship section shows and reports.
struct AgentRelationshipGroupInputs {
  QList<AgentRelationship> relationships;
  QString agentName;
  QSet<QString> deletingIds;
  bool isLoading = false;
  bool hasMore = false;
  bool isLoadingMore = false;
  int page = 0;
  std::optional<QString> errorMessage;
  std::function<void()> onLoadMore;
  std::function<void()> onRetry;
  std::function<QCoro::Task<void>(AgentRelationship)> onDelete;
  std::function<void(AgentRelationship)> onOpenHistory;
};

// The inner list of a group: rows of 62 px built only for the visible range, at most ten rows high; it
// scrolls only when it holds more than ten.
class AgentRelationshipListView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 62;
  static constexpr int kMaxVisibleRows = 10;

  explicit AgentRelationshipListView(QWidget* parent = nullptr);

  void setInputs(const AgentRelationshipGroupInputs* inputs, AgentRelationshipType type);
  int count() const { return int(m_relationships.size()); }
  double extentAfter() const;
  bool isScrollable() const { return count() > kMaxVisibleRows; }
  // The row widget of a relationship id while it is built.
  AgentRelationshipSwipeDelete* rowFor(const QString& relationshipId) const { return m_rows.value(relationshipId); }
  int builtRowCount() const { return int(m_rows.size()); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  // A user scroll (scroll bar drag or action) moved the list; extent after the new position.
  void userScrolled(double extentAfter);
  // A wheel step towards the end (positive dy) or the start (negative), before it is applied.
  void wheelStep(double dy, double extentAfter);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void layoutRows();
  void updateRange();

  const AgentRelationshipGroupInputs* m_inputs = nullptr;
  AgentRelationshipType m_type = AgentRelationshipType::friend_;
  QList<AgentRelationship> m_relationships;
  QHash<QString, AgentRelationshipSwipeDelete*> m_rows;
  bool m_sliderHeld = false;
};

// One collapsible group of the section: heading with a toggle, then on a panel the list with its loading,
// error and empty states. Loads more when the user scrolls the list to within 124 px of its end.
class AgentRelationshipCollapsibleGroup : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kLoadMoreExtent = 124;

  AgentRelationshipCollapsibleGroup(QString groupId, QString title, QWidget* emptyNotice, AgentRelationshipType type,
                                    QWidget* parent = nullptr);

  void setInputs(AgentRelationshipGroupInputs inputs);
  const AgentRelationshipGroupInputs& inputs() const { return m_inputs; }

  bool isExpanded() const { return m_expanded; }
  void toggleExpanded();
  AgentRelationshipListView* list() const { return m_list; }
  std::optional<int> loadMoreGuard() const { return m_guard; }

  // The load-more check after a user scroll; extentAfter none reads it from the list.
  void handleUserScroll(std::optional<double> extentAfter = std::nullopt);
  // What a wheel step means for the load-more check: a check with that extent, a clearing, or nothing.
  struct PointerDecision {
    enum class Kind { none, check, clear } kind = Kind::none;
    double extent = 0;
  };
  static PointerDecision pointerScrollDecision(double dy, double extentAfter);

 private:
  void rebuildContent();
  void scheduleScrollPositionUpdate(bool restoreSavedOffset);

  QString m_groupId;
  QString m_title;
  AgentRelationshipType m_type;
  AgentRelationshipGroupInputs m_inputs;
  bool m_expanded = true;
  double m_savedOffset = 0;
  std::optional<int> m_guard;
  QToolButton* m_toggle;
  QWidget* m_panel;
  QVBoxLayout* m_content;
  AgentRelationshipListView* m_list;
  QWidget* m_emptyNotice;
  QWidget* m_loading;
  QWidget* m_loadingMore;
  QWidget* m_loadingMoreDivider;
  QWidget* m_error;
  QWidget* m_errorDivider;
};

}  // namespace tovan
