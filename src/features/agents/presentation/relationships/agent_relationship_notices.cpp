/*
 * Builds the small widgets used around agent relationships: a turning arc, an outlined button, and
 * two notice rows assembled from the same label and button helpers. Each factory returns a widget
 * tree owned by the given parent, or by the caller when the parent is null. Labels and buttons get
 * their look from a restyle lambda that runs once at creation and is then handed to
 * followAppearance, while the icon and the arc look up their colour each time they paint. User
 * actions leave through the std::function passed to the factory.
 */
#include "features/agents/presentation/relationships/agent_relationship_notices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const QString kRelationshipAgentBadge = QStringLiteral("assets/images/conversation_badges/agent_badge.svg");

// Paints one glyph over its fixed 22 × 22 square. The colour is read from the theme during
// painting and not stored, so a repaint is enough to pick up a new one.
class RelationshipNoticeIcon final : public QWidget {
 public:
  RelationshipNoticeIcon(IconGlyph glyph, QWidget* parent) : QWidget(parent), m_glyph(std::move(glyph)) {
    setFixedSize(22, 22);
    followAppearance(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(rect()), m_glyph, V4ThemeColors::of(this).secondaryText);
  }

 private:
  IconGlyph m_glyph;
};

// Makes a wrapping label in one of two looks: secondary gives the normal weight and the secondary
// colour, otherwise medium weight and the primary colour.
QLabel* relationshipNoticeLabel(const QString& text, double px, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  // Captures the label pointer and plain values by copy, because the lambda outlives this
  // function.
  auto restyle = [label, px, secondary] {
    const V4ThemeColors colors = V4ThemeColors::of(label);
    label->setFont(kitFont(px, secondary ? QFont::Normal : QFont::Medium));
    label->setStyleSheet(QStringLiteral("color:%1; background:transparent;")
                             .arg(styleSheetColor(secondary ? colors.secondaryText : colors.primaryText)));
  };
  restyle();
  followAppearance(label, restyle);
  return label;
}

}  // namespace

// Only the height is enforced as a minimum; the width comes from sizeHint and may be stretched by
// a layout, which is why painting centres the arc itself.
AgentRelationshipSpinner::AgentRelationshipSpinner(int size, int height, QWidget* parent)
    : QWidget(parent), m_size(size), m_height(height) {
  setMinimumHeight(height);
  m_timer.setInterval(16);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    // Six degrees every 16 ms makes a full turn in 60 ticks, about 960 ms. The modulo keeps the
    // angle within 0 to 354.
    m_angle = (m_angle + 6) % 360;
    update();
  });
}

// Tying the timer to visibility avoids repaints while hidden. m_angle is not reset, so the arc
// resumes where it stopped.
void AgentRelationshipSpinner::showEvent(QShowEvent*) { m_timer.start(); }
void AgentRelationshipSpinner::hideEvent(QHideEvent*) { m_timer.stop(); }

void AgentRelationshipSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 1.5 inset leaves room for half of the 2.5 wide pen, 1.25, so the stroke stays inside the
  // size. With size 24 in a 100 × 48 widget the box starts at (39.5, 13.5) and is 21 wide.
  const QRectF box(width() / 2.0 - m_size / 2.0 + 1.5, height() / 2.0 - m_size / 2.0 + 1.5, m_size - 3.0, m_size - 3.0);
  painter.setPen(QPen(V4ThemeColors::of(this).accent, 2.5, Qt::SolidLine, Qt::RoundCap));
  // drawArc counts in sixteenths of a degree, counter-clockwise when positive. The negated start
  // angle therefore makes the 270 degree arc turn clockwise.
  painter.drawArc(box, -m_angle * 16, 270 * 16);
}

QPushButton* createAgentRelationshipOutlinedButton(const QString& label, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setCursor(Qt::PointingHandCursor);
  auto restyle = [button] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    button->setFont(kitFont(13, QFont::Medium));
    button->setStyleSheet(QStringLiteral("QPushButton { color:%1; background:transparent; border:1px solid %2;"
                                         " border-radius:8px; padding:5px 14px; }"
                                         "QPushButton:hover { background:%3; }")
                              .arg(styleSheetColor(colors.accent), styleSheetColor(colors.border),
                                   styleSheetColor(withOpacity(colors.accent, 0.08))));
  };
  restyle();
  followAppearance(button, restyle);
  return button;
}

QWidget* createAgentRelationshipInlineNotice(std::optional<IconGlyph> icon, const QString& title, const QString& body,
                                             std::optional<QString> buttonLabel, std::function<void()> onPressed,
                                             QWidget* parent) {
  auto* notice = new QWidget(parent);
  // The name depends on the title, so two notices with the same title share it, and changing a
  // title changes the key used to find the notice.
  notice->setObjectName(QStringLiteral("agent-relationship-notice-padding-") + title);
  auto* row = new QHBoxLayout(notice);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  if (icon) {
    row->addWidget(new RelationshipNoticeIcon(*icon, notice), 0, Qt::AlignTop);
  } else {
    row->addWidget(new ConversationBadgeIcon(kRelationshipAgentBadge, 22, notice), 0, Qt::AlignTop);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addWidget(relationshipNoticeLabel(title, 14, false, notice));
  column->addWidget(relationshipNoticeLabel(body, 12, true, notice));
  // Both parts are needed: a label without a callback, or a callback without a label, gives a
  // notice with no button.
  if (buttonLabel && onPressed) {
    auto* button = createAgentRelationshipOutlinedButton(*buttonLabel, notice);
    button->setObjectName(notice->objectName() + QStringLiteral("-button"));
    // The lambda keeps its own copy of the callback, and the notice as context ends the connection
    // when the notice is destroyed.
    QObject::connect(button, &QPushButton::clicked, notice, [onPressed] { onPressed(); });
    column->addSpacing(6);
    column->addWidget(button, 0, Qt::AlignLeft);
  }
  // The stretch gives the text column all the width the icon leaves, so the labels wrap within it.
  row->addLayout(column, 1);
  return notice;
}

QWidget* createAgentRelationshipGroupErrorNotice(std::function<void()> onRetry, QWidget* parent) {
  auto* notice = new QWidget(parent);
  notice->setObjectName(QStringLiteral("agentRelationshipGroupErrorNotice"));
  auto* row = new QHBoxLayout(notice);
  row->setContentsMargins(16, 10, 16, 10);
  row->addWidget(relationshipNoticeLabel(QStringLiteral("暂时无法读取"), 13, true, notice), 1);
  auto* button = createAgentRelationshipOutlinedButton(QStringLiteral("重试"), notice);
  button->setObjectName(QStringLiteral("agentRelationshipGroupRetry"));
  QObject::connect(button, &QPushButton::clicked, notice, [onRetry] {
    // The retry button is present even without a callback; the check makes a click do nothing
    // then, since calling an empty std::function throws.
    if (onRetry) onRetry();
  });
  row->addWidget(button);
  return notice;
}

namespace agent_relationship_icons {
IconGlyph lock() { return {QStringLiteral("assets/images/icons/lock.svg")}; }
IconGlyph cloudOff() { return {QStringLiteral("assets/images/icons/cloud_off.svg")}; }
IconGlyph expandMore() { return {QStringLiteral("assets/images/icons/expand_more.svg")}; }
IconGlyph history() { return {QStringLiteral("assets/images/icons/history.svg")}; }
IconGlyph rule() { return {QStringLiteral("assets/images/icons/rule.svg")}; }
}  // namespace agent_relationship_icons

}  // namespace tovan
