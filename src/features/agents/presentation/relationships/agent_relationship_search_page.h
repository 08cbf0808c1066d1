#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "features/agents/domain/relationships/agent_relationship.h"

class QScrollArea;
class QVBoxLayout;

namespace tovan {

class AgentRelationshipSearchViewModel;
class V4SearchBox;

// One search result: avatar (with "失效" over it when invalid), name, subtitle and a chevron; a tap opens it.
class AgentRelationshipSearchResultTile : public QWidget {
  Q_OBJECT
 public:
  AgentRelationshipSearchResultTile(AgentRelationship relationship, std::function<void()> onTap,
                                    QWidget* parent = nullptr);
  static QString subtitle(const AgentRelationship& relationship);
  const AgentRelationship& relationship() const { return m_relationship; }
  QSize sizeHint() const override { return {320, 72}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  AgentRelationship m_relationship;
  std::function<void()> m_onTap;
};

// "关系搜索": a search box whose every change searches, and the results of the view model.
class AgentRelationshipSearchPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kLoadMoreExtent = 120;

  AgentRelationshipSearchPage(AgentRelationshipSearchViewModel* viewModel,
                              std::function<void(AgentRelationship)> onOpenHistory, QWidget* parent = nullptr);

  void setOnOpenHistory(std::function<void(AgentRelationship)> onOpenHistory) {
    m_onOpenHistory = std::move(onOpenHistory);
  }
  V4SearchBox* searchBox() const { return m_search; }
  QScrollArea* list() const { return m_scroll; }
  // The load-more check of a scroll notification.
  void handleScroll(double extentAfter);

 private:
  void rebuild();

  QPointer<AgentRelationshipSearchViewModel> m_viewModel;
  std::function<void(AgentRelationship)> m_onOpenHistory;
  V4SearchBox* m_search;
  QWidget* m_body;
  QVBoxLayout* m_bodyLayout;
  QScrollArea* m_scroll = nullptr;
};

}  // namespace tovan
