#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "features/chat/domain/history/chat_history_pagination_state.h"
#include "features/chat/domain/history/chat_history_runtime_state.h"

namespace tovan {

// What history paging needs of the chat store.
class ChatHistoryPagingSource {
 public:
  virtual ~ChatHistoryPagingSource() = default;
  virtual ChatHistoryRuntimeState historyStateFor(const QString& conversationId) const = 0;
  // Loads the next older page and answers the conversation's new history state; raises on failure.
  virtual QCoro::Task<ChatHistoryRuntimeState> loadOlderHistory(QString conversationId) = 0;
};

// The older-history paging of one conversation: at most one page load at a time.
class ChatHistoryPaginationViewModel : public QObject {
  Q_OBJECT
 public:
  static inline const QString kLoadFailedText = QStringLiteral("较早消息加载失败");

  // The source must outlive the view model or be disposed with it.
  ChatHistoryPaginationViewModel(ChatHistoryPagingSource* source, QString conversationId, QObject* parent = nullptr);

  const QString& conversationId() const { return m_conversationId; }
  const ChatHistoryPaginationState& state() const { return m_state; }
  bool isDisposed() const { return m_disposed; }

  // Loads the next older page; nothing while disposed, loading, or without more.
  QCoro::Task<void> loadOlder();
  // Recomputes hasMore from the store without notifying.
  void syncFromRepository();
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  ChatHistoryPagingSource* m_source;
  QString m_conversationId;
  ChatHistoryPaginationState m_state;
  bool m_disposed = false;
};

// Keeps one view model for the conversation on screen and the chat store it is bound to.
class ChatHistoryPaginationBinding {
 public:
  ChatHistoryPaginationBinding() = default;
  ~ChatHistoryPaginationBinding();
  ChatHistoryPaginationBinding(const ChatHistoryPaginationBinding&) = delete;
  ChatHistoryPaginationBinding& operator=(const ChatHistoryPaginationBinding&) = delete;

  // The view model for (trimmed id, source): the same one while both are unchanged, a new one otherwise; none
  // without a source or id, or after dispose().
  ChatHistoryPaginationViewModel* bind(const QString& conversationId, ChatHistoryPagingSource* source);
  void syncFromRepository();
  ChatHistoryPaginationViewModel* viewModel() const { return m_viewModel.get(); }
  void dispose();

 private:
  void clear();

  ChatHistoryPagingSource* m_source = nullptr;
  QString m_conversationId;
  std::unique_ptr<ChatHistoryPaginationViewModel, void (*)(ChatHistoryPaginationViewModel*)> m_viewModel{
      nullptr, [](ChatHistoryPaginationViewModel* vm) { vm->deleteLater(); }};
  bool m_disposed = false;
};

// When the user has reached the top of the message list: a drag gesture that ends within 240 px of the start, a
// wheel turn towards the top while near it, or the load button; movements the user did not cause never load.
// One page per gesture: after a successful load no further load starts until a new gesture, wheel turn or button.
class ChatHistoryLoadTrigger {
 public:
  static constexpr double kNearTopDistance = 240;

  ChatHistoryLoadTrigger() = default;
  ~ChatHistoryLoadTrigger() { ++*m_epoch; }
  ChatHistoryLoadTrigger(const ChatHistoryLoadTrigger&) = delete;
  ChatHistoryLoadTrigger& operator=(const ChatHistoryLoadTrigger&) = delete;

  // A new view model resets the trigger. The view model may be null (no paging).
  void setViewModel(ChatHistoryPaginationViewModel* viewModel);
  ChatHistoryPaginationViewModel* viewModel() const { return m_viewModel; }

  // Every scroll or metrics change; answers whether nearTop changed.
  bool updateMetrics(double position, double minPosition);
  bool nearTop() const { return m_nearTop; }
  bool isUserScrolling() const { return m_userScrolling; }
  bool isArmed() const { return m_armed; }
  bool isSuppressed() const { return m_suppressed; }

  void userScrollStarted();
  void userScrollUpdated();
  void userScrollEnded();
  // deltaTowardsTop > 0: the wheel turned towards the top.
  void wheel(double deltaTowardsTop);
  void loadButton();
  void retryButton();

 private:
  void userScrollCheck();
  void requestLoad();
  void load();
  QCoro::Task<void> runLoad();

  QPointer<ChatHistoryPaginationViewModel> m_viewModel;
  bool m_userScrolling = false;
  bool m_armed = true;
  bool m_suppressed = false;
  bool m_hasMetrics = false;
  double m_position = 0;
  double m_minPosition = 0;
  bool m_nearTop = false;
  // Loads started for an older view model finish without touching the state.
  std::shared_ptr<int> m_epoch = std::make_shared<int>(0);
};

}  // namespace tovan
