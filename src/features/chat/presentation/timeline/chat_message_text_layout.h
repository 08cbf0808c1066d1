#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QTextDocument>
#include <memory>

class QPainter;

namespace tovan {

// How a message text is shown: its Markdown rendered, its raw source, or plain streaming text.
enum class ChatMessageTextMode { markdown, source, streaming };

// The style a bubble gives its text: size in logical px before the text scale (0: 15), line height factor,
// colour. The font family and fallbacks are the chat text's (chatMessageFontFamilyFallback).
struct ChatMessageTextStyle {
  double size = 15;
  double height = 1.42;
  QColor color;
  // The markdown divider colour (table borders) of the theme.
  QColor divider;
  bool operator==(const ChatMessageTextStyle& other) const = default;
};

// The chat text's font fallback list: the theme's whole fallback list, read once.
const QStringList& chatMessageFontFamilyFallback();

// A document that never loads anything: no file, no relative path, no network picture. Untrusted Markdown
// is rendered with it; links in it are plain styled text (nothing opens them).
class InertTextDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;
  // Number of resources the layout asked for (all refused).
  int refusedResources() const { return m_refused; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  int m_refused = 0;
};

// One message text laid out for painting. Parses once per (text, mode, style, trailing, text scale); a new
// width only re-wraps, and not even that while the text fits on its unwrapped lines.
//
//   ChatMessageTextLayout text(message.text, ChatMessageTextMode::markdown, style, trailingDot);
//   QSizeF size = text.layout(maxWidth);     // pure: cheap when called again with the same width
//   text.paint(painter, topLeft, pulseColour);
class ChatMessageTextLayout {
 public:
  // The trailing dot: 6 px gap, 8 px circle, centred on the last line.
  static constexpr double kTrailingGap = 6;
  static constexpr double kTrailingDot = 8;

  ChatMessageTextLayout(QString text, ChatMessageTextMode mode, ChatMessageTextStyle style, bool trailingDot);
  virtual ~ChatMessageTextLayout();

  const QString& text() const { return m_text; }
  ChatMessageTextMode mode() const { return m_mode; }
  bool hasTrailingDot() const { return m_trailing; }
  // Whether the layout was built for these inputs (the text scale included).
  bool matches(const QString& text, ChatMessageTextMode mode, const ChatMessageTextStyle& style, bool trailing) const;
  // A streaming text that grew at its end within its last line: appends the new part in place, so only the
  // last paragraph is laid out again. False (nothing changed) when the inputs call for a new layout instead.
  bool extendStreaming(const QString& text, ChatMessageTextMode mode, const ChatMessageTextStyle& style, bool trailing);

  // The size of the text wrapped in maxWidth (its content width, at most maxWidth unless a word is wider).
  QSizeF layout(double maxWidth);
  // Paints at the top-left of the last layout; the trailing dot in dotColour.
  void paint(QPainter& painter, const QPointF& topLeft, const QColor& dotColour = QColor()) const;
  // The plain text (what Ctrl+C copies from the rendered view) and the document for hit tests and selection.
  QString plainText() const;
  InertTextDocument& document() const { return *m_document; }
  // Paints with the selection [start, end) highlighted.
  void paintSelection(QPainter& painter, const QPointF& topLeft, int start, int end, const QColor& background) const;
  // Document position at a point relative to the top-left, -1 when none.
  int hitTest(const QPointF& point) const;
  // The rect of the trailing dot relative to the top-left, or an empty rect.
  QRectF trailingDotRect() const;

 private:
  void build();
  void applyStyleSheet();
  void setWidth(double width);

  QString m_text;
  ChatMessageTextMode m_mode;
  ChatMessageTextStyle m_style;
  bool m_trailing;
  double m_scale = 1;
  std::unique_ptr<InertTextDocument> m_document;
  double m_unwrappedWidth = -1;
  double m_unwrappedHeight = 0;
  double m_docWidth = -1;
  double m_lastMax = -1;
  // After an in-place extension of a wrapped text: the width it stays valid for (-1: none).
  double m_extendedWrapWidth = -1;
  QSizeF m_size;
  int m_trailingPosition = -1;
};

// The rendered Markdown body of a message: the chat style sheet, no pictures, inert links. Bubbles and the
// selectable message text draw their rendered view with it.
class ChatMarkdownMessageText final : public ChatMessageTextLayout {
 public:
  ChatMarkdownMessageText(QString text, ChatMessageTextStyle style, bool trailingDot)
      : ChatMessageTextLayout(std::move(text), ChatMessageTextMode::markdown, std::move(style), trailingDot) {}
};

}  // namespace tovan
