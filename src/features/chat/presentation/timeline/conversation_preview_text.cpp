/*
 * Paints two one-line text widgets that cut their text with an ellipsis when room runs out. In the
 * preview line, shown() picks one of three states from the stored draft and mention flag, and the
 * accessible name, the text and the painting all follow that choice. The title instead keeps the
 * text and kind it was built with, and badgeAsset() decides whether room is set aside for a badge.
 * Both measure with the same font they paint with, so a change to font or spacing must be made in
 * the size hint and the paint code together.
 */
#include "features/chat/presentation/timeline/conversation_preview_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "shared/utils/avatar_sources.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

namespace {
const QString kMentionPrefix = QStringLiteral("[有人@我] ");
constexpr double kPreviewIcon = 14;
constexpr double kPreviewGap = 4;
}  // namespace

ConversationPreviewText::ConversationPreviewText(QString previewText, bool isMentionedMe,
                                                 std::optional<QString> draftText, QWidget* parent)
    : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // m_mentioned has no initialiser, so this call must set it before shown() can read it.
  setValues(std::move(previewText), isMentionedMe, std::move(draftText));
  followAppearance(this);
}

// The three fields are stored first because shown(), which picks the accessible name, reads them.
// updateGeometry() is needed as well as update(), since the size hint depends on the text.
void ConversationPreviewText::setValues(QString previewText, bool isMentionedMe, std::optional<QString> draftText) {
  m_preview = std::move(previewText);
  m_mentioned = isMentionedMe;
  m_draft = std::move(draftText);
  // The edit icon is not read out: the row reads as "草稿" and the draft.
  setAccessibleName(shown() == Shown::draft     ? QStringLiteral("草稿 ") + *m_draft
                    : shown() == Shown::mention ? kMentionPrefix + m_preview
                                                : m_preview);
  updateGeometry();
  update();
}

ConversationPreviewText::Shown ConversationPreviewText::shown() const {
  // A draft of only spaces counts as none, so the row falls back to the mention or the plain
  // preview. A real draft wins over a mention.
  if (m_draft && !m_draft->trimmed().isEmpty()) return Shown::draft;
  return m_mentioned ? Shown::mention : Shown::preview;
}

// Dereferencing m_draft is sound here because Shown::draft is returned only when it holds a value.
QString ConversationPreviewText::shownText() const { return shown() == Shown::draft ? *m_draft : m_preview; }

QSize ConversationPreviewText::sizeHint() const {
  const QFontMetricsF metrics(kitFont(14));
  // The width counts both the prefix and the icon in every state, so it is an upper bound rather
  // than the exact width of what is drawn.
  return QSize(int(std::ceil(metrics.horizontalAdvance(kMentionPrefix + shownText()) + kPreviewIcon + kPreviewGap)),
               int(std::ceil(kitTextPx(14) * 1.2 + 4)));
}

QSize ConversationPreviewText::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void ConversationPreviewText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QFont font = kitFont(14);
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  QRectF box(0, 0, width(), height());
  // One line: flatten line breaks so nothing spills onto a second line.
  QString text = shownText();
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  switch (shown()) {
    case Shown::draft: {
      paintIconGlyph(painter, QRectF(0, (height() - kPreviewIcon) / 2, kPreviewIcon, kPreviewIcon), glyphs::edit(),
                     colors.danger);
      box.setLeft(kPreviewIcon + kPreviewGap);
      break;
    }
    case Shown::mention: {
      const double prefixWidth = metrics.horizontalAdvance(kMentionPrefix);
      painter.setPen(colors.danger);
      painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(kMentionPrefix, Qt::ElideRight, box.width()));
      // Capped at the right edge so the box never gets a negative width: with a 40 px widget and a
      // 70 px prefix, left becomes 40 and no room is left for the preview.
      box.setLeft(std::min(box.right(), prefixWidth));
      break;
    }
    case Shown::preview: break;
  }
  painter.setPen(colors.secondaryText);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, box.width()));
}

ChatConversationTitle::ChatConversationTitle(QString title, ChatConversationTitleKind kind, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_kind(kind) {
  setAccessibleName(m_title);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  followAppearance(this);
}

QString ChatConversationTitle::badgeAsset() const {
  switch (m_kind) {
    case ChatConversationTitleKind::group: return avatar_assets::kGroupBadge;
    case ChatConversationTitleKind::agentPrivate: return avatar_assets::kAgentBadge;
    case ChatConversationTitleKind::regular: break;
  }
  return QString();
}

QSize ChatConversationTitle::sizeHint() const {
  const QFontMetricsF metrics(kitFont(18, QFont::Medium));
  const double badge = badgeAsset().isEmpty() ? 0 : 6 + 22;
  return QSize(int(std::ceil(metrics.horizontalAdvance(m_title) + badge)),
               int(std::max(22.0, std::ceil(metrics.height()))));
}

QSize ChatConversationTitle::minimumSizeHint() const {
  // 28 is the 6 px gap plus the 22 px badge, so the title text can shrink away entirely while the
  // badge keeps its room.
  return QSize(badgeAsset().isEmpty() ? 0 : 28, sizeHint().height());
}

void ChatConversationTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QFont font = kitFont(18, QFont::Medium);
  const QFontMetricsF metrics(font);
  const QString badge = badgeAsset();
  const double badgeWidth = badge.isEmpty() ? 0 : 6 + 22;
  const double textRoom = std::max(0.0, width() - badgeWidth);
  const QString shown = metrics.elidedText(m_title, Qt::ElideRight, textRoom);
  painter.setFont(font);
  painter.setPen(V4ThemeColors::of(this).primaryText);
  painter.drawText(QRectF(0, 0, textRoom, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
  if (!badge.isEmpty()) {
    // The badge follows the drawn text, not the widget's right edge. At width 200 the text room is
    // 172: an 80 px title puts the badge at 86, and a title filling the room puts it at 178,
    // ending exactly at 200.
    const double x = std::min(textRoom, metrics.horizontalAdvance(shown)) + 6;
    ConversationBadgeIcon::paint(painter, QRectF(x, (height() - 22) / 2.0, 22, 22), badge);
  }
}

}  // namespace tovan
