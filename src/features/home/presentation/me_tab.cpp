/*
 * Builds the profile tab: a painted card with avatar, names and metrics, a settings tile, and an
 * invitation section that comes and goes with its view model. The constructor lays out the fixed
 * parts, and setUser(), setCounts() and setGroupMetrics() pass later data to the widgets it made.
 * Clicks go out through the MeTabActions callbacks, except for the invitation details, which the
 * tab pushes on the nearest navigator itself. syncInvitation() runs when the tab is shown and when
 * the scope reports changed view models, and it alone creates or deletes the section.
 */
#include "features/home/presentation/me_tab.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "features/invitations/presentation/pages/invitation_details_page.h"
#include "features/invitations/presentation/providers/invitation_feature_scope.h"
#include "features/invitations/presentation/widgets/invitation_widgets.h"
#include "features/profile/presentation/widgets/profile_metrics_row.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kBannerHeight = 72;
constexpr int kAvatarSize = 62;
constexpr int kAvatarRing = 3;
constexpr int kCardPadding = 16;
constexpr int kTileIcon = 24;

QColor primaryRole(const V4ThemeColors& colors) { return colors.primaryText; }
QColor secondaryRole(const V4ThemeColors& colors) { return colors.secondaryText; }

// The rounded card with its banner across the top.
class ProfileCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainterPath card;
    // The half-pixel inset puts the 1-pixel border on pixel centres: at a width of 300 the path
    // runs from 0.5 to 299.5 and the pen covers 0 to 300, so nothing is cut at the edge.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(card, colors.panel);
    painter.save();
    // The clip rounds the banner's upper corners along with the card. It is undone before the
    // border is drawn, as it would otherwise cut off the outer half of the line.
    painter.setClipPath(card);
    const QRectF banner(0, 0, width(), kBannerHeight);
    if (Appearance::instance().theme().isDark()) {
      painter.fillRect(banner, colors.alternatePanel);
    } else {
      QLinearGradient gradient(banner.topLeft(), banner.bottomRight());
      gradient.setColorAt(0, QColor::fromRgba(fixed_colors::kProfileBannerLightStart));
      gradient.setColorAt(1, QColor::fromRgba(fixed_colors::kProfileBannerLightEnd));
      painter.fillRect(banner, gradient);
    }
    painter.restore();
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(card);
  }
};

// The avatar in its ring; a click opens the profile edit page.
class AvatarFrame : public QAbstractButton {
 public:
  explicit AvatarFrame(QWidget* parent) : QAbstractButton(parent) {
    // 62 for the avatar plus 3 on both sides gives a square of 68.
    setFixedSize(kAvatarSize + 2 * kAvatarRing, kAvatarSize + 2 * kAvatarRing);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("编辑资料"));
    setAccessibleName(QStringLiteral("头像"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()), 20, 20);
    // Filled in the card's own colour, so the 3 pixels left around the avatar separate it from the
    // banner behind.
    painter.fillPath(ring, V4ThemeColors::of(this).panel);
  }
};

}  // namespace

ProfileActionTile::ProfileActionTile(const IconGlyph& icon, const QString& title, std::optional<QString> subtitle,
                                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_title(title), m_subtitle(std::move(subtitle)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(title);
  setText(title);
  // Listening to clicked covers the keyboard as well as the mouse. An empty action makes the click
  // do nothing.
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  followAppearance(this);
}

void ProfileActionTile::setSubtitle(std::optional<QString> subtitle) {
  if (subtitle == m_subtitle) return;
  m_subtitle = std::move(subtitle);
  // The subtitle takes part in sizeHint(), so gaining or losing it can change the height; a
  // repaint alone would leave the layout with the old one.
  updateGeometry();
  update();
}

QSize ProfileActionTile::sizeHint() const {
  const int titleHeight = QFontMetrics(kitFont(15)).height();
  const int subtitleHeight = m_subtitle ? QFontMetrics(kitFont(12)).height() + 2 : 0;
  // 24 is the vertical room around the text and 56 the least height. With a title 20 high, 20 + 24
  // = 44 is raised to 56; a subtitle 16 high adds 18 and gives 62.
  return {240, std::max(56, titleHeight + subtitleHeight + 24)};
}

// Only the width may shrink below the hint; the height is kept so that both text lines still fit.
QSize ProfileActionTile::minimumSizeHint() const { return {120, sizeHint().height()}; }

void ProfileActionTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // A pressed tile gets the stronger tint even though the mouse is usually over it too.
  if (isDown() || underMouse()) painter.fillRect(rect(), withOpacity(colors.primaryText, isDown() ? 0.08 : 0.04));
  if (hasFocus()) {
    painter.setPen(QPen(withOpacity(colors.accent, 0.6), 1.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
  }
  const int left = 16;
  const QRectF iconBox(left, (height() - kTileIcon) / 2.0, kTileIcon, kTileIcon);
  paintIconGlyph(painter, iconBox, m_icon, colors.primaryText);
  const QRectF chevron(width() - 16 - 20, (height() - 20) / 2.0, 20, 20);
  paintIconGlyph(painter, chevron, glyphs::chevronRight(), colors.tertiaryText);

  const int textLeft = left + kTileIcon + 14;
  // The text starts at 16 + 24 + 14 = 54 and ends 8 before the chevron, which begins 36 from the
  // right edge. A tile 240 wide leaves 240 - 36 - 8 - 54 = 142; a very narrow one is held at 0
  // instead of going negative.
  const int textWidth = std::max(0, int(chevron.left()) - 8 - textLeft);
  const QFont titleFont = kitFont(15, QFont::Medium);
  const QFontMetrics titleMetrics(titleFont);
  const QFont subtitleFont = kitFont(12);
  const QFontMetrics subtitleMetrics(subtitleFont);
  // Title and subtitle are centred as one block with a gap of 2 between them, so a title without
  // subtitle sits in the middle by itself.
  const int block = titleMetrics.height() + (m_subtitle ? subtitleMetrics.height() + 2 : 0);
  int y = (height() - block) / 2;
  painter.setFont(titleFont);
  painter.setPen(colors.primaryText);
  painter.drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth));
  if (m_subtitle) {
    y += titleMetrics.height() + 2;
    painter.setFont(subtitleFont);
    painter.setPen(colors.secondaryText);
    painter.drawText(QRect(textLeft, y, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(*m_subtitle, Qt::ElideRight, textWidth));
  }
}

MeTab::MeTab(MeTabActions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("meTab"));
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  // The colour is baked into the style sheet text, so the sheet has to be set again when the
  // appearance changes. The #meTab selector relies on the object name above and keeps the rule off
  // the child widgets.
  const auto paintBackground = [this] {
    setStyleSheet(
        QStringLiteral("#meTab { background: %1; }").arg(styleSheetColor(V4ThemeColors::of(this).pageBackground)));
  };
  followAppearance(this, paintBackground);
  paintBackground();
  auto* header = new V4Header(QStringLiteral("我的"), this);
  header->setObjectName(QStringLiteral("meTabHeader"));
  header->setLevel(V4HeaderLevel::primary);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area and its content stay transparent so that the tab's own background shows
  // through.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* list = new QWidget();
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(16);

  m_card = new ProfileCard(list);
  m_card->setObjectName(QStringLiteral("meProfileCard"));
  auto* cardColumn = new QVBoxLayout(m_card);
  // The top margin of 72 + 8 = 80 keeps the names and metrics below the banner, which the card
  // paints itself and the layout knows nothing of.
  cardColumn->setContentsMargins(kCardPadding, kBannerHeight + 8, kCardPadding, kCardPadding);
  cardColumn->setSpacing(14);
  auto* identity = new QHBoxLayout();
  identity->setSpacing(12);
  // Room for the avatar, which hangs from the banner's lower edge.
  identity->addSpacing(kAvatarSize + 2 * kAvatarRing);
  auto* names = new QVBoxLayout();
  names->setSpacing(4);
  m_name = new ElidedLabel(QString(), 18, primaryRole, m_card);
  m_name->setObjectName(QStringLiteral("meProfileName"));
  m_name->setWeight(QFont::DemiBold);
  m_account = new ElidedLabel(QString(), 13, secondaryRole, m_card);
  m_account->setObjectName(QStringLiteral("meProfileAccount"));
  names->addWidget(m_name);
  names->addWidget(m_account);
  identity->addLayout(names, 1);
  m_edit = new V4IconButton(glyphs::edit(), QStringLiteral("编辑资料"), true);
  m_edit->setObjectName(QStringLiteral("meProfileEditButton"));
  m_edit->setOnPressed([this] { run(m_actions.openProfileEdit); });
  identity->addWidget(m_edit, 0, Qt::AlignVCenter);
  cardColumn->addLayout(identity);
  m_metrics = new ProfileMetricsRow(m_card);
  cardColumn->addWidget(m_metrics);

  // Placed by hand as a child of the card, outside its layout, because it overlaps the banner and
  // the identity row.
  m_avatarButton = new AvatarFrame(m_card);
  m_avatarButton->setObjectName(QStringLiteral("meProfileAvatar"));
  // 72 - 31 - 3 = 38 from the top. With a frame of 68, its middle is at 38 + 34 = 72, exactly on
  // the banner's lower edge. The left edge matches the space reserved in the identity row.
  m_avatarButton->move(kCardPadding, kBannerHeight - kAvatarSize / 2 - kAvatarRing);
  m_avatar = new NorviAvatar(0, kAvatarSize, QString(), avatar_assets::kDefaultUser, NorviAvatarShape::rounded,
                             m_avatarButton);
  // The avatar covers 62 of the button's 68 pixels; without this, presses on the picture would be
  // aimed at the avatar and not at the button.
  m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_avatar->move(kAvatarRing, kAvatarRing);
  connect(m_avatarButton, &QAbstractButton::clicked, this, [this] { run(m_actions.openProfileEdit); });
  column->addWidget(m_card);

  auto* tiles = new QWidget();
  auto* tileColumn = new QVBoxLayout(tiles);
  tileColumn->setContentsMargins(0, 4, 0, 4);
  auto* settings = new ProfileActionTile(
      IconGlyph{QStringLiteral("assets/images/profile_settings/settings.svg")}, QStringLiteral("设置"), std::nullopt,
      [this] { run(m_actions.openSettings); }, tiles);
  settings->setObjectName(QStringLiteral("meSettingsTile"));
  tileColumn->addWidget(settings);
  auto* panel = new V4ContinuousPanel(tiles, 18, list);
  panel->setObjectName(QStringLiteral("profileActionList"));
  column->addWidget(panel);
  m_column = column;
  // The stretch must stay the last item, since syncInvitation() inserts just before it: card,
  // panel and stretch make a count of 3, so the section goes in at index 2.
  column->addStretch(1);
  scroll->setWidget(list);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(header);
  page->addWidget(scroll, 1);
  // Gives the labels and the avatar their empty-profile state until the first real user is set.
  setUser(UserProfile{});
}

void MeTab::setUser(const UserProfile& user) {
  m_name->setText(user.name);
  m_account->setText(accountLine(user));
  m_avatar->setPlaceholderIndex(user.avatarIndex);
  m_avatar->setImageUrl(user.avatarUrl, avatar_assets::kDefaultUser);
}

// Showing the tab again is harmless: an unchanged scope keeps its connection and an existing
// section is reused.
void MeTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  syncInvitation();
}

InvitationSummarySection* MeTab::invitationSection() const { return m_invitationSection; }

// Looks the scope up anew on each call, then matches the section to the scope's details view
// model: none removes the section, a first one creates it, and a later one is handed to the
// section already there.
void MeTab::syncInvitation() {
  InvitationFeatureScope* scope = InvitationFeatureScope::of(this);
  if (scope != m_invitationScope) {
    // Drops the connection to the former scope before the new one is stored, so changes in a scope
    // no longer used do not reach the tab.
    disconnect(m_scopeConnection);
    m_invitationScope = scope;
    if (scope)
      m_scopeConnection =
          connect(scope, &InvitationFeatureScope::viewModelsChanged, this, [this] { syncInvitation(); });
  }
  InvitationDetailsViewModel* details = scope ? scope->detailsViewModel() : nullptr;
  if (!details) {
    delete m_invitationSection;
    return;
  }
  if (m_invitationSection) {
    m_invitationSection->setViewModel(details);
    return;
  }
  m_invitationSection = new InvitationSummarySection(details, [this] { openInvitationDetails(); });
  // Below the settings panel, above the closing stretch.
  m_column->insertWidget(m_column->count() - 1, m_invitationSection);
  // A child created after its parent is on screen starts out hidden, so it is shown explicitly.
  m_invitationSection->setVisible(true);
}

void MeTab::openInvitationDetails() {
  // The view model is read at click time, so the page opens with the one the section holds then.
  // Without a section, a view model or a navigator, nothing opens.
  if (!m_invitationSection || !m_invitationSection->viewModel()) return;
  if (Navigator* navigator = nearestNavigator(this)) {
    navigator->pushPage(new InvitationDetailsPage(m_invitationSection->viewModel()));
  }
}

void MeTab::setCounts(int friendCount, int agentCount) { m_metrics->setCounts(friendCount, agentCount); }

void MeTab::setGroupMetrics(ProfileGroupMetricsViewModel* viewModel) { m_metrics->setGroupMetrics(viewModel); }

// Counts by exclusion: any status but failed is active, so three agents with one failed give 2,
// and an empty list gives 0.
int MeTab::countActiveAgents(const QList<AgentConfig>& ownAgents) {
  return static_cast<int>(std::count_if(ownAgents.begin(), ownAgents.end(),
                                        [](const AgentConfig& agent) { return agent.status != AgentStatus::failed; }));
}

QString MeTab::accountLine(const UserProfile& user) { return QStringLiteral("Tovan号 ") + user.account; }

}  // namespace tovan
