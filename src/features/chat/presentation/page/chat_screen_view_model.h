#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "features/chat/domain/agent_interaction/guided_question_snapshot.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/domain/timeline/message_positions.h"
#include "features/chat/presentation/composer/chat_composer_send_controller.h"
#include "shared/utils/models/conversation.h"

namespace tovan {

class ChatComposer;
class ChatPageHost;

// What the chat page shows of its conversation, read afresh from the host at every redraw.
struct ChatConversationView {
  // None: the host has no conversation to show.
  std::shared_ptr<Conversation> conversation;
  // The key of the conversation's draft and of the page's per-conversation state.
  QString draftId;
  bool isGroup = false;
  QString inputHint;
  // Shown in place of the composer while the conversation is not writable.
  std::optional<QString> disabledComposerText;
  // The connection banner.
  std::optional<QString> notice;
  // The open free-text agent question the composer answers.
  std::optional<GuidedQuestionSnapshot> openQuestion;

  // The conversation's messages as the page draws them (none without a conversation), read in place: a copy would
  // keep the mapped list from growing in place when a message arrives.
  const Conversation::Messages& messages() const;
};

// The state of the chat screen of one conversation: which conversation it shows (following the host's selection
// when its own leaves the list), what the page draws of it, and the composer's draft and its one send path
// (ChatComposerSendController: images, the answer to an open question, or a text through the host).
class ChatScreenViewModel : public QObject {
  Q_OBJECT
 public:
  ChatScreenViewModel(ChatPageHost* host, QString conversationId, QObject* parent = nullptr);
  ~ChatScreenViewModel() override;

  ChatPageHost* host() const { return m_host; }
  const QString& activeConversationId() const { return m_activeConversationId; }
  // The active conversation. When it left the host's rows: the selected one, else the first, which becomes the
  // active conversation after the current frame (composer draft and send target with it).
  std::shared_ptr<Conversation> resolveConversation();
  // Reads the host afresh, publishes the view and applies it to the bound composer.
  const ChatConversationView& refresh();
  const ChatConversationView& view() const { return m_view; }
  // Brings items up to the timeline rows of the view's conversation and returns how many leading items were
  // kept. With current, items is the list the last call left (held by the timeline since, not copied): rows of the
  // messages it began with (the same objects in the same order) are kept, so a new message costs one row, not the
  // whole conversation. Without it, items is built afresh.
  qsizetype updateTimelineItems(QList<ChatTimelineItem>& items, bool current) const;

  // The composer follows the view (draft, hint, open question) and its submissions go through send().
  void bindComposer(ChatComposer* composer);
  ChatComposer* composer() const { return m_composer; }
  // Sends a submission to the active conversation; never throws (failures reach sendFailed or the host).
  QCoro::Task<ChatComposerSendKind> send(ChatComposerSubmission submission);
  ChatComposerSendController& sendController() { return *m_send; }
  void dispose();

 Q_SIGNALS:
  // The active conversation moved to another row.
  void activeConversationChanged();
  // A submission that sends something was taken from the composer.
  void sendStarted(tovan::ChatComposerSendKind kind);
  void sendFinished(tovan::ChatComposerSendKind kind);
  void sendFailed(const QString& message);

 private:
  void applyToComposer();
  void switchTo(const QString& conversationId);
  ChatComposerSendTarget sendTarget(const Conversation& conversation) const;

  ChatPageHost* m_host;
  QString m_activeConversationId;
  bool m_disposed = false;
  ChatConversationView m_view;
  ChatComposerSendController* m_send;
  QPointer<ChatComposer> m_composer;
  // The last timeline: its messages and, per message, how many items end with it. The message objects are held,
  // not the conversation's list, so that the list is not shared from here and grows in place.
  struct TimelineMemo {
    std::vector<std::shared_ptr<ChatMessage>> messages;
    QList<qsizetype> itemEnds;
    QDate today;
  };
  mutable TimelineMemo m_timeline;
  // The messages with an open unstructured question (a message's question is set when it is built).
  MessagePositions m_openQuestions;
  std::optional<GuidedQuestionSnapshot> openQuestion(const Conversation& conversation);
};

}  // namespace tovan
