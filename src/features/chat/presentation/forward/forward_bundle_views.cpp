/*
 * Shows a forwarded chat record in two forms: a compact card painted straight onto a QPainter, and
 * a page of widgets with one tile per item. The card's sizeFor and paint add up the same heights
 * from the same metrics, so a change in one has to be made in the other. The page builds its tiles
 * once, in the constructor, and a nested record opens a further page with the same message and
 * actions but its own bundle. Attachments are told apart by their type strings, and what the user
 * does with them goes out through callbacks handed in by the creator.
 */
#include "features/chat/presentation/forward/forward_bundle_views.h"

#include <QUrl>

#include "features/attachments/presentation/attachment_message_widget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/theme/fixed_colors.h"
#include "features/chat/presentation/forward/forward_views.h"
#include "shared/widgets/app_visual.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"

namespace tovan {
namespace {

// title() starts with this text and countFromText searches for the same words, so the two have to
// change together.
const QString kRecordPrefix = QStringLiteral("[聊天记录]");

// Missing and blank text both become an empty string, so callers need just one isEmpty test.
QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// The order is a priority: forwardAttachmentViewKind falls back to the first value here that isn't
// empty. Lower case is what the search words in anyContains rely on.
QStringList kindValues(const ChatAttachment& attachment) {
  return {trimmed(attachment.attachmentType).toLower(), attachment.kind.trimmed().toLower(),
          trimmed(attachment.mimeType).toLower()};
}

// Matches parts of a value, so "image" is found in "image/png" and "zip" in "application/zip". The
// search words must be lower case, like the values.
bool anyContains(const QStringList& values, std::initializer_list<const char*> needles) {
  for (const QString& value : values) {
    for (const char* needle : needles) {
      if (value.contains(QLatin1String(needle))) return true;
    }
  }
  return false;
}

// Makes a label with a transparent background. A line height above zero switches to rich text,
// because a plain QLabel has no setting for it; 1.35 becomes 135%.
QLabel* label(const QString& text, double px, const QColor& color, QWidget* parent, double lineHeight = 0) {
  auto* result = new QLabel(parent);
  result->setFont(kitFont(px));
  result->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(color)));
  if (lineHeight > 0) {
    result->setTextFormat(Qt::RichText);
    // The message is escaped before its newlines become breaks, otherwise the break tags would be
    // escaped too. It is also inserted last, so a "%1" typed in a message isn't taken for a
    // marker.
    result->setText(QStringLiteral("<div style=\"line-height:%1%;\">%2</div>")
                        .arg(int(lineHeight * 100))
                        .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
  } else {
    // Without an explicit plain format QLabel guesses, and text that looks like HTML would be
    // rendered as such.
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
  }
  return result;
}

// One line with an ellipsis that follows the label's width.
class ElidingLabel final : public QLabel {
 public:
  ElidingLabel(const QString& text, double px, const QColor& color, QWidget* parent) : QLabel(parent), m_full(text) {
    setFont(kitFont(px));
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(color)));
    setMinimumWidth(20);
    // The layout may make the label narrower than its text. With the default policy a long title
    // would force the whole row wider instead of being elided.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel::setText(text);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Elides from the stored full text, not from the text on display, so the cut part comes back
    // when the label grows.
    QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
  }

 private:
  QString m_full;
};

// The block of a bundle nested in an item: its title, up to three summaries and the "聊天记录" footer.
class NestedBundleBlock final : public QWidget {
 public:
  // The item must have a bundle, since it is dereferenced below without a test; buildItem creates
  // this block only in that case.
  NestedBundleBlock(const ChatForwardBundleItem& item, std::function<void()> onOpen, QWidget* parent)
      : QWidget(parent), m_onOpen(std::move(onOpen)) {
    setObjectName(QStringLiteral("nested-forward-bundle"));
    setCursor(Qt::PointingHandCursor);
    // A QWidget subclass doesn't draw its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    const V4ThemeColors colors = V4ThemeColors::of(parent);
    // The id selector keeps the panel color and radius on the block itself, so the labels inside
    // don't inherit them.
    setStyleSheet(QStringLiteral("#nested-forward-bundle { background: %1; border-radius: 4px; }")
                      .arg(styleSheetColor(colors.alternatePanel)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(0);
    auto* title = new ElidingLabel(nestedForwardBundleTitle(item), 18, colors.primaryText, this);
    title->setObjectName(QStringLiteral("nested-forward-bundle-title"));
    column->addWidget(title);
    column->addSpacing(8);
    for (const QString& summary : nestedForwardBundleSummaries(*item.bundle)) {
      column->addWidget(new ElidingLabel(summary, 14, colors.tertiaryText, this));
      column->addSpacing(3);
    }
    column->addSpacing(4);
    auto* footer = label(QStringLiteral("聊天记录"), 12, colors.tertiaryText, this);
    footer->setObjectName(QStringLiteral("nested-forward-bundle-footer"));
    column->addWidget(footer);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Opens on release, and only inside the block, so a press can be cancelled by dragging off it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onOpen) m_onOpen();
  }

 private:
  std::function<void()> m_onOpen;
};

}  // namespace

// ---- Card ----

QStringList ForwardBundleCard::previewLines(const ChatMessage& message) {
  // Takes the first three lines that aren't blank, trimmed: "A", " ", "B", "C", "D" gives A, B, C.
  // A message without a bundle has none.
  QStringList lines;
  if (!message.forwardBundle) return lines;
  for (const QString& line : message.forwardBundle->previewLines) {
    const QString text = line.trimmed();
    if (text.isEmpty()) continue;
    lines.append(text);
    if (lines.size() == 3) break;
  }
  return lines;
}

// Reads the count back from a message text: "[聊天记录] 12条消息" gives 12. Text without the pattern
// gives 0, and so does a number too large for an int.
int ForwardBundleCard::countFromText(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("\\[聊天记录\\]\\s*([0-9]+)条消息"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return 0;
  bool ok = false;
  const int value = match.captured(1).toInt(&ok);
  return ok ? value : 0;
}

// The bundle's own count wins, even when it is zero; the text is parsed only for a message without
// a bundle.
int ForwardBundleCard::count(const ChatMessage& message) {
  return message.forwardBundle ? message.forwardBundle->messageCount : countFromText(message.text);
}

// A count of 12 gives "[聊天记录] 12条消息". Anything below 1 is taken as unknown and leaves just the
// prefix.
QString ForwardBundleCard::title(int count) {
  if (count < 1) return kRecordPrefix;
  return kRecordPrefix + QStringLiteral(" ") + QString::number(count) + QStringLiteral("条消息");
}

// An empty result means that the card has no footer, and sizeFor then reserves no room for it. The
// type appears only next to a source title, as in "Team · group"; a type alone shows nothing.
QString ForwardBundleCard::footer(const ChatMessage& message) {
  if (!message.forwardBundle) return QString();
  const QString source = trimmed(message.forwardBundle->sourceConversationTitle);
  if (source.isEmpty()) return QString();
  const QString type = trimmed(message.forwardBundle->sourceConversationType);
  return type.isEmpty() ? source : source + QStringLiteral(" · ") + type;
}

namespace {
// Line heights of the three card fonts. The font sizes in cardMetrics must equal those paint draws
// with, or the rows won't fit their text.
struct CardMetrics {
  double title;
  double preview;
  double footer;
};
CardMetrics cardMetrics() {
  return {QFontMetricsF(kitFont(15)).height(), QFontMetricsF(kitFont(13)).height(),
          QFontMetricsF(kitFont(12)).height()};
}
}  // namespace

// The height doesn't depend on the width, because each row is one elided line. With line heights
// of 20, 17 and 15, two preview lines and a footer add up to 20 + (8 + 2 * 20) + (8 + 1 + 7 + 15)
// = 99, plus the padding at top and bottom.
QSize ForwardBundleCard::sizeFor(const ChatMessage& message, int maxWidth) {
  const CardMetrics m = cardMetrics();
  double height = 2 * kPadding + std::max(18.0, m.title);
  const QStringList lines = previewLines(message);
  if (!lines.isEmpty()) height += 8 + lines.size() * (m.preview + 3);
  if (!footer(message).isEmpty()) height += 8 + 1 + 7 + m.footer;
  // Rounding up keeps the last row from being cut, and a negative maxWidth becomes a width of 0.
  return {std::max(0, std::min(maxWidth, kWidth)), int(std::ceil(height))};
}

// Expects a rectangle of the height sizeFor returned for the same message. Painter state is saved
// and restored, so the caller's pen, brush and font survive.
void ForwardBundleCard::paint(QPainter& painter, const QRectF& rect, const ChatMessage& message, bool highlighted,
                              const V4ThemeColors& colors) {
  const CardMetrics m = cardMetrics();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The glow goes first so that the panel covers its inner part. Its 4 px pen runs 1 px outside
  // the card, so it reaches 3 px beyond the rectangle and needs that much room around the card.
  if (highlighted) {
    const BoxShadow glow = AppVisual::glow();
    painter.setPen(QPen(glow.color, 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(-1, -1, 1, 1), 9, 9);
  }
  const double border = highlighted ? 1.6 : 1.0;
  painter.setPen(QPen(highlighted ? colors.accent : colors.border, border));
  painter.setBrush(colors.panel);
  // Insetting by half the pen width keeps the outline within the rectangle: 0.8 for the
  // highlighted border, 0.5 for the normal one.
  painter.drawRoundedRect(rect.adjusted(border / 2, border / 2, -border / 2, -border / 2), 8, 8);

  const double inner = rect.width() - 2 * kPadding;
  // y moves down through the rows in the same steps that sizeFor adds up.
  double y = rect.top() + kPadding;
  // The row is at least as high as the 18 px icon. With a title height of 22 the icon sits 2 px
  // below the top of the row.
  const double titleRow = std::max(18.0, m.title);
  paintIconGlyph(painter, QRectF(rect.left() + kPadding, y + (titleRow - 18) / 2, 18, 18), chatActionGlyph("forum"),
                 colors.accent);
  const QFont titleFont = kitFont(15);
  painter.setFont(titleFont);
  painter.setPen(colors.primaryText);
  const double titleLeft = rect.left() + kPadding + 18 + 8;
  const double titleWidth = rect.right() - kPadding - titleLeft;
  painter.drawText(QRectF(titleLeft, y, titleWidth, titleRow), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(title(count(message)), Qt::ElideRight, titleWidth));
  y += titleRow;
  const QStringList lines = previewLines(message);
  if (!lines.isEmpty()) {
    y += 8;
    const QFont previewFont = kitFont(13);
    painter.setFont(previewFont);
    painter.setPen(colors.secondaryText);
    for (const QString& line : lines) {
      painter.drawText(QRectF(rect.left() + kPadding, y, inner, m.preview), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(previewFont).elidedText(line, Qt::ElideRight, inner));
      // The gap of 3 follows the last line as well, and sizeFor counts it there too.
      y += m.preview + 3;
    }
  }
  const QString foot = footer(message);
  if (!foot.isEmpty()) {
    y += 8;
    painter.fillRect(QRectF(rect.left() + kPadding, y, inner, 1), colors.hairline);
    // 1 for the divider and 7 below it, matching the terms in sizeFor.
    y += 1 + 7;
    const QFont footerFont = kitFont(12);
    painter.setFont(footerFont);
    painter.setPen(colors.tertiaryText);
    painter.drawText(QRectF(rect.left() + kPadding, y, inner, m.footer), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(footerFont).elidedText(foot, Qt::ElideRight, inner));
  }
  painter.restore();
}

// ---- Attachment helpers ----

QString forwardAttachmentViewKind(const ChatAttachment& attachment) {
  // "image" in any of the three values wins: type "file" with MIME type "image/png" is an image.
  // Otherwise the first value that isn't empty is returned as it is, which can be a whole MIME
  // type such as "application/pdf". With no values at all the kind is "file".
  const QStringList values = kindValues(attachment);
  if (anyContains(values, {"image"})) return QStringLiteral("image");
  for (const QString& value : values) {
    if (!value.isEmpty()) return value;
  }
  return QStringLiteral("file");
}

IconGlyph forwardAttachmentIcon(const ChatAttachment& attachment) {
  // The first match wins, so PDF is tested before archives and archives before images.
  // forwardAttachmentColor uses the same order, which keeps icon and color in step.
  const QStringList values = kindValues(attachment);
  if (anyContains(values, {"pdf"})) return chatActionGlyph("file_pdf");
  if (anyContains(values, {"zip", "archive"})) return chatActionGlyph("archive");
  if (anyContains(values, {"image"})) return chatActionGlyph("image");
  return chatActionGlyph("file");
}

QColor forwardAttachmentColor(const ChatAttachment& attachment) {
  const QStringList values = kindValues(attachment);
  // PDF and archive colors are fixed; the remaining kinds take theirs from the current theme.
  if (anyContains(values, {"pdf"})) return QColor::fromRgba(fixed_colors::kBundleFilePdf);
  if (anyContains(values, {"zip", "archive"})) return QColor::fromRgba(fixed_colors::kBundleFileArchive);
  const V4ThemeColors colors = V4ThemeColors::of();
  if (anyContains(values, {"image"})) return colors.accent;
  return colors.tertiaryText;
}

QString forwardAttachmentLabel(const ChatAttachment& attachment) {
  const QString type = (attachment.attachmentType ? *attachment.attachmentType : attachment.kind).toLower();
  QString text = type.contains(QLatin1String("image")) || type.contains(QStringLiteral("图片"))
                     ? QStringLiteral("[图片]")
                     : QStringLiteral("[文件]");
  const QString name = attachment.fileName.trimmed();
  if (!name.isEmpty()) text += QStringLiteral(" ") + name;
  return text;
}

// Falls back in steps: the title of the source conversation, then the sender's label with a
// suffix, then the generic title. The result is never empty.
QString nestedForwardBundleTitle(const ChatForwardBundleItem& item) {
  if (item.bundle) {
    const QString source = trimmed(item.bundle->sourceConversationTitle);
    if (!source.isEmpty()) return source;
  }
  const QString sender = trimmed(item.senderLabel);
  if (!sender.isEmpty()) return sender + QStringLiteral(" 的聊天记录");
  return QStringLiteral("聊天记录");
}

QStringList nestedForwardBundleSummaries(const ChatForwardBundle& bundle) {
  QStringList lines;
  // Stored preview lines take precedence and are passed on unchanged; lines are built from the
  // items only when there are none.
  if (!bundle.previewLines.isEmpty()) return bundle.previewLines.mid(0, 3);
  for (const ChatForwardBundleItem& item : bundle.items) {
    QString summary = trimmed(item.content);
    // An item without text is summed up by its first attachment alone, however many it has.
    if (summary.isEmpty() && !item.attachments.isEmpty()) summary = forwardAttachmentLabel(item.attachments.first());
    // An item with neither text nor attachments, such as one holding just another bundle, is
    // skipped and doesn't use up one of the three lines.
    if (summary.trimmed().isEmpty()) continue;
    const QString sender = trimmed(item.senderLabel);
    // Sender "A" with content "ok" gives "A: ok"; without a sender the summary stands alone.
    lines.append(sender.isEmpty() ? summary : sender + QStringLiteral(": ") + summary);
    if (lines.size() == 3) break;
  }
  return lines;
}

// ---- Detail page ----

ForwardBundleDetailPage::ForwardBundleDetailPage(std::shared_ptr<ChatMessage> message,
                                                 std::shared_ptr<const ChatForwardBundle> bundle, QWidget* parent,
                                                 ForwardBundleAttachmentActions attachmentActions)
    : QWidget(parent),
      m_message(std::move(message)),
      m_bundle(std::move(bundle)),
      m_attachmentActions(std::move(attachmentActions)) {
  setObjectName(QStringLiteral("forward-bundle-detail"));
  // The page must be able to take keyboard focus, or keyPressEvent would never see Escape.
  setFocusPolicy(Qt::StrongFocus);
  // A bundle passed in wins, which is how a nested record shows its own items while keeping the
  // outer message. Without one, the message's bundle is used.
  if (!m_bundle && m_message) m_bundle = m_message->forwardBundle;
  const V4ThemeColors colors = V4ThemeColors::of(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new V4Header(QStringLiteral("聊天记录"), this);
  header->setObjectName(QStringLiteral("forward-bundle-detail-header"));
  header->setLevel(V4HeaderLevel::page);
  header->setAttribute(Qt::WA_StyledBackground, true);
  header->setStyleSheet(QStringLiteral("background: %1;").arg(styleSheetColor(colors.surface)));
  auto* back = new QPushButton(QStringLiteral("返回"), this);
  back->setObjectName(QStringLiteral("forward-bundle-detail-back"));
  back->setFlat(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setFont(kitFont(15));
  back->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 8px; }")
                          .arg(styleSheetColor(colors.primaryText)));
  header->setLeading(back);
  connect(back, &QPushButton::clicked, this, [this] { dismissChatPage(this); });
  column->addWidget(header);

  const QList<ChatForwardBundleItem> items = m_bundle ? m_bundle->items : QList<ChatForwardBundleItem>{};
  m_itemCount = int(items.size());
  // A missing bundle and one without items look the same to the user: a notice under the header,
  // and no scroll area is built.
  if (items.isEmpty()) {
    auto* empty = label(QStringLiteral("聊天记录内容不可用"), 14, colors.tertiaryText, this);
    empty->setObjectName(QStringLiteral("forward-bundle-unavailable"));
    empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty->setContentsMargins(0, 48, 0, 48);
    column->addWidget(empty);
    column->addStretch(1);
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("forward-bundle-items"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The list follows the width of the viewport, which lets long text wrap and sender names elide.
  // Horizontal scrolling is therefore turned off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // Created without a parent because setWidget below hands its ownership to the scroll area.
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("forward-bundle-item-list"));
  list->setAttribute(Qt::WA_StyledBackground, true);
  list->setStyleSheet(QStringLiteral("#forward-bundle-item-list { background: transparent; }"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 24);
  rows->setSpacing(0);
  for (const ChatForwardBundleItem& item : items) rows->addWidget(buildItem(item, list));
  // Takes up the spare height, so a few tiles stay at the top instead of being spread out.
  rows->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
}

// Builds one tile from top to bottom: sender and time, then the nested record or the text, then
// the attachments. It reads m_attachmentActions, so the constructor has to set that before calling
// it.
QWidget* ForwardBundleDetailPage::buildItem(const ChatForwardBundleItem& item, QWidget* parent) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  auto* tile = new QWidget(parent);
  tile->setObjectName(QStringLiteral("forward-bundle-item"));
  tile->setAttribute(Qt::WA_StyledBackground, true);
  tile->setStyleSheet(QStringLiteral("#forward-bundle-item { background: %1; border-bottom: 1px solid %2; }")
                          .arg(styleSheetColor(colors.panel), styleSheetColor(colors.hairline)));
  auto* column = new QVBoxLayout(tile);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  const QString sender = trimmed(item.senderLabel);
  auto* senderLabel =
      new ElidingLabel(sender.isEmpty() ? QStringLiteral("未知发送者") : sender, 14, colors.secondaryText, tile);
  senderLabel->setObjectName(QStringLiteral("forward-bundle-item-sender"));
  // The stretch gives the sender all the width the time doesn't need, which pushes the time to the
  // right edge.
  top->addWidget(senderLabel, 1);
  // The time is shown in the local time zone, and left out when the item has none.
  if (item.sourceCreatedAt) {
    auto* time =
        label(item.sourceCreatedAt->toLocalTime().toString(QStringLiteral("HH:mm")), 14, colors.tertiaryText, tile);
    time->setObjectName(QStringLiteral("forward-bundle-item-time"));
    top->addWidget(time);
  }
  column->addLayout(top);
  const QString content = trimmed(item.content);
  // A nested record takes the place of the text; when an item has both, its content isn't shown.
  if (item.bundle) {
    column->addSpacing(10);
    // The click comes long after this call, so the handler holds its own reference to the bundle
    // rather than to the item.
    const std::shared_ptr<const ChatForwardBundle> nested = item.bundle;
    // The handler reads the page's message and actions, so it checks through a weak pointer that
    // the page still exists.
    const QPointer<ForwardBundleDetailPage> self(this);
    column->addWidget(new NestedBundleBlock(
        item,
        [self, nested] {
          if (self)
            presentChatPage(self,
                            new ForwardBundleDetailPage(self->m_message, nested, nullptr, self->m_attachmentActions));
        },
        tile));
  } else if (!content.isEmpty()) {
    column->addSpacing(8);
    auto* text = label(content, 18, colors.primaryText, tile, 1.35);
    text->setObjectName(QStringLiteral("forward-bundle-item-content"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text);
  }
  // Images as one image message (a grid from two on), every other file as a file card.
  QList<ChatAttachment> images;
  QList<ChatAttachment> files;
  for (const ChatAttachment& attachment : item.attachments) {
    (forwardAttachmentViewKind(attachment) == QLatin1String("image") ? images : files) << attachment;
  }
  // A local copy for the handlers below to copy in turn, so that they don't depend on the page
  // staying alive.
  const ForwardBundleAttachmentActions actions = m_attachmentActions;
  // Captures the actions by reference, which is fine because it is called only within buildItem.
  // The resolve callback it creates lives on in the widget and therefore captures copies.
  auto imageItem = [&actions](const ChatAttachment& attachment) {
    AttachmentImageItem image;
    const QString address = trimmed(attachment.accessUrl);
    // Strict parsing makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl url(address, QUrl::StrictMode);
    // Only web addresses: an address of a bundle is never read as a path on this machine.
    if (url.isValid() && !url.host().isEmpty() &&
        (url.scheme().toLower() == QLatin1String("https") || url.scheme().toLower() == QLatin1String("http"))) {
      // Left unset for an address that fails the test; the image can then still come from the
      // resolve callback, if there is one.
      image.remoteAddress = address;
    }
    if (actions.resolveImage) {
      const auto resolve = actions.resolveImage;
      image.resolve = [resolve, attachment]() { return resolve(attachment); };
      // Joins the id and the file name, for instance "42|a.png", so two attachments without an id
      // still get different keys when their names differ.
      image.resolveKey = trimmed(attachment.attachmentId) + QLatin1Char('|') + attachment.fileName;
    }
    return image;
  };
  // Adds one attachment widget to the tile, at most 360 wide and aligned left. It captures the
  // locals by reference and must not be kept beyond this call.
  auto addAttachmentView = [&](AttachmentMessageInputs inputs, const QString& name,
                               std::function<void(AttachmentMessageHit)> onActivated) {
    column->addSpacing(10);
    inputs.maxWidth = 360;
    auto* view = new AttachmentMessageWidget(std::move(inputs), tile);
    view->setObjectName(name);
    view->setMaximumWidth(360);
    view->setOnActivated(std::move(onActivated));
    column->addWidget(view, 0, Qt::AlignLeft);
  };
  if (!images.isEmpty()) {
    AttachmentMessageInputs inputs;
    inputs.kind = QStringLiteral("image");
    // The first image is set in either case. The list is filled only from two images on and then
    // contains the first one again, so its indexes match those of images.
    inputs.image = imageItem(images.first());
    if (images.size() > 1) {
      for (const ChatAttachment& image : images) inputs.images << imageItem(image);
    }
    addAttachmentView(std::move(inputs), QStringLiteral("forward-bundle-images"),
                      [actions, images](AttachmentMessageHit hit) {
                        // A negative index, from a hit on no particular image, opens the preview
                        // at the first one.
                        if (actions.previewImages) actions.previewImages(images, std::max(0, hit.imageIndex));
                      });
  }
  for (const ChatAttachment& attachment : files) {
    AttachmentMessageInputs inputs;
    // The kind can be a full MIME type here, and the icon lookup below gets it in that form.
    inputs.kind = forwardAttachmentViewKind(attachment);
    inputs.fileName = attachment.fileName.trimmed().isEmpty() ? QStringLiteral("附件") : attachment.fileName;
    inputs.sizeBytes = attachment.sizeBytes;
    const AttachmentFileIcon icon = attachmentFileIcon(inputs.kind);
    inputs.iconAsset = icon.asset;
    inputs.accentColor = icon.color;
    // The card is told to offer open and download only when the matching callback exists.
    inputs.hasOpen = bool(actions.open);
    inputs.hasDownload = bool(actions.download);
    const QString id = trimmed(attachment.attachmentId);
    // The object name uses the attachment id and falls back to the file name when the id is blank.
    addAttachmentView(std::move(inputs),
                      QStringLiteral("forward-bundle-attachment-") + (id.isEmpty() ? attachment.fileName : id),
                      [actions, attachment](AttachmentMessageHit hit) {
                        // Each hit kind is paired with a test of its callback, since calling an
                        // empty std::function would throw. Other kinds do nothing.
                        if (hit.kind == AttachmentMessageHit::Kind::open && actions.open) actions.open(attachment);
                        if (hit.kind == AttachmentMessageHit::Kind::download && actions.download) {
                          actions.download(attachment);
                        }
                      });
  }
  return tile;
}

void ForwardBundleDetailPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The page paints its own background, since the scroll area and the list above it are
  // transparent.
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void ForwardBundleDetailPage::keyPressEvent(QKeyEvent* event) {
  // Escape does the same as the back button and isn't passed on, so an enclosing widget doesn't
  // react to it as well.
  if (event->key() == Qt::Key_Escape) {
    dismissChatPage(this);
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tovan
