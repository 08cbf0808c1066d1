/*
 * Shows an agent's external permission and turns clicks into view-model calls. The view model's
 * changed signal schedules one deferred rebuild, which throws away the scrolled content and builds
 * it anew from the current state, while the header, scroll area and spinner are created once and
 * kept. Controls in that content report to the view model and take their next look from the
 * following rebuild. Saving limited access starts at once, whereas full access and restoring the
 * default first pass a confirm dialog, and one shared flag keeps those two dialogs from being open
 * together.
 */
#include "features/agents/presentation/widgets/agent_external_permission_panel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "features/agents/presentation/providers/agent_external_permission_view_model.h"
#include "features/agents/presentation/widgets/agent_permission_controls.h"
#include "features/chat/presentation/groups/group_confirm_dialog.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/safe_avatar_image.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const IconGlyph kSaveGlyph{QStringLiteral("assets/images/icons/save.svg")};
const IconGlyph kRuleGlyph{QStringLiteral("assets/images/icons/rule.svg")};
const IconGlyph kCheckGlyph{QStringLiteral("assets/images/icons/check.svg")};
constexpr int kSideMargin = 20;
constexpr int kAvatarSize = 44;

QString modeLabel(PermissionModeChoice choice) {
  return choice == PermissionModeChoice::fullAccess ? QStringLiteral("全权开放") : QStringLiteral("按 Skill 开放");
}

// Every mode other than full access maps to the Skill-limited choice, so a mode added later would
// show as the narrower one until it is handled here.
PermissionModeChoice choiceOf(AgentPermissionMode mode) {
  return mode == AgentPermissionMode::fullAccess ? PermissionModeChoice::fullAccess
                                                 : PermissionModeChoice::skillLimited;
}

// The colour is passed as a pointer to a V4ThemeColors member, not as a QColor, so each restyle
// reads it again from the theme then in force; a stored colour would stay that of the old theme.
QLabel* permissionText(const QString& text, double px, QFont::Weight weight, QColor V4ThemeColors::*role,
                       QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  auto restyle = [label, px, weight, role] {
    label->setFont(kitFont(px, weight));
    label->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(V4ThemeColors::of(label).*role)));
  };
  // Gives the first style right away; the same lambda then serves later appearance changes.
  restyle();
  followAppearance(label, restyle);
  return label;
}

// A painted glyph of a fixed size in a theme role.
class PermissionGlyph : public QWidget {
 public:
  PermissionGlyph(const IconGlyph& glyph, int size, QColor V4ThemeColors::*role, QWidget* parent)
      : QWidget(parent), m_glyph(glyph), m_role(role) {
    setFixedSize(size, size);
    followAppearance(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The role is resolved at paint time, so a repaint is enough to pick up a changed theme.
    paintIconGlyph(painter, QRectF(rect()), m_glyph, V4ThemeColors::of(this).*m_role);
  }

 private:
  IconGlyph m_glyph;
  QColor V4ThemeColors::*m_role;
};

// The avatar's placeholder: "群" on a round tint for a group, a person outline for a user.
class TargetContextPlaceholder : public QWidget {
 public:
  TargetContextPlaceholder(AgentPermissionTargetContextKind kind, QWidget* parent = nullptr)
      : QWidget(parent), m_kind(kind) {
    setFixedSize(kAvatarSize, kAvatarSize);
    setObjectName(kind == AgentPermissionTargetContextKind::group ? QStringLiteral("agentPermissionGroupPlaceholder")
                                                                  : QStringLiteral("agentPermissionUserPlaceholder"));
    followAppearance(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    const QRectF box(rect());
    if (m_kind == AgentPermissionTargetContextKind::group) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.accentSoft);
      painter.drawEllipse(box);
      painter.setPen(colors.accent);
      painter.setFont(kitFont(17, QFont::DemiBold));
      painter.drawText(box, Qt::AlignCenter, QStringLiteral("群"));
      return;
    }
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(colors.alternatePanel);
    // A 1 pixel pen is centred on its path, so the half-pixel inset keeps the ring inside the 44
    // pixel box, running from 0.5 to 43.5.
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    // An inset of 10 on each side leaves a 24 pixel icon in the 44 pixel circle.
    paintIconGlyph(painter, box.adjusted(10, 10, -10, -10), glyphs::person(), colors.secondaryText);
  }

 private:
  AgentPermissionTargetContextKind m_kind;
};

// The network picture when the trimmed address is a web address, else the placeholder of the kind.
QWidget* targetContextAvatar(const AgentPermissionTargetContext& context, QWidget* parent) {
  const QString url = context.avatarUrl.trimmed();
  // The prefix test is case sensitive; an empty address or one with another scheme gets the
  // placeholder.
  if (url.startsWith(QStringLiteral("http://")) || url.startsWith(QStringLiteral("https://"))) {
    auto* image = new SafeAvatarImage(AvatarImageSource::network(QUrl(url)), new TargetContextPlaceholder(context.kind),
                                      kAvatarSize, kAvatarSize, parent);
    image->setObjectName(QStringLiteral("agentPermissionAvatarImage"));
    image->setFixedSize(kAvatarSize, kAvatarSize);
    // Cuts the square picture to the same 44 pixel circle that the placeholders paint, so both
    // kinds of avatar have one outline.
    image->setMask(QRegion(0, 0, kAvatarSize, kAvatarSize, QRegion::Ellipse));
    return image;
  }
  return new TargetContextPlaceholder(context.kind, parent);
}

// A rounded card on the panel role.
class PermissionCard : public QWidget {
 public:
  explicit PermissionCard(QWidget* parent = nullptr) : QWidget(parent) { followAppearance(this); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    painter.setPen(QPen(colors.hairline, 1));
    painter.setBrush(colors.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }
};

// The overridden flag decides both the subtitle and the badge, so the two cannot disagree. The row
// runs avatar, texts, badge.
QWidget* targetContextCard(const AgentPermissionTargetContext& context, bool overridden, QWidget* parent) {
  auto* card = new PermissionCard(parent);
  card->setObjectName(QStringLiteral("agentPermissionTargetCard"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  row->addWidget(targetContextAvatar(context, card), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new ElidedLabel(
      context.title, 16, [](const V4ThemeColors& colors) { return colors.primaryText; }, card);
  title->setObjectName(QStringLiteral("agentPermissionTargetTitle"));
  title->setWeight(QFont::DemiBold);
  texts->addWidget(title);
  QLabel* subtitle = permissionText(overridden ? QStringLiteral("当前为单独配置") : QStringLiteral("当前跟随对外权限"),
                                    13, QFont::Normal, &V4ThemeColors::secondaryText, card);
  subtitle->setObjectName(QStringLiteral("agentPermissionTargetSubtitle"));
  texts->addWidget(subtitle);
  // The stretch of 1 gives spare width to the texts, while the avatar and the badge keep their own
  // size.
  row->addLayout(texts, 1);
  if (overridden) {
    auto* badge = new QLabel(QStringLiteral("单独配置"), card);
    badge->setObjectName(QStringLiteral("agentPermissionOverrideBadge"));
    // The badge needs its own restyle because permissionText sets only a text colour on a
    // transparent ground; here text and background both have to follow the theme.
    auto styleBadge = [badge] {
      const V4ThemeColors colors = V4ThemeColors::of(badge);
      badge->setFont(kitFont(12, QFont::Medium));
      badge->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:11px;padding:3px 10px;")
                               .arg(styleSheetColor(colors.accent), styleSheetColor(colors.accentSoft)));
    };
    styleBadge();
    followAppearance(badge, styleBadge);
    row->addWidget(badge, 0, Qt::AlignVCenter);
  }
  return card;
}

// An icon, a title and a subtitle between two hairlines.
QWidget* permissionSummaryRow(const IconGlyph& glyph, const QString& title, const QString& subtitle, const QString& key,
                              QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(key);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Makes a new hairline on each call, owned by the holder and with its own restyle. It is called
  // twice, for the top and the bottom edge.
  auto line = [holder] {
    auto* rule = new QFrame(holder);
    rule->setFixedHeight(1);
    auto restyle = [rule] {
      rule->setStyleSheet(
          QStringLiteral("background:%1;border:none;").arg(styleSheetColor(V4ThemeColors::of(rule).hairline)));
    };
    restyle();
    followAppearance(rule, restyle);
    return rule;
  };
  column->addWidget(line());
  auto* row = new QHBoxLayout;
  row->setContentsMargins(4, 12, 4, 12);
  row->setSpacing(12);
  row->addWidget(new PermissionGlyph(glyph, 22, &V4ThemeColors::accent, holder), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(permissionText(title, 15, QFont::Medium, &V4ThemeColors::primaryText, holder));
  texts->addWidget(permissionText(subtitle, 13, QFont::Normal, &V4ThemeColors::secondaryText, holder));
  row->addLayout(texts, 1);
  column->addLayout(row);
  column->addWidget(line());
  return holder;
}

}  // namespace

// ---- PermissionModeSegments ----

PermissionModeSegments::PermissionModeSegments(PermissionModeChoice choice,
                                               std::function<void(PermissionModeChoice)> onChoose, QWidget* parent)
    : QWidget(parent), m_choice(choice), m_onChoose(std::move(onChoose)) {
  setObjectName(QStringLiteral("agentPermissionModeSegments"));
  // Strong focus accepts a click as well as Tab, so the arrow keys work right after a segment was
  // clicked.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("开放方式"));
  followAppearance(this);
}

QSize PermissionModeSegments::sizeHint() const {
  const QFontMetrics metrics(kitFont(14, QFont::Medium));
  // Only the Skill label is measured, and both halves get its width plus 40 pixels of padding. If
  // it measures 80 pixels, the hint is 2 * (80 + 40) = 240 wide. A longer label for the other
  // choice would have to be measured too.
  return {2 * (metrics.horizontalAdvance(modeLabel(PermissionModeChoice::skillLimited)) + 40),
          qMax(40, metrics.height() + 20)};
}

// The right segment takes the remainder of an odd width, so no column is left uncovered: a width
// of 241 gives 120 and 121.
QRect PermissionModeSegments::segmentRect(PermissionModeChoice choice) const {
  const int half = width() / 2;
  return choice == PermissionModeChoice::skillLimited ? QRect(0, 0, half, height())
                                                      : QRect(half, 0, width() - half, height());
}

// The single way in for mouse and keys. Picking the current choice again does nothing, so the
// callback runs only on a real change, and m_choice is already the new value when it does.
void PermissionModeSegments::choose(PermissionModeChoice choice) {
  if (choice == m_choice) return;
  m_choice = choice;
  update();
  if (m_onChoose) m_onChoose(choice);
}

void PermissionModeSegments::mousePressEvent(QMouseEvent* event) {
  // The choice is made on press, not on release, and the halves meet at the middle of the widget.
  choose(event->position().x() < width() / 2.0 ? PermissionModeChoice::skillLimited : PermissionModeChoice::fullAccess);
}

void PermissionModeSegments::keyPressEvent(QKeyEvent* event) {
  // Left and Right name a fixed segment instead of toggling, so pressing Left on the left segment
  // changes nothing. Returning without the base call keeps the event accepted, so the surrounding
  // scroll area does not get these arrows.
  if (event->key() == Qt::Key_Left) {
    choose(PermissionModeChoice::skillLimited);
    return;
  }
  if (event->key() == Qt::Key_Right) {
    choose(PermissionModeChoice::fullAccess);
    return;
  }
  QWidget::keyPressEvent(event);
}

void PermissionModeSegments::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = outer.height() / 2;
  // The outline is the focus mark: it turns to the accent colour while the control has the
  // keyboard.
  painter.setPen(QPen(hasFocus() ? colors.accent : colors.border, 1));
  painter.setBrush(colors.surface);
  painter.drawRoundedRect(outer, radius, radius);
  for (PermissionModeChoice choice : {PermissionModeChoice::skillLimited, PermissionModeChoice::fullAccess}) {
    // The inset of 3 leaves a gap between the selected pill and the outline; a segment of 120 by
    // 40 gets a pill of 114 by 34 with a radius of 17.
    const QRectF box = QRectF(segmentRect(choice)).adjusted(3, 3, -3, -3);
    const bool selected = choice == m_choice;
    if (selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.accentSoft);
      painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    painter.setFont(kitFont(14, selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(selected ? colors.accent : colors.secondaryText);
    painter.drawText(box, Qt::AlignCenter, modeLabel(choice));
  }
}

// ---- PermissionSkillRow ----

PermissionSkillRow::PermissionSkillRow(const AgentAuthorizableSkillDto& skill, bool ticked, bool changeable,
                                       QWidget* parent)
    : QAbstractButton(parent), m_skill(skill), m_ticked(ticked), m_changeable(changeable) {
  // The Skill id makes the name distinct for each Skill, and the panel's rebuild() uses it to find
  // the row again and give it back the focus.
  setObjectName(QStringLiteral("agentPermissionSkill-") + skill.id);
  setAccessibleName(skill.name);
  // The button keeps no checked state of its own. A click only emits clicked, and the new tick
  // arrives with the row that the next rebuild creates.
  setCheckable(false);
  setFocusPolicy(changeable ? Qt::StrongFocus : Qt::NoFocus);
  if (changeable) setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Name and description wrap, so the height depends on the width the layout grants; the policy
  // announces that.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  followAppearance(this);
}

// Text starts at 40, which is 10 pixels past the tick box that spans 10 to 30, and stops 4 pixels
// before the right edge: a width of 320 leaves 276. The height of 0 is a filler, since callers use
// only left, top and width. Below 44 pixels the width is held at 0.
QRectF PermissionSkillRow::textRect(int width) const { return QRectF(40, 12, qMax(0, width - 44), 0); }

// Has to use the same fonts, wrapping and 2 pixel gap as paintEvent, or the text would be cut or
// leave a hole. With a name 20 high and a description 18 high the result is 20 + 2 + 18 + 24 = 64;
// the name alone gives 44, which is raised to the minimum of 48.
int PermissionSkillRow::heightForWidth(int width) const {
  const QRectF box = textRect(width);
  const QFontMetrics name(kitFont(15, QFont::Medium));
  // The height of 10000 is only a roomy bound, so that the width alone decides where lines break.
  int height = name.boundingRect(QRect(0, 0, int(box.width()), 10000), Qt::TextWordWrap, m_skill.name).height();
  // A missing description and one of blanks only are treated alike: no second text and no gap.
  const QString description = m_skill.description.value_or(QString()).trimmed();
  if (!description.isEmpty()) {
    const QFontMetrics small(kitFont(13));
    height += 2 + small.boundingRect(QRect(0, 0, int(box.width()), 10000), Qt::TextWordWrap, description).height();
  }
  return qMax(48, height + 24);
}

QSize PermissionSkillRow::sizeHint() const { return {320, heightForWidth(320)}; }

void PermissionSkillRow::keyPressEvent(QKeyEvent* event) {
  // Space is taken here together with Return and Enter, so all three click on key press; passing
  // Space on as well would start the base class's own press and release handling. A row that may
  // not change leaves the keys to the base class.
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      m_changeable) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void PermissionSkillRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  if (m_changeable && (underMouse() || hasFocus())) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // Focus gets the stronger tint, and it wins when the row is both focused and hovered.
    painter.fillPath(shape, withOpacity(colors.accent, hasFocus() ? 0.10 : 0.05));
  }
  const QRectF box(10, 14, 20, 20);
  // A read-only tick keeps its colour but is paler, which marks it as shown and not changeable.
  const QColor tickColour = m_changeable ? colors.accent : withOpacity(colors.accent, 0.55);
  if (m_ticked) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tickColour);
    painter.drawRoundedRect(box, 5, 5);
    paintIconGlyph(painter, box.adjusted(3, 3, -3, -3), kCheckGlyph, colors.surface);
  } else {
    painter.setPen(QPen(colors.border, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The pen is 1.5 wide, so an inset of half that keeps the empty box at the same 20 pixels
    // outside as the filled one.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
  }
  const QRectF text = textRect(width());
  const QFont nameFont = kitFont(15, QFont::Medium);
  const QFontMetrics name(nameFont);
  // Measured as in heightForWidth, because the description is placed below the wrapped name: a
  // name 20 high puts it at 12 + 20 + 2 = 34.
  const QRect nameBox = name.boundingRect(QRect(0, 0, int(text.width()), 10000), Qt::TextWordWrap, m_skill.name);
  painter.setFont(nameFont);
  painter.setPen(colors.primaryText);
  painter.drawText(QRectF(text.left(), text.top(), text.width(), nameBox.height()), Qt::TextWordWrap, m_skill.name);
  const QString description = m_skill.description.value_or(QString()).trimmed();
  if (!description.isEmpty()) {
    painter.setFont(kitFont(13));
    painter.setPen(colors.secondaryText);
    // The full row height is more than the description needs; the spare room keeps its last line
    // from being cut, and the widget's edge bounds the painting anyway.
    painter.drawText(QRectF(text.left(), text.top() + nameBox.height() + 2, text.width(), height()), Qt::TextWordWrap,
                     description);
  }
}

// ---- AgentExternalPermissionPanel ----

AgentExternalPermissionPanel::AgentExternalPermissionPanel(AgentExternalPermissionViewModel* viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_column(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("agentExternalPermissionPanel"));
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
  // Without a view model nothing is connected and rebuild() returns early, which leaves an empty
  // panel.
  if (m_viewModel)
    connect(m_viewModel, &AgentExternalPermissionViewModel::changed, this, [this] { scheduleRebuild(); });
  // The first build is direct, so the panel has its content before the event loop runs.
  rebuild();
}

// Several changes in one event-loop turn lead to a single rebuild, since only the first one sets
// the timer. The delay also matters for safety: a change often starts in the click handler of a
// row or segment, and that widget must not be replaced while its handler is still running.
void AgentExternalPermissionPanel::scheduleRebuild() {
  if (m_rebuildPending) return;
  m_rebuildPending = true;
  QTimer::singleShot(0, this, [this] {
    // flush() may have done the rebuild before the timer fires; the cleared flag then makes this a
    // no-op. Having the panel as context drops the call if the panel is gone.
    if (m_rebuildPending) rebuild();
  });
}

void AgentExternalPermissionPanel::flush() {
  if (m_rebuildPending) rebuild();
}

void AgentExternalPermissionPanel::rebuild() {
  // Cleared first, so that a change signalled during the build can schedule another one.
  m_rebuildPending = false;
  if (!m_viewModel) return;
  const AgentExternalPermissionState& state = m_viewModel->state();
  QString focusedKey;
  // Remembered by object name because the focused widget itself is about to be replaced. The
  // isAncestorOf test leaves out the panel itself, which focusWidget() can also return.
  if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused)) focusedKey = focused->objectName();
  if (state.loading) {
    // While loading, the header and the old content are only hidden; they stay in memory and in
    // the column until the next rebuild with loaded state.
    if (m_header) m_header->hide();
    if (m_scroll) m_scroll->hide();
    if (!m_loading) {
      m_loading = new QWidget(this);
      m_loading->setObjectName(QStringLiteral("agentPermissionLoading"));
      auto* centre = new QVBoxLayout(m_loading);
      centre->addWidget(new AgentProgressSpinner(28, m_loading), 0, Qt::AlignCenter);
      m_column->addWidget(m_loading, 1);
    }
    m_loading->show();
    return;
  }
  if (m_loading) m_loading->hide();
  if (!m_header) {
    m_header = new V4Header(QString(), this);
    m_header->setObjectName(QStringLiteral("agentPermissionHeader"));
    auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
    back->setObjectName(QStringLiteral("agentPermissionBack"));
    back->setOnPressed([this] { Q_EMIT backRequested(); });
    m_header->setLeading(back);
    // Inserted at index 0 because the spinner may already be in the column, and the header has to
    // stay above the scroll area.
    m_column->insertWidget(0, m_header);
  }
  m_header->setTitle(m_viewModel->pageTitle());
  m_header->show();
  int scrollValue = 0;
  if (!m_scroll) {
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("agentPermissionScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->addWidget(m_scroll, 1);
  } else {
    // Read before the content is taken out, since the scroll bar's range, and with it the
    // position, depends on that content.
    scrollValue = m_scroll->verticalScrollBar()->value();
  }
  QWidget* old = m_scroll->takeWidget();
  // takeWidget() passes ownership to the caller, so the old content has to be deleted here. The
  // deletion is deferred so that a handler still running inside it, for instance one that led to
  // flush(), can return first.
  if (old) old->deleteLater();
  m_scroll->setWidget(buildContent());
  // The page background shows through; a translucent attribute instead would leave stale pixels under it.
  m_scroll->widget()->setAutoFillBackground(false);
  m_scroll->show();
  // Restores the reader's place after the swap; the scroll bar clamps a value that lies beyond its
  // range.
  m_scroll->verticalScrollBar()->setValue(scrollValue);
  if (!focusedKey.isEmpty()) {
    // Only the new content is searched. A control that no longer exists, such as a restore button
    // that went away, gets no focus, and the back button is not found either but needs no help
    // because the header is kept.
    if (auto* again = m_scroll->widget()->findChild<QWidget*>(focusedKey)) again->setFocus();
  }
}

// Builds the page from the current state without changing it. The result has no parent until
// rebuild() puts it in the scroll area, which then owns it. The view model is used unchecked here,
// so callers must have tested it, as rebuild() does.
QWidget* AgentExternalPermissionPanel::buildContent() {
  const AgentExternalPermissionState& state = m_viewModel->state();
  const bool editable = m_viewModel->isEditable();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("agentPermissionContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kSideMargin, 8, kSideMargin, 24);
  column->setSpacing(0);
  // Captures locals by reference, so it may be called only during this function and never be
  // stored in a connection.
  auto addBanner = [&](AgentStatusBanner::Tone tone, const QString& text, const QString& key) {
    auto* banner = new AgentStatusBanner(tone, text, content);
    banner->setObjectName(key);
    column->addWidget(banner);
    column->addSpacing(12);
  };
  // The three banners are independent of each other and can stack, in this order from top to
  // bottom: read-only, resume, error.
  if (!editable)
    addBanner(AgentStatusBanner::Tone::info, QStringLiteral("只读查看"), QStringLiteral("agentPermissionReadOnly"));
  if (const std::optional<QString> resume = state.pendingResumeMessage()) {
    addBanner(AgentStatusBanner::Tone::warning, *resume, QStringLiteral("agentPermissionResume"));
  }
  if (state.errorMessage)
    addBanner(AgentStatusBanner::Tone::error, *state.errorMessage, QStringLiteral("agentPermissionError"));

  const std::optional<AgentExternalPermissionDto>& permission = state.permission;
  // The card needs both parts: the context supplies the name and picture, the permission tells
  // whether it is overridden.
  if (permission && m_viewModel->targetContext()) {
    column->addWidget(targetContextCard(*m_viewModel->targetContext(), permission->overridden, content));
    column->addSpacing(20);
  }

  // The callbacks below hold this guarded pointer, so a click after the view model was destroyed
  // does nothing.
  const QPointer<AgentExternalPermissionViewModel> viewModel = m_viewModel;
  if (editable) {
    column->addWidget(agentSectionHeading(QStringLiteral("开放方式"), content));
    column->addSpacing(10);
    column->addWidget(new PermissionModeSegments(
        choiceOf(state.mode),
        [viewModel](PermissionModeChoice choice) {
          if (!viewModel) return;
          if (choice == PermissionModeChoice::fullAccess) {
            viewModel->selectFullAccess();
          } else {
            viewModel->selectSkillLimited();
          }
        },
        content));
  } else {
    column->addWidget(permissionSummaryRow(kRuleGlyph, QStringLiteral("开放方式"), modeLabel(choiceOf(state.mode)),
                                           QStringLiteral("agentPermissionModeRow"), content));
  }
  column->addSpacing(20);

  // Without a permission neither section appears, although the mode control above is still shown.
  if (permission && state.mode == AgentPermissionMode::fullAccess) {
    column->addWidget(agentSectionHeading(QStringLiteral("当前权限"), content));
    column->addSpacing(8);
    column->addWidget(permissionSummaryRow(kCheckGlyph, QStringLiteral("全权开放"),
                                           QStringLiteral("无限制的开放Agent的能力"),
                                           QStringLiteral("agentPermissionFullAccessSummary"), content));
    column->addSpacing(16);
  } else if (permission) {
    column->addWidget(
        agentSectionHeading(editable ? QStringLiteral("选择 Skill") : QStringLiteral("开放 Skill"), content));
    column->addSpacing(6);
    for (const AgentAuthorizableSkillDto& skill : permission->skills) {
      // A read-only view lists only the Skills the permission marks as selected: two selected of
      // five give two rows. An editable view lists all five, ticked by the state's set of ids.
      if (!editable && !skill.selected) continue;
      const bool ticked = state.selectedSkillIds.contains(skill.id);
      auto* row = new PermissionSkillRow(skill, ticked, editable, content);
      if (editable) {
        // The id is copied for the connection, because the reference to the Skill is not valid for
        // as long as the row's handler may live.
        const QString id = skill.id;
        connect(row, &QAbstractButton::clicked, this, [viewModel, id] {
          if (viewModel) viewModel->toggleSkill(id);
        });
      }
      column->addWidget(row);
    }
    column->addSpacing(16);
  }

  // Tested apart from the mode, so an empty Skill list brings this notice under full access too.
  if (editable && permission && permission->skills.isEmpty()) {
    addBanner(AgentStatusBanner::Tone::info, kNoSkillsNotice, QStringLiteral("agentPermissionNoSkills"));
  }

  if (editable) {
    column->addSpacing(8);
    auto* save = new AgentFilledActionButton(kSaveGlyph, QStringLiteral("保存"), QStringLiteral("保存中..."), content);
    save->setObjectName(QStringLiteral("agentPermissionSave"));
    save->setBusy(state.saving);
    // This governs only the button's look and input; save() asks canSave() again when it runs,
    // since the state may have moved on before the rebuild.
    save->setEnabled(m_viewModel->canSave());
    connect(save, &QAbstractButton::clicked, this, [this] { this->save(); });
    column->addWidget(save);
    // The button is absent, not just disabled, when there is nothing to restore. During a save it
    // stays visible but disabled.
    if (m_viewModel->canRestoreDefault()) {
      column->addSpacing(8);
      auto* restore = new AgentTextActionButton(QStringLiteral("恢复默认权限"), content);
      restore->setObjectName(QStringLiteral("agentPermissionRestore"));
      restore->setEnabled(!state.saving);
      connect(restore, &QAbstractButton::clicked, this, [this] { confirmRestore(); });
      column->addWidget(restore, 0, Qt::AlignHCenter);
    }
  }
  // Takes up the spare height, so a short page stays at the top of the resized scroll area.
  column->addStretch(1);
  return content;
}

void AgentExternalPermissionPanel::save() {
  if (!m_viewModel || !m_viewModel->canSave() || m_dialogOpen) return;
  // Made once before the branch, so the confirm callback uses the key of the click that opened the
  // dialog and does not create another when it is answered.
  const QString key = AgentExternalPermissionViewModel::newIdempotencyKey();
  // Limited access is saved without a question; only the step to full access has to be confirmed.
  if (m_viewModel->state().mode == AgentPermissionMode::skillLimited) {
    runDetached(m_viewModel->saveSkillLimited(key), QStringLiteral("agent permission save"));
    return;
  }
  const QPointer<AgentExternalPermissionPanel> panel(this);
  // Set before show(), so that an answer given during that call can still clear it; setting it
  // afterwards could leave it true and block both actions.
  m_dialogOpen = true;
  GroupConfirmDialog* dialog = GroupConfirmDialog::show(
      this, QStringLiteral("开启全权开放"),
      QStringLiteral("开启全权开放，Agent的好友用户将拥有和主人同等的权利无限制的使用Agent！"), QStringLiteral("取消"),
      QStringLiteral("确认开启"), AppDialogActionTone::danger,
      [panel, key](bool confirmed) {
        // The dialog's answer can come after the panel has gone, so the panel is tested before any
        // member is touched, and the view model separately because it may have gone on its own.
        if (!panel) return;
        // Cleared for either answer, or a cancelled question would keep the page from asking
        // again.
        panel->m_dialogOpen = false;
        if (confirmed && panel->m_viewModel) {
          runDetached(panel->m_viewModel->confirmFullAccess(key), QStringLiteral("agent permission full access"));
        }
      },
      QStringLiteral("agentPermissionFullAccessDialog"));
  // Without a dialog there is no one to answer, so the flag is taken back here.
  if (!dialog) m_dialogOpen = false;
}

void AgentExternalPermissionPanel::confirmRestore() {
  // Repeats the conditions under which the button is shown and enabled, as a click may arrive
  // before the rebuild that would withdraw it. The shared flag also refuses while the full-access
  // question is open.
  if (!m_viewModel || !m_viewModel->canRestoreDefault() || m_viewModel->state().saving || m_dialogOpen) return;
  const QPointer<AgentExternalPermissionPanel> panel(this);
  m_dialogOpen = true;
  GroupConfirmDialog* dialog = GroupConfirmDialog::show(
      this, QStringLiteral("恢复默认权限"),
      QStringLiteral("恢复后，该关系将重新跟随 Agent 当前对外权限；后续对外权限调整也会同步到该关系。"),
      QStringLiteral("取消"), QStringLiteral("确认恢复"), AppDialogActionTone::primary,
      [panel](bool confirmed) {
        if (!panel) return;
        panel->m_dialogOpen = false;
        if (confirmed && panel->m_viewModel) {
          runDetached(panel->m_viewModel->restoreDefault(), QStringLiteral("agent permission restore"));
        }
      },
      QStringLiteral("agentPermissionRestoreDialog"));
  // As in save(), a dialog that did not open must not leave the flag set.
  if (!dialog) m_dialogOpen = false;
}

}  // namespace tovan
