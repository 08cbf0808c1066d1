/*
 * Turns a chat message into a QTextDocument that can be measured for a width, painted and
 * hit-tested. The constructor fixes the size and text scale and calls build(), which parses the
 * text for its mode, restyles the result in applyStyleSheet() and appends a placeholder for the
 * trailing dot. A growing streaming text is added in place by extendStreaming(); when that returns
 * false, the document has not been touched. layout() chooses between unwrapped and wrapped text,
 * and shares with extendStreaming() a set of cached widths in which -1 means no valid value.
 * Painting, hit-testing and the dot's position use the wrap width last set by layout(), so it has
 * to run first for a new width.
 */
#include "features/chat/presentation/timeline/chat_message_text_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextTable>
#include <QUrl>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/theme/fixed_colors.h"
#include "shared/widgets/kit_style.h"

namespace tovan {

namespace {

// Key shared by the registered image resource and the image format in build(); both must use the
// same name, or the lookup falls through to loadResource(), which returns nothing.
const QString kTrailingName = QStringLiteral("tovan-inline:trailing-dot");
const QColor kQuoteBorder = QColor::fromRgba(fixed_colors::kQuoteBar);
const QColor kTextFallback = QColor::fromRgba(fixed_colors::kMessageTextFallback);
// In document pixels and, unlike font sizes, not multiplied by m_scale.
constexpr double kBlockSpacing = 6;
constexpr double kListIndent = 18;

// A row of a pipe table: its line break ends the row, and blanks after it would end up in the last cell.
bool isTableLine(const QString& stripped) {
  // Expects a trimmed line, since a blank at either end would hide the pipe.
  return stripped.startsWith(QLatin1Char('|')) || stripped.endsWith(QLatin1Char('|'));
}

// A chat message keeps the line breaks its author typed: every single line break between two lines of text
// becomes a hard break (two trailing blanks), except inside fenced code, which keeps its lines anyway, and
// around table rows.
QString withHardLineBreaks(const QString& text) {
  if (!text.contains(QLatin1Char('\n'))) return text;
  const QStringList lines = text.split(QLatin1Char('\n'));
  QString out;
  out.reserve(text.size() + 2 * int(lines.size()));
  QString fence;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const QString stripped = line.trimmed();
    // The fence marker that this line starts with, if there is one; an info string after it, as in
    // "```cpp", makes no difference.
    const QString marker = stripped.startsWith(QLatin1String("```"))   ? QStringLiteral("```")
                           : stripped.startsWith(QLatin1String("~~~")) ? QStringLiteral("~~~")
                                                                       : QString();
    // An open fence is closed by its own marker alone: inside a "```" block, a line starting with
    // "~~~" is content and leaves the fence open.
    const bool fenceLine = !marker.isEmpty() && (fence.isEmpty() || marker == fence);
    out += line;
    if (fenceLine) {
      fence = fence.isEmpty() ? marker : QString();
    } else if (fence.isEmpty() && i + 1 < lines.size() && !stripped.isEmpty() && !lines[i + 1].trimmed().isEmpty() &&
               !isTableLine(stripped) && !isTableLine(lines[i + 1].trimmed()) && !line.endsWith(QLatin1String("  ")) &&
               !line.endsWith(QLatin1Char('\\'))) {
      out += QLatin1String("  ");
    }
    // Line breaks go back only between the pieces, so their number stays the same: "a\n" splits
    // into "a" and an empty piece and comes out as "a\n", while "a\nb" becomes "a", two blanks, a
    // line break and "b".
    if (i + 1 < lines.size()) out += QLatin1Char('\n');
  }
  return out;
}

// Rounds to whole pixels and keeps at least 1, because QFont does not accept a pixel size of zero
// or less.
QFont chatFont(double px, int weight) {
  QFont font;
  font.setFamilies(chatMessageFontFamilyFallback());
  font.setPixelSize(std::max(1, int(std::lround(px))));
  font.setWeight(QFont::Weight(weight));
  return font;
}

// Percentage of the font's natural line height that gives factor × pixel size.
double proportionalHeight(const QFont& font, double factor) {
  // Qt takes a proportional line height as a percentage of the natural height, not of the pixel
  // size. With 15 px, factor 1.42 and a natural height of 18, the line should be 21.3 high, which
  // gives about 118.3 percent.
  const double natural = QFontMetricsF(font).height();
  return natural > 0 ? 100.0 * factor * font.pixelSize() / natural : 100.0;
}

// Image data for the dot's placeholder: it takes up room in the line but shows nothing, and
// paint() draws the visible dot over it.
QImage transparentPixel() {
  QImage image(1, 1, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

QColor withAlphaF(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

// A streaming text is painted again on every playback frame: its paragraphs keep their shaped glyphs between
// layout and paint instead of shaping each line again while drawing it.
void keepShapedGlyphs(QTextBlock block) {
  for (; block.isValid(); block = block.next()) {
    if (QTextLayout* layout = block.layout()) layout->setCacheEnabled(true);
  }
}

}  // namespace

// Built once and reused; the size passed to font() does not matter because only the families are
// kept.
const QStringList& chatMessageFontFamilyFallback() {
  // The application's text families with their colour emoji fallback.
  static const QStringList list = CorvaneAppTheme::appFontStyle(std::nullopt).font(1.0).families();
  return list;
}

// QTextDocument calls this for a resource that was not registered with addResource(). The empty
// result means that nothing is read from disk or network for a URL in a message; m_refused counts
// the requests.
QVariant InertTextDocument::loadResource(int, const QUrl&) {
  ++m_refused;
  return {};
}

ChatMessageTextLayout::ChatMessageTextLayout(QString text, ChatMessageTextMode mode, ChatMessageTextStyle style,
                                             bool trailingDot)
    : m_text(std::move(text)), m_mode(mode), m_style(std::move(style)), m_trailing(trailingDot) {
  // matches() and extendStreaming() apply the same default before comparing, so a style that asks
  // for size 0 still equals the stored 15.
  if (m_style.size <= 0) m_style.size = 15;
  // The text scale is captured here and compared later: when kitTextPx() changes, this layout no
  // longer matches, because its fonts were built for the old scale.
  m_scale = kitTextPx(1.0);
  build();
}

ChatMessageTextLayout::~ChatMessageTextLayout() = default;

// True when this layout can serve the request unchanged. The text is compared last, after the
// cheaper tests.
bool ChatMessageTextLayout::matches(const QString& text, ChatMessageTextMode mode, const ChatMessageTextStyle& style,
                                    bool trailing) const {
  ChatMessageTextStyle wanted = style;
  if (wanted.size <= 0) wanted.size = 15;
  return mode == m_mode && trailing == m_trailing && wanted == m_style && kitTextPx(1.0) == m_scale && text == m_text;
}

// Appends just the new end of the text, so earlier paragraphs are neither parsed nor styled again.
// It works for streaming mode alone, where the text is plain: in Markdown, new characters could
// change the meaning of earlier ones.
bool ChatMessageTextLayout::extendStreaming(const QString& text, ChatMessageTextMode mode,
                                            const ChatMessageTextStyle& style, bool trailing) {
  if (mode != ChatMessageTextMode::streaming || m_mode != mode || trailing != m_trailing) return false;
  ChatMessageTextStyle wanted = style;
  if (wanted.size <= 0) wanted.size = 15;
  if (!(wanted == m_style) || kitTextPx(1.0) != m_scale || m_text.isEmpty()) return false;
  // The new text must be strictly longer and begin with the old one: "Hel" to "Hello" inserts
  // "lo", while an edited, shortened or equal text returns false.
  if (text.size() <= m_text.size() || !text.startsWith(m_text)) return false;
  const QString suffix = text.mid(m_text.size());
  // insertText() turns a carriage return and line feed pair into a single paragraph separator, so
  // advancing m_trailingPosition by the suffix length would overshoot.
  if (suffix.contains(QLatin1Char('\r'))) return false;
  QTextCursor cursor(m_document.get());
  // With a trailing dot, the text goes in before the placeholder, which therefore stays the last
  // character.
  if (m_trailing) {
    cursor.setPosition(m_trailingPosition);
  } else {
    cursor.movePosition(QTextCursor::End);
  }
  const QTextBlock lastBefore = cursor.block();
  const QTextCharFormat format = cursor.charFormat();
  cursor.insertText(suffix, format);
  if (m_trailing) m_trailingPosition += int(suffix.size());
  // New paragraphs take the last one's format; every paragraph but the last keeps the spacing below it.
  if (cursor.block() != lastBefore) {
    // Appending "b\nc\nd" to "a" gives the paragraphs "ab", "c" and "d": the first two get the
    // spacing and "d", now the last, keeps a bottom margin of 0. Merging leaves the line height as
    // it was.
    QTextBlockFormat spaced;
    spaced.setBottomMargin(kBlockSpacing);
    for (QTextBlock block = lastBefore; block.isValid() && block != cursor.block(); block = block.next()) {
      QTextCursor(block).mergeBlockFormat(spaced);
    }
  }
  keepShapedGlyphs(lastBefore);
  m_text = text;
  // A wrapped text stays wrapped at the same width: only the changed paragraph is laid out again.
  if (m_docWidth <= 0) {
    // The text was unwrapped, so its stored natural size is out of date and layout() has to
    // measure it again.
    m_unwrappedWidth = -1;
  } else if (m_extendedWrapWidth < 0) {
    // Added text cannot make the natural width smaller, so text that was too wide for this width
    // still is, and layout() can skip the unwrapped measure. The first width is kept across
    // several extensions, because m_lastMax is already -1 at the second one if no layout() ran in
    // between.
    m_extendedWrapWidth = m_lastMax;
  }
  // Makes the next layout() compute a size even for the same width, as the height may have grown.
  m_lastMax = -1;
  return true;
}

void ChatMessageTextLayout::build() {
  m_document = std::make_unique<InertTextDocument>();
  m_document->setDocumentMargin(0);
  m_document->setIndentWidth(kListIndent);
  // Without this, the styling edits and each streamed insertion would be recorded for undo.
  m_document->setUndoRedoEnabled(false);
  m_document->setDefaultFont(chatFont(m_style.size * m_scale, QFont::Normal));
  if (m_mode == ChatMessageTextMode::markdown) {
    m_document->setMarkdown(withHardLineBreaks(m_text), QTextDocument::MarkdownDialectGitHub);
  } else {
    m_document->setPlainText(m_text);
  }
  applyStyleSheet();
  if (m_trailing) {
    // The dot is added after applyStyleSheet(), which would remove it as an image in Markdown
    // mode. The resource is registered before the image is inserted, so that loadResource() is not
    // asked for it.
    m_document->addResource(QTextDocument::ImageResource, QUrl(kTrailingName), transparentPixel());
    QTextCursor cursor(m_document.get());
    cursor.movePosition(QTextCursor::End);
    m_trailingPosition = cursor.position();
    QTextImageFormat dot;
    dot.setName(kTrailingName);
    // The gap is part of the image width, so the line breaker reserves room for gap and dot
    // together.
    dot.setWidth(kTrailingGap + kTrailingDot);
    dot.setHeight(kTrailingDot);
    dot.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cursor.insertImage(dot);
  }
  if (m_mode == ChatMessageTextMode::streaming) keepShapedGlyphs(m_document->begin());
}

// The chat style sheet over the parsed document: base font and colour, headings, strong, inline and block
// code, block spacing and line height. Images are removed: untrusted text shows no pictures.
void ChatMessageTextLayout::applyStyleSheet() {
  const double fs = m_style.size;
  const QColor text = m_style.color.isValid() ? m_style.color : kTextFallback;
  const QColor codeFill = withAlphaF(text, 0.12);
  const bool markdown = m_mode == ChatMessageTextMode::markdown;

  // Drop images (walk backwards so positions stay valid).
  if (markdown) {
    // Positions are collected first, because removing text during the walk would invalidate the
    // fragment iterator.
    QList<QPair<int, int>> images;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().isImageFormat()) {
          images.append({it.fragment().position(), it.fragment().length()});
        }
      }
    }
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
      QTextCursor cursor(m_document.get());
      cursor.setPosition(it->first);
      cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
  }

  const QFont base = chatFont(fs * m_scale, QFont::Normal);
  for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat blockFormat = block.blockFormat();
    const int heading = markdown ? blockFormat.headingLevel() : 0;
    const bool codeBlock =
        markdown && (blockFormat.hasProperty(QTextFormat::BlockCodeFence) || blockFormat.nonBreakableLines());
    double lineFactor = m_style.height > 0 ? m_style.height : 1.42;
    QFont blockFont = base;
    if (heading > 0) {
      // With size 15 and scale 1, headings of levels 1 to 3 get 16 px and deeper ones 15 px.
      blockFont = chatFont((heading <= 3 ? fs + 1 : fs) * m_scale, QFont::Medium);
      lineFactor = 1.24;
    }

    QTextBlockFormat format = blockFormat;
    format.setTopMargin(0);
    // The last block has no space below it, so the measured height ends with its last line.
    format.setBottomMargin(block.next().isValid() ? kBlockSpacing : 0);
    format.setLineHeight(proportionalHeight(blockFont, lineFactor), QTextBlockFormat::ProportionalHeight);
    if (codeBlock) format.setBackground(codeFill);
    QTextCursor blockCursor(block);
    blockCursor.setBlockFormat(format);

    // Character formats per fragment.
    QList<QPair<QPair<int, int>, QTextCharFormat>> changes;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat current = fragment.charFormat();
      if (current.isImageFormat()) continue;
      // Starts empty, so the parser's own sizes and colours are dropped; code, bold, italic and
      // strike-out are carried over one by one below.
      QTextCharFormat next;
      QFont font = blockFont;
      const bool code = markdown && (current.fontFixedPitch() || codeBlock);
      if (code) {
        // The text families follow monospace as fallbacks for characters it lacks, such as emoji.
        QStringList families{QStringLiteral("monospace")};
        families.append(chatMessageFontFamilyFallback());
        font.setFamilies(families);
        font.setPixelSize(std::max(1, int(std::lround((fs - 1) * m_scale))));
        font.setWeight(QFont::Normal);
        // A code block already has the translucent fill on its block format; a second layer behind
        // the characters would look darker.
        if (!codeBlock) next.setBackground(codeFill);
      } else if (heading == 0 && current.fontWeight() >= QFont::DemiBold) {
        font.setWeight(QFont::DemiBold);
      }
      if (current.fontItalic()) font.setItalic(true);
      if (current.fontStrikeOut()) font.setStrikeOut(true);
      next.setFont(font, QTextCharFormat::FontPropertiesAll);
      next.setForeground(text);
      if (current.isAnchor()) {
        // Shown as a link, never opened.
        next.setFontUnderline(true);
        next.setAnchor(false);
        next.setAnchorHref(QString());
      }
      changes.append({{fragment.position(), fragment.length()}, next});
    }
    for (const auto& change : changes) {
      QTextCursor cursor(m_document.get());
      cursor.setPosition(change.first.first);
      cursor.setPosition(change.first.first + change.first.second, QTextCursor::KeepAnchor);
      cursor.setCharFormat(change.second);
    }
  }

  if (markdown) {
    const QColor border =
        withAlphaF(m_style.divider.isValid() ? m_style.divider : QColor::fromRgba(fixed_colors::kTableBorder), 0.72);
    for (QTextFrame* frame : m_document->rootFrame()->childFrames()) {
      if (auto* table = qobject_cast<QTextTable*>(frame)) {
        QTextTableFormat format = table->format();
        format.setBorderBrush(border);
        format.setBorder(1);
        format.setBorderCollapse(true);
        format.setCellPadding(4);
        table->setFormat(format);
        // Cells: no block spacing, centred vertically, the head row at weight 600.
        for (int row = 0; row < table->rows(); ++row) {
          for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(row, column);
            QTextCharFormat cellFormat = cell.format();
            cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cell.setFormat(cellFormat);
            // The cursor selects the whole content of the cell, and the merge changes the margins
            // alone: replacing the block format would lose the column's alignment and the line
            // height. It also undoes the spacing that the block loop above gave to cells.
            QTextCursor cursor = cell.firstCursorPosition();
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            QTextBlockFormat cellBlock;
            cellBlock.setTopMargin(0);
            cellBlock.setBottomMargin(0);
            cursor.mergeBlockFormat(cellBlock);
            QTextCharFormat weight;
            weight.setFontWeight(row == 0 ? QFont::DemiBold : QFont::Normal);
            cursor.mergeCharFormat(weight);
          }
        }
      }
    }
  }
}

// A width of -1 turns wrapping off. Setting an unchanged width is skipped because it could cost a
// new layout.
void ChatMessageTextLayout::setWidth(double width) {
  if (m_docWidth == width) return;
  m_document->setTextWidth(width);
  m_docWidth = width;
}

QSizeF ChatMessageTextLayout::layout(double maxWidth) {
  // Clamping also keeps a real width from ever equalling the -1 that marks m_lastMax as invalid.
  maxWidth = std::max(0.0, maxWidth);
  if (maxWidth == m_lastMax) return m_size;
  m_lastMax = maxWidth;
  if (m_extendedWrapWidth >= 0 && maxWidth != m_extendedWrapWidth) {
    // The unwrapped measure is older than the text: take it again for another width.
    m_unwrappedWidth = -1;
    m_extendedWrapWidth = -1;
  }
  if (m_unwrappedWidth < 0) {
    setWidth(-1);
    // Rounded up so that a caller who gives the text exactly this width does not make it wrap:
    // 120.3 becomes 121.
    m_unwrappedWidth = std::ceil(m_document->idealWidth());
    m_unwrappedHeight = std::ceil(m_document->size().height());
  }
  if (m_unwrappedWidth <= maxWidth) {
    // The text fits on its own lines: the unwrapped layout serves every such width.
    setWidth(-1);
    // With a natural width of 121, available widths of 200 and 400 both give 121 and need no new
    // layout.
    m_size = QSizeF(m_unwrappedWidth, m_unwrappedHeight);
  } else {
    setWidth(maxWidth);
    // The wrapped width is that of the widest resulting line, rounded up: 180.4 within 200 gives
    // 181. An unbreakable run can make it larger than maxWidth.
    m_size = QSizeF(std::ceil(std::min(m_document->idealWidth(), std::max(maxWidth, m_document->idealWidth()))),
                    std::ceil(m_document->size().height()));
  }
  return m_size;
}

QString ChatMessageTextLayout::plainText() const {
  QString plain = m_document->toPlainText();
  // The placeholder image appears in the plain text as an object replacement character, which is
  // not part of the message.
  if (m_trailing && plain.endsWith(QChar::ObjectReplacementCharacter)) plain.chop(1);
  return plain;
}

void ChatMessageTextLayout::paint(QPainter& painter, const QPointF& topLeft, const QColor& dotColour) const {
  // The empty range and invalid colour mean no highlight. The dot comes afterwards as a separate
  // shape, so its colour can change between frames without touching the document.
  paintSelection(painter, topLeft, 0, 0, QColor());
  if (m_trailing && dotColour.isValid()) {
    const QRectF dot = trailingDotRect().translated(topLeft);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColour);
    painter.drawEllipse(dot);
    painter.restore();
  }
}

// Draws the whole text, not just the highlight. The range is in document positions with start
// before end; an empty or reversed range, or an invalid colour, paints the text without a
// selection.
void ChatMessageTextLayout::paintSelection(QPainter& painter, const QPointF& topLeft, int start, int end,
                                           const QColor& background) const {
  painter.save();
  // Done before anything else is read, so that block rectangles and the painter's clip are both in
  // document coordinates.
  painter.translate(topLeft);
  auto* layout = m_document->documentLayout();
  // Block-quote bars.
  if (m_mode == ChatMessageTextMode::markdown) {
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
      if (block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) <= 0) continue;
      const QRectF rect = layout->blockBoundingRect(block);
      const double indent = block.blockFormat().leftMargin();
      // The bar is 3 px wide and starts 10 px left of the text: a left margin of 40 puts it at 30,
      // and a margin below 10 at 0. Each quoted block gets one bar, whatever its nesting level.
      painter.fillRect(QRectF(std::max(0.0, indent - 10), rect.top(), 3, rect.height()), kQuoteBorder);
    }
  }
  QAbstractTextDocumentLayout::PaintContext context;
  // Blocks outside the painter's clip are not drawn.
  if (painter.hasClipping()) context.clip = painter.clipBoundingRect();
  context.palette.setColor(QPalette::Text, m_style.color.isValid() ? m_style.color : kTextFallback);
  if (end > start && background.isValid()) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = QTextCursor(m_document.get());
    selection.cursor.setPosition(start);
    selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
    selection.format.setBackground(background);
    context.selections.append(selection);
  }
  layout->draw(&painter, context);
  painter.restore();
}

// The point is relative to the text's top left corner, not to the widget. The fuzzy mode yields
// the nearest position for a point beside the text, which lets a drag continue past the end of a
// line.
int ChatMessageTextLayout::hitTest(const QPointF& point) const {
  return m_document->documentLayout()->hitTest(point, Qt::FuzzyHit);
}

// In the same coordinates as hitTest(); paint() moves it by topLeft. It is empty when there is no
// dot or no laid-out line at its position.
QRectF ChatMessageTextLayout::trailingDotRect() const {
  if (!m_trailing || m_trailingPosition < 0) return {};
  const QTextBlock block = m_document->findBlock(m_trailingPosition);
  const QTextLayout* textLayout = block.layout();
  if (!textLayout) return {};
  // QTextLayout counts positions from the start of its own block, not of the document.
  const int inBlock = m_trailingPosition - block.position();
  const QTextLine line = textLayout->lineForTextPosition(inBlock);
  if (!line.isValid()) return {};
  const QPointF origin = textLayout->position();
  const double x = origin.x() + line.cursorToX(inBlock) + kTrailingGap;
  // Centred on the line that holds the placeholder: a line at y 21 with height 21, in a block at
  // 0, puts the centre at 31.5.
  const double centre = origin.y() + line.y() + line.height() / 2;
  return QRectF(x, centre - kTrailingDot / 2, kTrailingDot, kTrailingDot);
}

}  // namespace tovan
