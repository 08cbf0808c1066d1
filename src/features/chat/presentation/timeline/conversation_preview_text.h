#pragma once

#include <QWidget>
#include <optional>

namespace tovan {

// The conversation list row's preview line (one line, ellipsis, 14 px, secondary text): a non-blank draft
// as an edit icon and the draft text; else "[有人@我] " and the preview when the user was mentioned; else the
// preview alone.
class ConversationPreviewText : public QWidget {
  Q_OBJECT
 public:
  enum class Shown { draft, mention, preview };
  ConversationPreviewText(QString previewText, bool isMentionedMe, std::optional<QString> draftText,
                          QWidget* parent = nullptr);
  void setValues(QString previewText, bool isMentionedMe, std::optional<QString> draftText);
  Shown shown() const;
  // The text drawn after the icon or prefix.
  QString shownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_preview;
  bool m_mentioned;
  std::optional<QString> m_draft;
};

enum class ChatConversationTitleKind { regular, agentPrivate, group };

// The chat page's title: 18 px medium text that may shrink with an ellipsis, and for groups and agents a
// 6 px gap and the 22 px conversation badge.
class ChatConversationTitle : public QWidget {
  Q_OBJECT
 public:
  ChatConversationTitle(QString title, ChatConversationTitleKind kind, QWidget* parent = nullptr);
  QString title() const { return m_title; }
  ChatConversationTitleKind kind() const { return m_kind; }
  // The badge asset, "" for a regular conversation.
  QString badgeAsset() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_title;
  ChatConversationTitleKind m_kind;
};

}  // namespace tovan
