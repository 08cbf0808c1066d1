#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/one_shot.h"
#include "features/chat/domain/composer/chat_draft_mention.h"
#include "features/chat/domain/composer/chat_text_draft.h"

namespace tovan {

class Clock;
class ClockTimer;
class LocalChatTextDraftRepository;

struct ChatTextDraftsState {
  // The load has finished, whether it succeeded or not.
  bool isLoaded = false;
};

// Receives the failures of background draft work; never throws back.
using ChatDraftErrorReporter = std::function<void(std::exception_ptr)>;

// The home's owner of the signed-in account's drafts at run time. Decides when drafts are written: a
// conversation's first draft and every removal at once, later edits 300 ms after the last one, everything
// pending on demand. Never throws: failures go to the error reporter.
class ChatTextDraftsViewModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDebounceMs = 300;

  // clock nullptr: the default clock; reporter empty: a warning on the debug console.
  explicit ChatTextDraftsViewModel(std::shared_ptr<LocalChatTextDraftRepository> repository, Clock* clock = nullptr,
                                   ChatDraftErrorReporter reporter = {}, QObject* parent = nullptr);
  ~ChatTextDraftsViewModel() override;

  const ChatTextDraftsState& state() const { return m_state; }
  bool isDisposed() const { return m_disposed; }
  const std::shared_ptr<LocalChatTextDraftRepository>& repository() const { return m_repository; }

  QCoro::Task<void> load();
  std::optional<ChatTextDraft> draftFor(const QString& draftId) const;
  void onDraftChanged(const QString& draftId, const QList<ChatDraftMention>& mentions, const QString& text);
  QCoro::Task<void> flushConversation(QString draftId);
  QCoro::Task<void> flushAll();
  QCoro::Task<void> clearConversation(QString draftId);
  // The first call flushes everything and ends the view model; later calls wait for the same end.
  QCoro::Task<void> disposeAsync();

  int pendingTimerCount() const { return static_cast<int>(m_timers.size()); }

 Q_SIGNALS:
  void changed();

 private:
  void publish(bool loaded);
  OneShot<bool> startPersist();
  void cancelPendingWrite(const QString& draftId);
  void schedulePersist(const QString& draftId);
  QCoro::Task<void> waitForWrites(QList<OneShot<bool>> writes);
  QCoro::Task<void> runDisposal(OneShot<bool> done);
  static QCoro::Task<void> runPersist(std::shared_ptr<LocalChatTextDraftRepository> repository,
                                      ChatDraftErrorReporter reporter, OneShot<bool> done);

  std::shared_ptr<LocalChatTextDraftRepository> m_repository;
  Clock* m_clock;
  ChatDraftErrorReporter m_reporter;
  QHash<QString, std::shared_ptr<ClockTimer>> m_timers;
  QHash<QString, int> m_generations;
  QList<OneShot<bool>> m_writesInFlight;
  ChatTextDraftsState m_state;
  bool m_disposed = false;
  std::optional<OneShot<bool>> m_disposal;
};

}  // namespace tovan
