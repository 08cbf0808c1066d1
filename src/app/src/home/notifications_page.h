#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/src/home/notice_list_model.h"
#include "app/src/home/notice_row_layout.h"
#include "app/src/home/notice_tile_delegate.h"
#include "shared/utils/models/notice.h"

class QLabel;
class QListView;

namespace tovan {

class ConversationAvatarPainter;
class HomeScreenState;
class NoticeRowActions;
class NotificationsViewModel;
template <typename T>
class V4AnchoredMenu;

// The notification centre "通知": header (back button when pushed, more actions "全部已读" / "全部删除"), the
// virtualised notice rows or the empty panel, refresh (F5, the wheel pulled past the top, on entry) and paging
// at the end of the list. Rows answer clicks and Enter; accept and reject run on their buttons; a row is removed
// by dragging it towards the start or with its context menu.
class NotificationsPage : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { embedded, pushed };
  enum class MoreAction { markAllRead, deleteAll };
  // The load-more footer: idle with more pages, armed by the wheel pulled past the end, loading, a page came
  // in, nothing more, the last load failed.
  enum class FooterState { idle, armed, loading, done, noMore, failed };
  static constexpr int kOverscrollToRefresh = 360;
  static constexpr int kOverscrollToLoadMore = 240;
  static QString footerTextOf(FooterState state);

  NotificationsPage(HomeScreenState* home, Mode mode, QWidget* parent = nullptr);

  QListView* listView() const { return m_list; }
  NoticeListModel* model() const { return m_model; }
  QWidget* moreActions() const;
  QWidget* emptyPanel() const { return m_empty; }
  QLabel* loadMoreFooter() const { return m_footer; }
  FooterState footerState() const { return m_footerState; }
  bool isBusy() const;

  // Runs the reload (once at a time) with its toast on failure.
  QCoro::Task<void> refresh();
  QCoro::Task<void> loadMore();
  QCoro::Task<void> markAllRead();
  // Asks "删除全部通知？" first when there are notices.
  QCoro::Task<void> deleteAll();
  // The row's tap: marks it read, then toasts what to do or opens its conversation.
  void tapNotice(const QString& noticeId);
  QCoro::Task<void> accept(QString noticeId);
  QCoro::Task<void> reject(QString noticeId);
  void dismiss(const QString& noticeId);
  // The wide pane was opened again: reload.
  void entryRefresh();

 Q_SIGNALS:
  void conversationRequested(const QString& localId);
  // Every toast the page shows.
  void toastShown(const QString& message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();
  void reportReadThrough();
  void toast(const QString& message);
  void followPageBackground();
  void setFooterState(FooterState state);

  HomeScreenState* m_home;
  Mode m_mode;
  NoticeListModel* m_model;
  NoticeTileDelegate* m_delegate;
  NoticeRowActions* m_rowActions;
  QListView* m_list;
  QWidget* m_empty;
  QLabel* m_footer;
  FooterState m_footerState = FooterState::idle;
  int m_bottomOverscroll = 0;
  V4AnchoredMenu<MoreAction>* m_more;
  QPointer<NotificationsViewModel> m_viewModel;
  QString m_lastReadThrough;
  bool m_refreshing = false;
  bool m_loadingMore = false;
  bool m_refreshedOnEntry = false;
  int m_overscroll = 0;
  // A drag of a row towards the start.
  QString m_dragId;
  QPoint m_pressAt;
  qreal m_dragOffset = 0;
  bool m_dragging = false;
  QColor m_listBackground;
};

}  // namespace tovan
