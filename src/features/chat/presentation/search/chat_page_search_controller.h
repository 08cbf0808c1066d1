#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace tovan {

class ChatPageContext;
class ChatScrollAnchoring;
class ChatTimelineView;

// The chat page's history search and the highlight of its hit: the search page comes from the host, the hit is
// scrolled to the middle and highlighted for kHighlightClearMs; a hit not in the list yet is looked for every
// frame for about a second, then the page follows the bottom again. Nothing runs while the page is hidden.
class ChatPageSearchController final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kHighlightScrollMs = 360;
  static constexpr int kHighlightClearMs = 1600;
  // A highlight that matches no message is looked for this many frames (about one second), then dropped.
  static constexpr int kHighlightMaxFrames = 60;
  static constexpr int kFrameMs = 16;

  ChatPageSearchController(ChatPageContext& page, ChatTimelineView* timeline, ChatScrollAnchoring* scroll,
                           std::optional<QString> highlightedMessageId, QObject* parent = nullptr);

  const std::optional<QString>& highlightedMessageId() const { return m_highlightedMessageId; }
  // The header's search button: opens the host's search of this conversation, then highlights the chosen hit.
  void openSearch();
  // Scrolls to the message (by ChatMessage::id) and highlights it for kHighlightClearMs.
  void highlightMessage(const QString& messageId);
  // Looks for the highlighted message after the page's first frame.
  void scrollToHighlightAfterNextFrame();
  void pageShown();
  void pageHidden();
  void dispose();

 private:
  QCoro::Task<void> runSearch(QString remoteId);
  void scrollToHighlight();

  ChatPageContext& m_page;
  ChatTimelineView* m_timeline;
  ChatScrollAnchoring* m_scroll;
  std::optional<QString> m_highlightedMessageId;
  QTimer m_highlightRetry;
  QTimer m_highlightClear;
  int m_highlightMisses = 0;
  bool m_highlightWaitsForShow = false;
  QString m_highlightClearFor;
};

}  // namespace tovan
