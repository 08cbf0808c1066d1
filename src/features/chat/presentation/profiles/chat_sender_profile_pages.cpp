/*
 * Builds the profile pages opened from a chat sender and the surfaces that show them. A page is
 * shown either in a modal dialog on the window's overlay or pushed on the nearest navigator, and
 * the dialog path falls back to the navigator when there is no overlay. Pages don't know which
 * surface holds them: their back buttons call closeChatProfileSurface(), which looks for an
 * enclosing dialog first and pops the navigator otherwise. Both show functions take over the page,
 * and it is deleted if neither surface exists.
 */
#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"

#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/chat/domain/profiles/chat_sender_profile_surface_rules.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/app_status_message.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const QString kSenderDefaultUserAvatar = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");
// Marks the dialog so that code inside a page can find it by walking up its parents.
const char* const kSenderProfileDialogProperty = "tovanChatProfileDialog";

// Builds a filled button whose colours and icon come from the theme. The styling sits in one
// lambda, run once now and handed to followAppearance() for later changes, because the icon is a
// painted pixmap that a style sheet cannot recolour.
QPushButton* senderProfileFilledButton(const IconGlyph& icon, const QString& label, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setMinimumHeight(48);
  button->setCursor(Qt::PointingHandCursor);
  const auto restyle = [button, icon] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    button->setFont(kitFont(16, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%5;border:none;border-radius:14px;"
                                         "padding:0 20px;}QPushButton:hover{background:%2;}"
                                         "QPushButton:disabled{background:%3;color:%4;}")
                              .arg(styleSheetColor(colors.accent), styleSheetColor(colors.accent.darker(110)),
                                   styleSheetColor(withOpacity(colors.primaryText, 0.12)),
                                   styleSheetColor(withOpacity(colors.primaryText, 0.38)),
                                   styleSheetColor(colors.onAccent)));
    // Sized in device pixels, then given the ratio so that painting still uses a 20 by 20 square:
    // at a ratio of 2 the pixmap is 40 by 40.
    QPixmap pixmap(QSize(20, 20) * button->devicePixelRatioF());
    pixmap.setDevicePixelRatio(button->devicePixelRatioF());
    // A new pixmap has undefined content, so it is cleared before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(0, 0, 20, 20), icon,
                   button->isEnabled() ? colors.onAccent : withOpacity(colors.primaryText, 0.38));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(20, 20));
  };
  restyle();
  followAppearance(button, restyle);
  return button;
}

// The bar has no parent yet and the caller must place it. Its layout makes the button a child of
// the bar, so the button is destroyed with it.
QWidget* senderProfileBottomBar(QPushButton* button) {
  auto* bar = new QWidget;
  auto* layout = new QVBoxLayout(bar);
  layout->setContentsMargins(24, 12, 24, 24);
  layout->addWidget(button);
  return bar;
}

// The modal floating entry: a dimmed barrier over the window with the page in a rounded card.
class SenderProfileDialog : public QWidget {
 public:
  SenderProfileDialog(QWidget* page, std::optional<QRectF> anchor, QWidget* parent)
      : QWidget(parent), m_anchor(anchor), m_card(new QWidget(this)) {
    setObjectName(QStringLiteral("chatSenderProfileDialog"));
    setProperty(kSenderProfileDialogProperty, true);
    m_card->setObjectName(QStringLiteral("chatSenderProfileDialogCard"));
    m_card->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(0, 0, 0, 0);
    page->setParent(m_card);
    layout->addWidget(page);
    // setParent() hides a widget, so the page has to be shown again explicitly.
    page->show();
    restyle();
    followAppearance(this, [this] { restyle(); });
  }
  QWidget* card() const { return m_card; }
  // Fits the dialog to its parent and the card to the dialog. It needs the parent's current size,
  // so it runs once the dialog is in the overlay and again on each resize.
  void place() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    const auto geometry = ChatSenderProfileSurfaceRules::dialogGeometry(QSizeF(size()), QMarginsF(), m_anchor);
    // The card is at least 360 high unless the allowed maximum is smaller. With a maximum of 500,
    // a hint of 300 gives 360 and a hint of 700 gives 500; with a maximum of 320 the result is
    // 320.
    const int height = std::min(static_cast<int>(geometry.maxHeight), std::max(m_card->sizeHint().height(), 360));
    m_card->setGeometry(QRectF(geometry.x, geometry.y, geometry.width, height).toRect());
    // The page paints its own background: the card's rounded corners are a clip of the whole card.
    QPainterPath corners;
    corners.addRoundedRect(QRectF(m_card->rect()), 20, 20);
    // The mask is in card coordinates and depends on its size, so it is rebuilt at every
    // placement.
    m_card->setMask(QRegion(corners.toFillPolygon().toPolygon()));
  }

 protected:
  // Fills the whole dialog at about 28% opacity (72 of 255). The card is a child widget, so it is
  // painted above the dimming.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).scrim, 72 / 255.0));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Only a press outside the card dismisses the dialog.
    if (!m_card->geometry().contains(event->position().toPoint())) {
      closeDialog();
      return;
    }
    QWidget::mousePressEvent(event);
  }
  // Reached when the dialog has focus or a focused child leaves the key unhandled, which is why
  // showChatProfileDialog() sets the focus.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      closeDialog();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // place() sets this widget's geometry again, but once it already fills the parent that changes
    // nothing, so the calls do not recurse further.
    place();
  }

 public:
  // Can run from the dialog's own event handlers or from a click on a button inside the page.
  // Deletion is therefore deferred to the event loop, and hide() makes the dialog disappear at
  // once.
  void closeDialog() {
    if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) {
      overlay->remove(this);
    }
    hide();
    deleteLater();
  }

 private:
  void restyle() {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    // The selector names the card so that the background and radius do not cascade to the widgets
    // of the page inside it.
    m_card->setStyleSheet(QStringLiteral("#chatSenderProfileDialogCard{background:%1;border-radius:20px;}")
                              .arg(styleSheetColor(colors.pageBackground)));
  }

  std::optional<QRectF> m_anchor;
  QWidget* m_card;
};

}  // namespace

// Maps a name to 0 through 5, so a hash of 20 gives 2. The fixed seed makes equal names share an
// index, and taking the remainder before the cast keeps it from going negative.
int chatSenderPlaceholderIndex(const QString& name) { return static_cast<int>(qHash(name, 0U) % 6U); }

// An agent gets its own layout and the constructor returns early; every other kind uses the
// contact shell. An action is honoured only on its matching branch: addFriend on an agent or
// openAgentChat on a contact adds no button.
ChatSenderProfilePage::ChatSenderProfilePage(ChatSenderProfile profile, std::function<void()> onAddFriend,
                                             QWidget* parent)
    : QWidget(parent), m_profile(std::move(profile)), m_onAddFriend(std::move(onAddFriend)) {
  setObjectName(QStringLiteral("chatSenderProfilePage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (m_profile.kind == ChatSenderProfileKind::agent) {
    layout->addWidget(buildAgentPage());
    return;
  }
  ContactProfileShellConfig config;
  config.showBackButton = true;
  config.onBack = [this] { closeChatProfileSurface(this); };
  config.fixedHeader = false;
  config.identity.displayName = m_profile.name;
  config.identity.nickname = m_profile.name;
  config.identity.showNickname = true;
  config.identity.account = m_profile.subtitle;
  config.identity.avatarUrl = m_profile.avatarUrl;
  config.identity.fallbackAvatarUrl = kSenderDefaultUserAvatar;
  config.identity.avatarShape = NorviAvatarShape::rounded;
  config.identity.avatarIndex = chatSenderPlaceholderIndex(m_profile.name);
  if (m_profile.action == ChatSenderProfileAction::addFriend) {
    m_button = senderProfileFilledButton(glyphs::personAdd(), QStringLiteral("添加好友"), nullptr);
    m_button->setObjectName(QStringLiteral("chatSenderAddFriendButton"));
    connect(m_button, &QPushButton::clicked, this, [this] {
      // The callback is optional; without one the button still shows but a click does nothing.
      if (m_onAddFriend) m_onAddFriend();
    });
    config.bottomAction = senderProfileBottomBar(m_button);
  }
  layout->addWidget(new ContactProfileShell(std::move(config), this));
}

// Stacks a header, a stretching body and, for openAgentChat, a bottom bar. The body is a layout
// that joins the page only near the end, so the avatar and labels are given the page as parent
// directly.
QWidget* ChatSenderProfilePage::buildAgentPage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("chatSenderAgentProfile"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new V4Header(QStringLiteral("智能体资料"), page);
  header->setCompact(true);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true, header);
  back->setObjectName(QStringLiteral("chatSenderProfileBack"));
  back->setOnPressed([this] { closeChatProfileSurface(this); });
  header->setLeading(back);
  column->addWidget(header);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 24, 24, 24);
  body->setSpacing(12);
  const QString source = m_profile.source.trimmed();
  auto* avatar = new NorviAvatar(5, 88, m_profile.avatarUrl, defaultAgentAvatarUrlForSource(m_profile.source),
                                 NorviAvatarShape::circle, page);
  body->addWidget(avatar, 0, Qt::AlignHCenter);
  auto* name = new QLabel(m_profile.name, page);
  name->setObjectName(QStringLiteral("chatSenderAgentName"));
  // A source that is empty or only spaces falls back to the generic agent label.
  auto* subtitle = new QLabel(source.isEmpty() ? QStringLiteral("智能体") : source, page);
  subtitle->setObjectName(QStringLiteral("chatSenderAgentSource"));
  for (QLabel* label : {name, subtitle}) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    body->addWidget(label);
  }
  // One handler restyles both labels; they share the page as parent and so are destroyed together.
  // Each font is set before its height limit, which is measured from that font.
  const auto restyle = [name, subtitle] {
    const V4ThemeColors colors = V4ThemeColors::of(name);
    name->setFont(kitFont(18, QFont::DemiBold));
    name->setStyleSheet(QStringLiteral("color:%1;").arg(styleSheetColor(colors.primaryText)));
    subtitle->setFont(kitFont(14));
    subtitle->setStyleSheet(QStringLiteral("color:%1;").arg(styleSheetColor(colors.secondaryText)));
    // At most two lines each.
    name->setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(name->font()).lineSpacing() * 2)) + 2);
    // With a line spacing of 20.4, two lines need 40.8, rounded up to 41, and the 2 extra pixels
    // make the limit 43.
    subtitle->setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(subtitle->font()).lineSpacing() * 2)) + 2);
  };
  restyle();
  followAppearance(name, restyle);
  // Takes up the spare height so that the avatar and labels stay at the top.
  body->addStretch(1);
  column->addLayout(body, 1);
  if (m_profile.action == ChatSenderProfileAction::openAgentChat) {
    m_button = senderProfileFilledButton(glyphs::chatBubble(), QStringLiteral("发送私聊"), page);
    m_button->setObjectName(QStringLiteral("chatSenderAgentChatButton"));
    m_button->setEnabled(false);
    column->addWidget(senderProfileBottomBar(m_button));
  }
  return page;
}

QString ChatDepartedSenderProfilePage::departedText(const ChatSenderProfile& profile) {
  return profile.kind == ChatSenderProfileKind::agent ? QStringLiteral("当前 Agent 不在群内")
                                                      : QStringLiteral("当前好友不在群内");
}

// Shows only the identity and a notice that the sender is no longer in the group, with no action
// button. Agents and contacts share this shell and differ in title, fallback avatar, avatar shape
// and index.
ChatDepartedSenderProfilePage::ChatDepartedSenderProfilePage(ChatSenderProfile profile, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("chatDepartedSenderProfilePage"));
  const bool agent = profile.kind == ChatSenderProfileKind::agent;
  ContactProfileShellConfig config;
  config.showBackButton = true;
  config.onBack = [this] { closeChatProfileSurface(this); };
  config.fixedHeader = true;
  if (agent) config.title = QStringLiteral("Agent 资料");
  config.identity.displayName = profile.name;
  config.identity.avatarUrl = profile.avatarUrl;
  config.identity.fallbackAvatarUrl = agent ? defaultAgentAvatarUrlForSource(profile.source) : kSenderDefaultUserAvatar;
  config.identity.avatarShape = agent ? NorviAvatarShape::circle : NorviAvatarShape::rounded;
  // Agents use the same fixed index as on their regular profile page, while contacts derive theirs
  // from the name, so a sender keeps the same index on both pages.
  config.identity.avatarIndex = agent ? 5 : chatSenderPlaceholderIndex(profile.name);
  // The gap and the message are created without a parent and handed to the shell through the
  // sections, in display order.
  auto* gap = new QWidget;
  gap->setFixedHeight(72);
  auto* message = new AppStatusMessage(glyphs::errorOutline(), departedText(profile), V4ThemeColors::of().warning, 32);
  message->setObjectName(QStringLiteral("chatDepartedSenderMessage"));
  config.sections = {gap, message};
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ContactProfileShell(std::move(config), this));
}

// The search includes the starting widget itself. A null start or a chain without the mark gives
// null.
QWidget* chatProfileDialogOf(QWidget* within) {
  for (QWidget* at = within; at; at = at->parentWidget()) {
    if (at->property(kSenderProfileDialogProperty).toBool()) return at;
  }
  return nullptr;
}

void showChatProfileDialog(QWidget* context, QWidget* page, const std::optional<QRectF>& anchorInWindow) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  if (!overlay) {
    // The anchor is dropped here, since a pushed page has no position to align with.
    pushChatProfilePage(context, page);
    return;
  }
  auto* dialog = new SenderProfileDialog(page, anchorInWindow, overlay);
  overlay->insert(dialog, true);
  // Placed after insertion and before showing, so the card does not first appear with a default
  // geometry.
  dialog->place();
  dialog->show();
  dialog->card()->show();
  dialog->raise();
  dialog->setFocus();
}

// Takes ownership of the page in either case, so callers must not use it after the call unless
// they know it was pushed.
void pushChatProfilePage(QWidget* context, QWidget* page) {
  if (Navigator* navigator = context ? nearestNavigator(context) : nullptr) {
    navigator->pushPage(page);
  } else {
    delete page;
  }
}

void closeChatProfileSurface(QWidget* within) {
  // The static cast relies on the property being set on no other widget type. Setting it elsewhere
  // would make this cast invalid.
  if (auto* dialog = static_cast<SenderProfileDialog*>(chatProfileDialogOf(within))) {
    dialog->closeDialog();
    return;
  }
  // Reached only outside a dialog, so closing a dialog leaves the navigator's stack alone. A null
  // widget, or one without a navigator, does nothing.
  if (Navigator* navigator = within ? nearestNavigator(within) : nullptr) navigator->pop();
}

}  // namespace tovan
