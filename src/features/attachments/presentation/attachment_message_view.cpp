/*
 * Lays out, paints and hit-tests one attachment message: a picture or picture grid, or a file card
 * with two buttons, each with an optional caption. setInputs() takes the data and voids the
 * layout, layout() computes the rectangles for a width, and paint() and hitTest() read them, so a
 * hit test needs a layout first. ResolvedAttachmentImage chooses a picture's source, looks it up
 * in AttachmentImageCache and, on failure, asks the item's resolve function for another. The
 * widget at the end passes sizes and mouse events to the view and repaints on the cache's
 * changed().
 */
#include "features/attachments/presentation/attachment_message_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QUrl>
#include <cmath>

#include "core/async/detached.h"
#include "core/theme/fixed_colors.h"
#include "features/attachments/domain/attachment_file_size.h"
#include "features/attachments/presentation/attachment_image_cache.h"
#include "features/attachments/presentation/attachment_message_widget.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kCardPadding = 12;
constexpr int kIconBoxSide = 42;
constexpr int kIconGap = 10;
constexpr int kCaptionPaddingH = 10;
constexpr int kCaptionPaddingV = 8;
constexpr int kImagePadding = 4;
constexpr double kSingleImageRadius = 12;
constexpr double kGridImageRadius = 6;
constexpr double kCaptionFontPx = 16;
constexpr double kCaptionLineHeight = 1.36;

// Absent and blank texts both become empty, so callers need just one isEmpty() test.
QString trimmedOr(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

bool isHttpAddress(const QString& text) {
  // A plain path has no http scheme and fails the test, as does an address without a host; paint()
  // then reads the text as a local file.
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// Linear in each channel, alpha included: t = 0 gives a, t = 1 gives b. Red 0.2 and 0.6 at t =
// 0.55 give 0.42.
QColor blend(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QFont captionFont() { return kitFont(kCaptionFontPx); }
QFont nameFont() { return kitFont(14, QFont::Medium); }
QFont smallFont() { return kitFont(12); }
QFont buttonFont() { return kitFont(14, QFont::Medium); }

// A text size of 16 gives 16 * 1.36 = 21.76, rounded up to 22, so that rows fall on whole pixels.
int captionLineHeight() { return int(std::ceil(kitTextPx(kCaptionFontPx) * kCaptionLineHeight)); }

// The lines of a wrapped text at this width, at most maxLines, the last one elided when text remains.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  if (text.isEmpty() || width <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The line takes in its text when its width is set, so textLength() is meaningful only after
    // this call.
    line.setLineWidth(width);
    // The last permitted line takes all remaining text, not just what the layout put there,
    // because the ellipsis appears only if the text is too wide. A maxLines of 0 sets no limit.
    if (maxLines > 0 && lines.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart());
      lines << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// Caption text lines (explicit line breaks kept), each wrapped to the width.
QStringList captionLines(const QString& caption, int width) {
  QStringList lines;
  for (const QString& paragraph : caption.split(QLatin1Char('\n'))) {
    const QStringList wrapped = wrappedLines(paragraph, captionFont(), width, 0);
    // An empty paragraph wraps to no lines; the empty string keeps its row, so "a", a blank line
    // and "b" take three rows.
    if (wrapped.isEmpty()) {
      lines << QString();
    } else {
      lines << wrapped;
    }
  }
  return lines;
}

// The width the caption would take unwrapped, counted per explicit line; layout() uses it to widen
// the bubble no further than the text needs.
int widestLine(const QString& caption, const QFont& font) {
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const QString& line : caption.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return int(std::ceil(widest));
}

// Draws one row per entry without wrapping again, so the box must have been laid out from the same
// lines and line height.
void paintLines(QPainter& painter, const QRect& box, const QStringList& lines, const QFont& font, int lineHeight,
                const QColor& color) {
  painter.setFont(font);
  painter.setPen(color);
  int y = box.top();
  for (const QString& line : lines) {
    painter.drawText(QRect(box.left(), y, box.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += lineHeight;
  }
}

}  // namespace

AttachmentFileIcon attachmentFileIcon(const QString& kind) {
  // Trimming and lower case let " PDF " match; a kind not listed below gets the general file icon.
  const QString k = kind.trimmed().toLower();
  const QString base = QStringLiteral("assets/images/attachments/");
  if (k == QLatin1String("image"))
    return {base + QStringLiteral("image.svg"), QColor::fromRgba(fixed_colors::kFileKindImage)};
  if (k == QLatin1String("pdf"))
    return {base + QStringLiteral("pdf.svg"), QColor::fromRgba(fixed_colors::kFileKindPdf)};
  if (k == QLatin1String("excel"))
    return {base + QStringLiteral("table.svg"), QColor::fromRgba(fixed_colors::kFileKindSpreadsheet)};
  if (k == QLatin1String("word"))
    return {base + QStringLiteral("document.svg"), QColor::fromRgba(fixed_colors::kFileKindDocument)};
  return {base + QStringLiteral("file.svg"), QColor::fromRgba(fixed_colors::kFileKindOther)};
}

// ---- ResolvedAttachmentImage ----

struct ResolvedAttachmentImage::State {
  AttachmentImageItem item;
  bool configured = false;
  // Bumped on every new configuration; a resolution of an older one is dropped.
  int generation = 0;
  // Set on the first attempt, even when the item has no resolve function, so one configuration
  // asks at most once.
  bool resolutionStarted = false;
  int resolveCalls = 0;
  std::optional<QString> resolved;
  // The file path that failed to load; paint() passes over the local path when it equals this one.
  std::optional<QString> failedLocalPath;
};

// Shared because a running resolution holds its own reference and may finish after this object is
// gone.
ResolvedAttachmentImage::ResolvedAttachmentImage() : m_state(std::make_shared<State>()) {}
ResolvedAttachmentImage::~ResolvedAttachmentImage() = default;

int ResolvedAttachmentImage::resolveCalls() const { return m_state->resolveCalls; }
std::optional<QString> ResolvedAttachmentImage::resolvedValue() const { return m_state->resolved; }

void ResolvedAttachmentImage::configure(const AttachmentImageItem& item) {
  State& s = *m_state;
  // Functions cannot be compared, so resolveKey and revision stand in for the resolve function.
  // When the four fields match, the new item is still stored, but the resolved value and the noted
  // failure stay.
  const bool same = s.configured && s.item.remoteAddress == item.remoteAddress && s.item.localPath == item.localPath &&
                    s.item.resolveKey == item.resolveKey && s.item.revision == item.revision;
  s.item = item;
  if (same) return;
  s.configured = true;
  ++s.generation;
  s.resolutionStarted = false;
  s.resolveCalls = 0;
  s.resolved.reset();
  s.failedLocalPath.reset();
  const QString local = trimmedOr(item.localPath);
  const bool renderable = !trimmedOr(item.remoteAddress).isEmpty() || !local.isEmpty();
  // Without either address paint() has nothing to look up and so would see no failure, which is
  // what otherwise starts the resolution.
  if (!renderable) startResolution(std::nullopt);
}

void ResolvedAttachmentImage::startResolution(std::optional<QString> failedPath) {
  State& s = *m_state;
  if (s.resolutionStarted) return;
  s.resolutionStarted = true;
  // Noted even when there is no resolve function, so a later paint can move on from the local file
  // to the remote address.
  if (failedPath) s.failedLocalPath = failedPath;
  if (!s.item.resolve) return;
  ++s.resolveCalls;
  // State, function and generation are passed by value, as the task may outlast both this object
  // and the current configuration.
  runDetached(runResolution(m_state, s.item.resolve, s.generation), QStringLiteral("attachment picture source"));
}

QCoro::Task<void> ResolvedAttachmentImage::runResolution(std::shared_ptr<State> state, AttachmentImageResolve resolve,
                                                         int generation) {
  std::optional<QString> value;
  try {
    value = co_await resolve();
  } catch (...) {
    // A resolve function that throws counts as one without a result.
    value.reset();
  }
  if (state->generation != generation) co_return;
  state->resolved = value;
  // Views listen to the cache, not to this object; its changed() makes them paint again, and that
  // paint looks up the resolved source.
  AttachmentImageCache::instance().notifyChanged();
}

void ResolvedAttachmentImage::paint(QPainter& painter, const QRectF& box, double radius, const V4ThemeColors& colors) {
  State& s = *m_state;
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The cache works in device pixels: a box 100 wide at a ratio of 1.5 asks for 150, and the
  // radius is scaled by the same factor below.
  const QSize pixels(int(std::lround(box.width() * dpr)), int(std::lround(box.height() * dpr)));
  const QString local = trimmedOr(s.item.localPath);
  QString source;
  bool network = false;
  std::optional<QString> failedPath;
  // The local file comes first until it has failed, then the resolved value, then the remote
  // address.
  if (!local.isEmpty() && (!s.failedLocalPath || local != *s.failedLocalPath)) {
    source = local;
    failedPath = local;
  } else {
    const QString resolved = trimmedOr(s.resolved);
    source = !resolved.isEmpty() ? resolved : trimmedOr(s.item.remoteAddress);
    if (!source.isEmpty() && isHttpAddress(source)) {
      network = true;
    } else if (!source.isEmpty()) {
      failedPath = source;
    }
  }
  QImage image;
  if (!source.isEmpty()) {
    const AttachmentImageCache::State state =
        AttachmentImageCache::instance().lookup(source, network, pixels, radius * dpr, &image);
    if (state == AttachmentImageCache::State::ready) {
      // With the ratio set, the device pixels cover the logical box again instead of drawing
      // larger than it.
      image.setDevicePixelRatio(dpr);
      painter.drawImage(box.topLeft(), image);
      return;
    }
    // Failures show up in a lookup, so painting is what starts the resolution. The placeholder
    // below is drawn in this pass, as it is while a load runs.
    if (state == AttachmentImageCache::State::failed && !s.resolutionStarted) startResolution(failedPath);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.alternatePanel);
  painter.drawRoundedRect(box, radius, radius);
  // The icon takes 40 percent of the shorter side, at most 28: a cell of 60 gets 24, a picture of
  // 180 gets 28.
  const double icon = std::min(28.0, std::min(box.width(), box.height()) * 0.4);
  paintIconGlyph(painter, QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                 IconGlyph{QStringLiteral("assets/images/attachments/image.svg")}, colors.tertiaryText);
  painter.restore();
}

// ---- AttachmentMessageView ----

AttachmentMessageView::AttachmentMessageView() = default;
AttachmentMessageView::~AttachmentMessageView() = default;

bool AttachmentMessageView::isImageMessage() const {
  return m_inputs.kind.trimmed().toLower() == QLatin1String("image");
}

bool AttachmentMessageView::hasCaption() const { return !trimmedOr(m_inputs.caption).isEmpty(); }

// Two pictures fill one row of two; with three columns, four pictures make a row of three and a
// row of one.
int AttachmentMessageView::gridColumns(int count) { return count == 2 ? 2 : 3; }

int AttachmentMessageView::captionLimit() const {
  return m_inputs.maxWidth ? std::max(kGridWidth, int(*m_inputs.maxWidth)) : kGridWidth;
}

int AttachmentMessageView::fileCardLimit() const {
  // A maxWidth of zero or less counts as not given.
  return m_inputs.maxWidth && *m_inputs.maxWidth > 0 ? int(*m_inputs.maxWidth) : kDefaultFileCardWidth;
}

QList<AttachmentImageItem> AttachmentMessageView::shownImages() const {
  // Without a list the single image is used, even if it has no address, so an image message has at
  // least one cell. Of a longer list the first kMaxGridImages are shown.
  if (m_inputs.images.isEmpty()) return {m_inputs.image};
  return m_inputs.images.mid(0, kMaxGridImages);
}

ResolvedAttachmentImage* AttachmentMessageView::imageView(int index) const {
  return index >= 0 && size_t(index) < m_images.size() ? m_images[size_t(index)].get() : nullptr;
}

void AttachmentMessageView::setInputs(AttachmentMessageInputs inputs) {
  m_inputs = std::move(inputs);
  // Marks the layout as void: layout() computes anew for a real width, and paint() knows that it
  // must lay out first.
  m_width = -1;
  if (!isImageMessage()) {
    m_images.clear();
    return;
  }
  const QList<AttachmentImageItem> items = shownImages();
  // Resizing keeps the views at indexes that remain, so configure() can recognise an unchanged
  // picture there and keep what it has resolved.
  m_images.resize(size_t(items.size()));
  for (qsizetype i = 0; i < items.size(); ++i) {
    auto& view = m_images[size_t(i)];
    if (!view) view = std::make_unique<ResolvedAttachmentImage>();
    view->configure(items[i]);
  }
}

const QStringList& AttachmentMessageView::captionLinesAt(int width) {
  const QString caption = trimmedOr(m_inputs.caption);
  const QFont font = captionFont();
  WrappedLines& kept = m_captionLines;
  // layout() and paint() ask for the same lines, so the last wrapping is kept until text, font or
  // width differs. The returned reference shows the new lines after such a change.
  if (kept.width != width || kept.text != caption || kept.font != font) {
    kept = {caption, font, width, captionLines(caption, width)};
  }
  return kept.lines;
}

const QStringList& AttachmentMessageView::fileNameLinesAt(int width) {
  const QFont font = nameFont();
  WrappedLines& kept = m_fileNameLines;
  if (kept.width != width || kept.text != m_inputs.fileName || kept.font != font) {
    kept = {m_inputs.fileName, font, width, wrappedLines(m_inputs.fileName, font, width, 2)};
  }
  return kept.lines;
}

QSize AttachmentMessageView::layout(int availableWidth) {
  // The widget asks repeatedly from size queries, resizes and paints, so an unchanged width
  // returns the kept result.
  if (availableWidth == m_width) return m_size;
  m_width = availableWidth;
  m_imageRects.clear();
  // A null rectangle contains no point, so parts the new layout does not have cannot be hit.
  // paint() also relies on m_meta being null when there is no metadata line.
  m_card = m_open = m_download = m_captionBubble = m_captionText = QRect();
  m_fileName = m_fileSize = m_meta = m_iconBox = QRect();
  const QString caption = trimmedOr(m_inputs.caption);

  if (isImageMessage()) {
    const int count = int(m_images.size());
    QSize block;
    QList<QRect> cells;
    if (count <= 1) {
      block = QSize(kSingleImageSide, kSingleImageSide);
      cells << QRect(QPoint(0, 0), block);
    } else {
      const int columns = gridColumns(count);
      // The gaps come off first, then the rest is divided. If the width were 240 and the gap 6,
      // three columns would give cells of (240 - 12) / 3 = 76, and five pictures (5 + 2) / 3 = 2
      // rows.
      const int cell = (kGridWidth - (columns - 1) * kGridGap) / columns;
      const int rows = (count + columns - 1) / columns;
      for (int i = 0; i < count; ++i) {
        cells << QRect((i % columns) * (cell + kGridGap), (i / columns) * (cell + kGridGap), cell, cell);
      }
      block = QSize(kGridWidth, rows * cell + (rows - 1) * kGridGap);
    }
    // Without a caption there is no bubble, so the cells stay at the origin without padding.
    if (caption.isEmpty()) {
      m_imageRects = cells;
      m_size = block;
      return m_size;
    }
    // The limit comes from maxWidth; image messages do not use availableWidth.
    const int limit = captionLimit();
    const int textNatural = widestLine(caption, captionFont()) + 2 * kCaptionPaddingH;
    // The padded pictures set the least width, and a longer caption widens the bubble up to the
    // limit before it wraps.
    const int width = std::max(block.width() + 2 * kImagePadding, std::min(limit, textNatural));
    const QStringList& lines = captionLinesAt(width - 2 * kCaptionPaddingH);
    const int textTop = kImagePadding + block.height() + kCaptionPaddingV;
    const int textHeight = int(lines.size()) * captionLineHeight();
    for (const QRect& cell : cells) m_imageRects << cell.translated(kImagePadding, kImagePadding);
    m_captionText = QRect(kCaptionPaddingH, textTop, width - 2 * kCaptionPaddingH, textHeight);
    m_captionBubble = QRect(0, 0, width, textTop + textHeight + kCaptionPaddingV);
    m_size = m_captionBubble.size();
    return m_size;
  }

  // File card.
  const int limit = std::max(120, std::min(fileCardLimit(), availableWidth > 0 ? availableWidth : fileCardLimit()));
  const QFontMetricsF name(nameFont());
  const QFontMetricsF small(smallFont());
  const QString sizeText = formatAttachmentFileSize(m_inputs.sizeBytes);
  const QString meta = trimmedOr(m_inputs.metadataLine);
  const int textNatural = int(std::ceil(std::max(
      {name.horizontalAdvance(m_inputs.fileName), small.horizontalAdvance(sizeText), small.horizontalAdvance(meta)})));
  const int natural = 2 * kCardPadding + kIconBoxSide + kIconGap + textNatural;
  // std::clamp needs its lower bound not above the upper one, hence min(limit, 220): a limit of
  // 300 allows 220 to 300, a limit of 180 gives exactly 180.
  const int width = std::clamp(natural, std::min(limit, 220), limit);
  // At the smallest limit, 120, this still leaves 120 - 24 - 42 - 10 = 44 for the text.
  const int summaryWidth = width - 2 * kCardPadding - kIconBoxSide - kIconGap;
  // An empty file name wraps to no lines but keeps the height of one.
  const int nameLines = std::max<int>(1, int(fileNameLinesAt(summaryWidth).size()));
  const int nameLineHeight = int(std::ceil(name.height()));
  const int smallLineHeight = int(std::ceil(small.height()));
  const int summaryHeight = nameLines * nameLineHeight + 4 + smallLineHeight;
  const int rowHeight = std::max(kIconBoxSide, summaryHeight);
  int y = kCardPadding;
  m_iconBox = QRect(kCardPadding, y, kIconBoxSide, kIconBoxSide);
  const int summaryX = kCardPadding + kIconBoxSide + kIconGap;
  // Centres name and size beside the icon: a text 36 high in a row of 42 starts 3 lower. A text
  // taller than the icon starts at the top of the row.
  const int summaryY = y + (rowHeight - summaryHeight) / 2;
  m_fileName = QRect(summaryX, summaryY, summaryWidth, nameLines * nameLineHeight);
  // QRect::bottom() is the last row inside, so + 1 is the first row below it; the 4 is the gap
  // already counted in summaryHeight.
  m_fileSize = QRect(summaryX, m_fileName.bottom() + 1 + 4, summaryWidth, smallLineHeight);
  y += rowHeight;
  if (!meta.isEmpty()) {
    y += 8;
    m_meta = QRect(kCardPadding, y, width - 2 * kCardPadding, smallLineHeight);
    y += smallLineHeight;
  }
  y += 10;
  const QFontMetricsF button(buttonFont());
  // The 28 leave 14 on each side of the centred label.
  const int openWidth = int(std::ceil(button.horizontalAdvance(QStringLiteral("打开")))) + 28;
  const int downloadWidth = int(std::ceil(button.horizontalAdvance(QStringLiteral("下载")))) + 28;
  m_open = QRect(kCardPadding, y, openWidth, kButtonHeight);
  // The left side is the last column the second button would cover. If that passes the right
  // padding, the button moves to a row of its own and the card grows.
  if (m_open.right() + 8 + downloadWidth <= width - kCardPadding) {
    m_download = QRect(m_open.right() + 1 + 8, y, downloadWidth, kButtonHeight);
  } else {
    y += kButtonHeight + 8;
    m_download = QRect(kCardPadding, y, downloadWidth, kButtonHeight);
  }
  y += kButtonHeight + kCardPadding;
  m_card = QRect(0, 0, width, y);
  if (caption.isEmpty()) {
    m_size = m_card.size();
    return m_size;
  }
  const QStringList& lines = captionLinesAt(width - 2 * kCaptionPaddingH);
  // The first + 1 steps past the card's last row, the second leaves a row for the divider that
  // paint() draws.
  const int textTop = m_card.bottom() + 1 + 1 + kCaptionPaddingV;
  const int textHeight = int(lines.size()) * captionLineHeight();
  m_captionText = QRect(kCaptionPaddingH, textTop, width - 2 * kCaptionPaddingH, textHeight);
  // Starts at the top, not below the card, so the bubble encloses both and its size is that of the
  // whole message.
  m_captionBubble = QRect(0, 0, width, textTop + textHeight + kCaptionPaddingV);
  m_size = m_captionBubble.size();
  return m_size;
}

void AttachmentMessageView::paint(QPainter& painter, const QPoint& origin, const V4ThemeColors& colors) {
  // Covers a paint without a layout since setInputs(); an existing layout is used as it is.
  if (m_width < 0) layout(int(m_inputs.maxWidth.value_or(kDefaultFileCardWidth)));
  painter.save();
  painter.translate(origin);
  painter.setRenderHint(QPainter::Antialiasing);
  const QString caption = trimmedOr(m_inputs.caption);
  const QColor captionText = m_inputs.captionTextColor.value_or(colors.primaryText);

  if (isImageMessage()) {
    if (!caption.isEmpty()) {
      painter.setBrush(m_inputs.bubbleColor.value_or(colors.panel));
      painter.setPen(QPen(m_inputs.borderColor.value_or(colors.hairline), 1));
      // The half-pixel inset puts the 1 pixel border on whole pixels, so it is not smeared over
      // two rows.
      painter.drawRoundedRect(QRectF(m_captionBubble).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
    const double radius = m_images.size() <= 1 ? kSingleImageRadius : kGridImageRadius;
    for (qsizetype i = 0; i < m_imageRects.size() && size_t(i) < m_images.size(); ++i) {
      m_images[size_t(i)]->paint(painter, QRectF(m_imageRects[i]), radius, colors);
    }
    if (!caption.isEmpty()) {
      paintLines(painter, m_captionText, captionLinesAt(m_captionText.width()), captionFont(), captionLineHeight(),
                 captionText);
    }
    painter.restore();
    return;
  }

  const QColor accent = m_inputs.accentColor.isValid() ? m_inputs.accentColor : colors.accent;
  // With a caption, one shape encloses card and text, and the card gets no frame of its own.
  const QRectF outer = QRectF(caption.isEmpty() ? m_card : m_captionBubble).adjusted(0.5, 0.5, -0.5, -0.5);
  if (caption.isEmpty()) {
    painter.setBrush(colors.panel);
    painter.setPen(QPen(colors.border, 1));
  } else {
    // The caption bubble: the host's bubble colour softened towards the panel, its border softened too.
    const QColor bubble = m_inputs.bubbleColor ? blend(*m_inputs.bubbleColor, colors.panel, 0.55) : colors.panel;
    const QColor border = m_inputs.borderColor ? blend(*m_inputs.borderColor, colors.panel, 0.4) : colors.hairline;
    painter.setBrush(bubble);
    painter.setPen(QPen(border, 1));
  }
  painter.drawRoundedRect(outer, 14, 14);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(accent, 0.12));
  painter.drawRoundedRect(QRectF(m_iconBox), 10, 10);
  // The inset of 9 on each side leaves a glyph of 24 in the box of 42.
  paintIconGlyph(painter, QRectF(m_iconBox).adjusted(9, 9, -9, -9),
                 IconGlyph{m_inputs.iconAsset.isEmpty() ? attachmentFileIcon(m_inputs.kind).asset : m_inputs.iconAsset},
                 accent);
  const QFontMetricsF name(nameFont());
  // The width is the one layout() wrapped at, so the kept lines are reused and their number
  // matches the height of the box.
  paintLines(painter, m_fileName, fileNameLinesAt(m_fileName.width()), nameFont(), int(std::ceil(name.height())),
             colors.primaryText);
  painter.setFont(smallFont());
  painter.setPen(colors.tertiaryText);
  const QFontMetricsF small(smallFont());
  painter.drawText(m_fileSize, Qt::AlignLeft | Qt::AlignVCenter,
                   small.elidedText(formatAttachmentFileSize(m_inputs.sizeBytes), Qt::ElideRight, m_fileSize.width()));
  if (!m_meta.isNull()) {
    painter.setPen(colors.secondaryText);
    painter.drawText(m_meta, Qt::AlignLeft | Qt::AlignVCenter,
                     small.elidedText(trimmedOr(m_inputs.metadataLine), Qt::ElideRight, m_meta.width()));
  }
  // The buttons take the theme's accent, not the file kind's colour (some kinds are too dark on a dark panel); a
  // disabled one turns neutral but keeps a legible label.
  const auto paintButton = [&](const QRect& box, const QString& label, bool enabled) {
    const QRectF shape = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    if (enabled) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withAlpha(colors.accent, 0.14));
    } else {
      painter.setPen(QPen(colors.border, 1));
      painter.setBrush(colors.alternatePanel);
    }
    // A radius of half the height makes both ends round.
    painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    painter.setFont(buttonFont());
    painter.setPen(enabled ? colors.accent : colors.secondaryText);
    painter.drawText(box, Qt::AlignCenter, label);
  };
  // A button without an action is still drawn, in its neutral look, while hitTest() passes over
  // it.
  paintButton(m_open, QStringLiteral("打开"), m_inputs.hasOpen);
  paintButton(m_download, QStringLiteral("下载"), m_inputs.hasDownload);
  if (!caption.isEmpty()) {
    painter.setPen(QPen(colors.hairline, 1));
    // bottom() is the card's last row, so + 1.5 is the middle of the row that layout() left free
    // for this line.
    const double dividerY = m_card.bottom() + 1.5;
    painter.drawLine(QPointF(0, dividerY), QPointF(m_card.width(), dividerY));
    paintLines(painter, m_captionText, captionLinesAt(m_captionText.width()), captionFont(), captionLineHeight(),
               captionText);
  }
  painter.restore();
}

AttachmentMessageHit AttachmentMessageView::hitTest(const QPoint& point) const {
  // The point is relative to the view's own top left corner; a host that paints at another origin
  // must subtract it first.
  for (qsizetype i = 0; i < m_imageRects.size(); ++i) {
    if (m_imageRects[i].contains(point)) return {AttachmentMessageHit::Kind::image, int(i)};
  }
  if (m_inputs.hasOpen && m_open.contains(point)) return {AttachmentMessageHit::Kind::open, -1};
  if (m_inputs.hasDownload && m_download.contains(point)) return {AttachmentMessageHit::Kind::download, -1};
  if (m_captionText.contains(point)) return {AttachmentMessageHit::Kind::caption, -1};
  return {};
}

// ---- AttachmentMessageWidget ----
AttachmentMessageWidget::AttachmentMessageWidget(AttachmentMessageInputs inputs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("attachment-message"));
  setMouseTracking(true);
  m_view.setInputs(std::move(inputs));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Makes parent layouts ask heightForWidth(), as the height depends on how the text wraps.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The connection goes to the cache current at construction and ends with this widget. A hidden
  // widget needs no update, since it paints when it is shown.
  connect(&AttachmentImageCache::instance(), &AttachmentImageCache::changed, this, [this] {
    if (isVisible()) update();
  });
}

// Each query lays the shared view out at the queried width, which need not be the widget's own;
// resizing and painting therefore lay out again.
int AttachmentMessageWidget::heightForWidth(int width) const { return m_view.layout(width).height(); }

// Below a width of 260, as before the first resize, the hint is computed for 260.
QSize AttachmentMessageWidget::sizeHint() const { return m_view.layout(std::max(width(), 260)); }

void AttachmentMessageWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int height = m_view.layout(width()).height();
  // Setting the height causes another resize event; the comparison ends the chain once both
  // heights agree.
  if (height != this->height()) setFixedHeight(height);
}

void AttachmentMessageWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A size query since the last paint may have left the rectangles at another width. Mouse events
  // then test against the layout made here.
  m_view.layout(width());
  m_view.paint(painter, QPoint(0, 0), V4ThemeColors::of(this));
}

void AttachmentMessageWidget::mouseMoveEvent(QMouseEvent* event) {
  const AttachmentMessageHit hit = m_view.hitTest(event->position().toPoint());
  // Pictures and buttons that can be used show the hand; the caption is hit-tested too but does
  // nothing in this widget.
  const bool active = hit.kind != AttachmentMessageHit::Kind::none && hit.kind != AttachmentMessageHit::Kind::caption;
  setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QWidget::mouseMoveEvent(event);
}

void AttachmentMessageWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Other buttons go to the base class, so a right click does not activate anything.
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const AttachmentMessageHit hit = m_view.hitTest(event->position().toPoint());
  if (hit.kind == AttachmentMessageHit::Kind::none || hit.kind == AttachmentMessageHit::Kind::caption) return;
  if (m_onActivated) m_onActivated(hit);
}

}  // namespace tovan
