#pragma once

#include <QWidget>
#include <memory>

#include "shared/utils/models/conversation.h"

namespace tovan {

class ChatPageHost;

// What the chat page's controllers see of the page: its widget (dialogs, toasts, navigation), its host, whether it
// is still open, its conversation and the redraws.
class ChatPageContext {
 public:
  virtual ~ChatPageContext() = default;

  virtual QWidget* pageWidget() = 0;
  virtual ChatPageHost* pageHost() const = 0;
  // False once the page is disposed.
  virtual bool isPageOpen() const = 0;
  // The conversation the page shows, none when the host has none.
  virtual std::shared_ptr<Conversation> pageConversation() = 0;
  // The composer area's widget (may be no ChatComposer), null when none.
  virtual QWidget* pageComposer() const = 0;
  // A rebuild in the next turn of the event loop (bursts fold into one).
  virtual void redrawPage() = 0;
  // A rebuild now.
  virtual void rebuildPage() = 0;
  // The composer, its disabled text and the forward selection chrome follow the page's state.
  virtual void refreshComposerArea() = 0;
};

}  // namespace tovan
