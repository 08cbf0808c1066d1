#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "features/agent_public_space/presentation/providers/agent_public_space_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_status_view.h"

class QListView;
class QStackedWidget;

namespace tovan {

class AgentPublicSpaceCardDelegate;
class AgentPublicSpaceListModel;
class V4SearchBox;

// The space list over the home's view model: the search box ("搜索 displayName 或昵称", every change searches),
// and below it the progress indicator, an empty or error state, or the cards. The next page is asked for when
// the list is scrolled to less than 160 px from its end; the wheel pulled past the top (or F5) reloads the
// loaded list. A card opens on a click or Enter. Page 1 reloads when the view is created (after its first
// frame, once shown) for the kept query, the kept cards staying on screen meanwhile.
class AgentPublicSpaceContent : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLoadMoreExtent = 160;
  static constexpr int kOverscrollToRefresh = 360;
  enum class Shown { progress, status, list };

  AgentPublicSpaceContent(AgentPublicSpaceViewModel* viewModel, std::function<void(QString agentId)> onOpen,
                          QWidget* parent = nullptr);

  V4SearchBox* searchBox() const { return m_search; }
  QListView* listView() const { return m_list; }
  AgentPublicSpaceListModel* model() const { return m_model; }
  Shown shown() const { return m_shown; }
  // The status view shown, else null.
  AgentPublicSpaceStatusView* statusView() const { return m_status; }
  bool isRefreshing() const { return m_refreshing; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void handleScroll();
  void open(const QModelIndex& index);
  void refresh();

  QPointer<AgentPublicSpaceViewModel> m_viewModel;
  std::function<void(QString)> m_onOpen;
  V4SearchBox* m_search;
  QStackedWidget* m_area;
  QWidget* m_progress;
  QWidget* m_statusHost;
  QPointer<AgentPublicSpaceStatusView> m_status;
  QListView* m_list;
  AgentPublicSpaceListModel* m_model;
  AgentPublicSpaceCardDelegate* m_delegate;
  Shown m_shown = Shown::progress;
  int m_overscroll = 0;
  bool m_refreshing = false;
  bool m_loadRequested = false;
};

}  // namespace tovan
