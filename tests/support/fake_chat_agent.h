#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/json/json_value.h"

namespace tovan::testing {

class FakeChatDelivery;
class FakeRealtimeServer;
struct RecordedCommand;

// One tool call of the scripted agent: an input delta, then an output delta.
struct FakeAgentToolCall {
  QString itemId = QStringLiteral("call_1");
  QString name = QStringLiteral("Bash");
  JsonValue input;
  JsonValue output;
  int exitCode = 0;
};

// What the scripted agent does for one message sent to it, in this order: "waiting", "queued", dispatch
// ("processing"), the tool calls, a tool approval and a guided question (each waits for the user's answer),
// the answer chunks, then "completed" with the durable result message ("message.created"), or "failed".
struct FakeAgentScript {
  QList<FakeAgentToolCall> toolCalls;
  bool askToolApproval = false;
  bool askGuidedQuestion = false;
  // The guided question has no structured questions: the user answers it by typing.
  bool freeTextQuestion = false;
  QStringList answerChunks{QStringLiteral("你好，"), QStringLiteral("我是演示智能体。")};
  // Ends the task "failed" with this code instead of completing it.
  std::optional<QString> failureCode;
  // Pause between two events, on the project clock; 0 pushes a run's events at once.
  qint64 stepDelayMs = 0;
};

// The scripted agent of the fake server. It answers every "message.send" to one of its conversations (after the
// FakeChatDelivery stored it, so construct it after the delivery) with a task "task-1", "task-2", … that
// streams "agent_task.updated" phases and "agent_reply.delta" events (answer and tool lanes, one rising
// sequence per task) and ends with the stored result message. It asks for a tool approval and a guided
// question when scripted and goes on when the matching answer command arrives; "agent_task.cancel" ends a
// running task as cancelled ("cancel_failed" for a task that is not running).
class FakeChatAgent : public QObject {
 public:
  FakeChatAgent(FakeRealtimeServer* realtime, FakeChatDelivery* delivery, QString agentUserId,
                QObject* parent = nullptr);
  ~FakeChatAgent() override;

  void addConversation(const QString& conversationId) { m_conversations.insert(conversationId); }
  void setScript(FakeAgentScript script) { m_script = std::move(script); }
  // Picks the script for one sent message by its text; none keeps the lasting script.
  void setScriptChooser(std::function<std::optional<FakeAgentScript>(const QString& content)> chooser) {
    m_chooser = std::move(chooser);
  }
  void setDisplayName(const QString& name) { m_displayName = name; }

  // Runs a task for this conversation without a sent message (the source message id is left out).
  QString start(const QString& conversationId);
  // The frames of a whole run of the script, without pauses (approvals and questions are left out): the
  // result message is stored, nothing is pushed. For tests that deliver the stream themselves.
  QList<JsonObject> runToFrames(const QString& conversationId);

  QStringList taskIds() const { return m_taskIds; }
  bool isRunning(const QString& taskId) const { return m_runs.contains(taskId); }
  // The task waits for an answer to its tool approval or guided question.
  bool isWaitingForUser(const QString& taskId) const;
  // The stored result message of a completed task.
  std::optional<JsonObject> resultMessage(const QString& taskId) const {
    const auto it = m_results.constFind(taskId);
    return it == m_results.cend() ? std::nullopt : std::optional<JsonObject>(*it);
  }

 private:
  struct Step {
    enum class Kind { update, delta, approval, question, finish };
    Kind kind;
    JsonObject data;
  };
  struct Run {
    QString conversationId;
    QString taskId;
    std::optional<QString> sourceMessageId;
    QList<Step> steps;
    qsizetype next = 0;
    qint64 sequence = 0;  // of the last delta, both lanes
    QString answer;
    QString status = QStringLiteral("waiting");
    std::optional<QString> awaiting;  // the approval request id or "question"
    quint64 generation = 0;
    FakeAgentScript script;
  };

  void onCommand(const RecordedCommand& command);
  QString begin(const QString& conversationId, const std::optional<QString>& sourceMessageId,
                const FakeAgentScript& script);
  Run makeRun(const QString& conversationId, const std::optional<QString>& sourceMessageId,
              const FakeAgentScript& script);
  // Runs steps until the end, a pause for the user, or the next delayed step.
  void advance(const QString& taskId);
  void scheduleNext(const QString& taskId);
  // The frames of one step (pushing nothing); the finish step stores the result message.
  QList<JsonObject> framesOf(Run& run, const Step& step);
  JsonObject update(const Run& run, JsonObject fields) const;
  JsonObject frame(const QString& eventType, const JsonObject& data);
  void push(const QList<JsonObject>& frames);
  void onApprovalAnswer(const JsonObject& data);
  void onQuestionAnswer(const JsonObject& data);
  void onCancel(const JsonObject& data);

  FakeRealtimeServer* m_realtime;
  FakeChatDelivery* m_delivery;
  QString m_agentUserId;
  QString m_displayName = QStringLiteral("演示智能体");
  QSet<QString> m_conversations;
  FakeAgentScript m_script;
  std::function<std::optional<FakeAgentScript>(const QString&)> m_chooser;
  QHash<QString, Run> m_runs;
  QHash<QString, JsonObject> m_results;
  QStringList m_taskIds;
  int m_nextTask = 0;
  int m_nextEvent = 0;
  quint64 m_nextGeneration = 0;
};

}  // namespace tovan::testing
