#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

#include "features/chat/model/forward_models.h"
#include "shared/utils/models/chat_message.h"

class QStackedWidget;
class QVBoxLayout;

namespace tovan {

class ChatPageContext;
class ChatScrollAnchoring;
class ChatTimelineView;

// Forwarding from the chat page: the selection mode (its bar under the timeline and its count over it), one
// message from its menu, the mode, targets and confirmation, then the host; and the forward bundle's page.
class ChatForwardingController final : public QObject {
  Q_OBJECT
 public:
  ChatForwardingController(ChatPageContext& page, ChatTimelineView* timeline, QStackedWidget* messageArea,
                           ChatScrollAnchoring* scroll, QObject* parent = nullptr);

  // The selection bar goes at the end of the page's column; the count floats over the message area.
  void buildChrome(QWidget* content, QVBoxLayout* column);
  void updateChrome();

  bool isForwardSelectionMode() const { return m_selectionMode; }
  // The server ids of the selected messages.
  const QSet<QString>& forwardSelection() const { return m_selection; }
  QWidget* forwardSelectionBar() const { return m_selectionBar; }
  void enterForwardSelection(const std::shared_ptr<ChatMessage>& message);
  void toggleForwardSelection(const std::shared_ptr<ChatMessage>& message);
  void exitForwardSelection();
  // A message that left the conversation leaves the selection (and the mode with the last one).
  void dropFromSelection(const QString& serverMessageId);
  // "转发" of the selection bar: mode, targets, confirmation, then the host.
  QCoro::Task<void> startForwardFlow();
  // "转发" of a message's menu: one message, one by one.
  QCoro::Task<void> forwardSingleMessage(std::shared_ptr<ChatMessage> message);
  // Opens the forward bundle's page for the message.
  QWidget* openForwardBundle(const std::shared_ptr<ChatMessage>& message);

 private:
  QCoro::Task<void> forwardMessages(bool fromSelection, QList<std::shared_ptr<ChatMessage>> messages, ForwardMode mode);

  ChatPageContext& m_page;
  ChatTimelineView* m_timeline;
  QStackedWidget* m_messageArea;
  ChatScrollAnchoring* m_scroll;
  bool m_selectionMode = false;
  QSet<QString> m_selection;
  QWidget* m_selectionBar = nullptr;
  QWidget* m_selectionPill = nullptr;
};

}  // namespace tovan
