/*
 * Sends messages on to other conversations and matches each send with the result event that
 * arrives later. Both entry points, a fresh selection and a retry, go through
 * forwardSourceMessages(), which checks the input, records a pending entry under a new client
 * message id and then sends. The entry ends with the result, a failed send, the timeout or
 * clear(), whichever comes first. A result is handled only while its entry exists, so late and
 * repeated ones are ignored.
 */
#include "features/chat/presentation/forward/chat_forward_commands.h"

#include <QUuid>

#include "core/async/await_guard.h"
#include "core/time/clock.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/model/events/message_forward_result_event_data.h"

namespace tovan {
namespace {

const QString kNothingToForward = QStringLiteral("没有可转发的消息");
const QString kForwardFailed = QStringLiteral("转发失败，请稍后重试");
const QString kChatUnavailableRetry = QStringLiteral("聊天连接当前不可用，请稍后重试。");

// A missing id and a blank one both come out empty, so callers need a single test.
QString trimmedServerId(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

}  // namespace

// The clock is held by reference and must outlive this object. The ports are called without a null
// check, so both have to be set.
ChatForwardCommands::ChatForwardCommands(Ports ports, Clock& clock, QObject* parent)
    : QObject(parent), m_ports(std::move(ports)), m_clock(clock) {}

ChatForwardCommands::~ChatForwardCommands() { clear(); }

QCoro::Task<std::optional<QString>> ChatForwardCommands::forwardSelectedMessages(
    QList<std::shared_ptr<ChatMessage>> messages, ForwardMode mode, QList<ForwardTarget> targets) {
  QStringList sourceIds;
  for (const auto& message : messages) {
    const QString id = message ? trimmedServerId(message->serverMessageId) : QString();
    // Messages without a server id are left out without a notice; the toast appears only when none
    // remain.
    if (!id.isEmpty()) sourceIds.append(id);
  }
  if (sourceIds.isEmpty()) {
    Q_EMIT toastRequested(kNothingToForward);
    co_return std::nullopt;
  }
  co_return co_await forwardSourceMessages(mode, sourceIds, targets);
}

// The parameters are taken by value so that the coroutine's own frame keeps them alive across the
// await. Each failed check shows one toast and answers none before anything is recorded or sent.
QCoro::Task<std::optional<QString>> ChatForwardCommands::forwardSourceMessages(ForwardMode mode, QStringList sourceIds,
                                                                               QList<ForwardTarget> targets) {
  // The store is asked for at each forward, so a retry uses the one bound at that moment.
  LiveChatRepository* store = m_ports.store();
  if (!store) {
    Q_EMIT toastRequested(kChatUnavailableRetry);
    co_return std::nullopt;
  }
  QStringList targetIds;
  for (const ForwardTarget& target : targets) {
    const QString id = target.conversationId.trimmed();
    if (!id.isEmpty()) targetIds.append(id);
  }
  if (targetIds.isEmpty()) {
    Q_EMIT toastRequested(QStringLiteral("请选择要转发到的会话"));
    co_return std::nullopt;
  }
  QStringList sources;
  for (const QString& id : sourceIds) {
    if (!id.trimmed().isEmpty()) sources.append(id.trimmed());
  }
  if (sources.isEmpty()) {
    Q_EMIT toastRequested(kNothingToForward);
    co_return std::nullopt;
  }
  if (sources.size() > kForwardMaxSourceMessages) {
    Q_EMIT toastRequested(forwardTooManyMessagesText());
    co_return std::nullopt;
  }
  const QString clientMessageId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  PendingForwardCommand command;
  command.sourceMessageIds = sources;
  command.mode = mode;
  // Keyed by the trimmed id, the same form in which the result handler looks up failed targets.
  for (const ForwardTarget& target : targets) {
    const QString id = target.conversationId.trimmed();
    if (!id.isEmpty()) command.targets.insert(id, target);
  }
  for (const QString& id : targetIds) {
    if (!command.targets.contains(id)) command.targets.insert(id, ForwardTarget::fromBareId(id));
  }
  remove(clientMessageId);
  std::shared_ptr<ClockTimer> timer = m_clock.createTimer(this);
  timer->setSingleShot(true);
  // When the wait runs out the entry is dropped without a toast, and a result arriving after that
  // finds nothing.
  connect(timer.get(), &ClockTimer::timeout, this, [this, clientMessageId] { remove(clientMessageId); });
  timer->start(kForwardResultWaitMs);
  // The entry must exist before the send is awaited: the result event may arrive before the
  // coroutine resumes, and would be dropped without it.
  m_pending.insert(clientMessageId, Pending{command, timer});

  // This object may be destroyed during the await, so from here on it is reached only through the
  // guard.
  const AwaitGuard guard(this);
  try {
    co_await store->forwardMessages(clientMessageId, forwardModeWireValue(mode), sources, targetIds);
  } catch (...) {
    if (!guard) co_return std::nullopt;
    // No result is expected after a failed send. If clear() already dropped the entry this does
    // nothing, and the toast still depends on isMounted() alone.
    guard->remove(clientMessageId);
    if (guard->m_ports.isMounted()) Q_EMIT guard->toastRequested(kForwardFailed);
    co_return std::nullopt;
  }
  co_return clientMessageId;
}

void ChatForwardCommands::handleMessageForwardResult(const MessageForwardResultEventData& result) {
  const QString clientMessageId = result.clientMessageId.trimmed();
  if (clientMessageId.isEmpty()) return;
  const auto found = m_pending.constFind(clientMessageId);
  if (found == m_pending.cend()) return;
  // Copied because remove() erases the hash entry that found points to, while the command is still
  // needed for the titles and the retry.
  const PendingForwardCommand command = found->command;
  remove(clientMessageId);

  ForwardResultViewData data;
  QStringList failedIds;
  for (const MessageForwardFailedTarget& failed : result.failedTargets) {
    ForwardFailedTargetViewData row;
    row.conversationId = failed.conversationId.trimmed();
    const auto target = command.targets.constFind(row.conversationId);
    const QString title = target != command.targets.cend() ? target->title.trimmed() : QString();
    // A target without a known title is shown by its conversation id, and a failure without a
    // message gets the general text.
    row.title = title.isEmpty() ? row.conversationId : title;
    row.message = failed.message.trimmed().isEmpty() ? kForwardFailed : failed.message.trimmed();
    data.failedTargets.append(row);
    // Added in step with the rows, so both lists have the same order and length.
    failedIds.append(row.conversationId);
  }
  // One count for the title and the toast: a result that reached some targets never reads as a total failure.
  const int succeeded = forwardSucceededCount(int(result.totalTargets), int(result.succeededTargets.size()),
                                              int(result.failedTargets.size()));
  // A single failed target is enough to choose the sheet over the toast. With two reached and one
  // failed the title speaks of a partial failure; with none reached, of a failed forward.
  if (!data.failedTargets.isEmpty()) {
    data.title = succeeded == 0 ? QStringLiteral("转发失败") : QStringLiteral("部分消息转发失败");
    Q_EMIT resultReady(data, failedIds, command);
    return;
  }
  Q_EMIT toastRequested(QStringLiteral("已转发到 ") + QString::number(succeeded) + QStringLiteral(" 个会话"));
}

QCoro::Task<std::optional<QString>> ChatForwardCommands::retryFailedForwardTargets(QStringList failedIds,
                                                                                   PendingForwardCommand command) {
  QList<ForwardTarget> targets;
  for (const QString& id : failedIds) {
    const auto found = command.targets.constFind(id);
    // Ids the command does not know are still retried, as targets made from the bare id.
    targets.append(found != command.targets.cend() ? *found : ForwardTarget::fromBareId(id));
  }
  const AwaitGuard guard(this);
  // The retry runs as a new forward with its own client message id and its own full wait.
  const std::optional<QString> id = co_await forwardSourceMessages(command.mode, command.sourceMessageIds, targets);
  // Shown only if the send went through; otherwise forwardSourceMessages() has already dealt with
  // the reason.
  if (id && guard && guard->m_ports.isMounted()) Q_EMIT guard->toastRequested(QStringLiteral("正在转发..."));
  co_return id;
}

void ChatForwardCommands::clear() {
  // Timers are stopped before their entries go, so no timeout fires for a forward that was
  // dropped.
  for (const Pending& pending : std::as_const(m_pending)) pending.timer->stop();
  m_pending.clear();
}

void ChatForwardCommands::remove(const QString& clientMessageId) {
  const auto found = m_pending.find(clientMessageId);
  // An unknown id is normal here, because the timeout, the result and a failed send can each try
  // to remove the same entry.
  if (found == m_pending.end()) return;
  found->timer->stop();
  m_pending.erase(found);
}

}  // namespace tovan
