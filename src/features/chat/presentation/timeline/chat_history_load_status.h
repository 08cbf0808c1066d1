#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace tovan {

class ChatHistoryPaginationViewModel;

// The paging status over the top of the message list (key "chat-history-load-status", 40 × 40): a spinner while
// loading; after a failure the retry button ("chat-history-load-retry", "重新加载较早消息"); while more history
// exists and the list is near its top the load button ("chat-history-load-older", "加载较早消息"); else it hides.
class ChatHistoryLoadStatus : public QWidget {
  Q_OBJECT
 public:
  enum class Shown { nothing, loading, retry, loadOlder };

  explicit ChatHistoryLoadStatus(QWidget* parent = nullptr);

  void setViewModel(ChatHistoryPaginationViewModel* viewModel);
  void setNearTop(bool nearTop);
  void setOnLoadOlder(std::function<void()> action) { m_onLoadOlder = std::move(action); }
  void setOnRetry(std::function<void()> action) { m_onRetry = std::move(action); }
  Shown shown() const { return m_shown; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();

  QPointer<ChatHistoryPaginationViewModel> m_viewModel;
  QMetaObject::Connection m_connection;
  bool m_nearTop = false;
  Shown m_shown = Shown::nothing;
  QAbstractButton* m_retry;
  QAbstractButton* m_older;
  QVariantAnimation m_spin;
  std::function<void()> m_onLoadOlder;
  std::function<void()> m_onRetry;
};

}  // namespace tovan
