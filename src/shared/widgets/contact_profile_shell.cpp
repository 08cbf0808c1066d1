/*
 * Assembles a contact page once, in the constructor, from the parts in its config. The header is
 * built first, then the content with the identity panel, the sections and the bottom action; both
 * are made without a parent and get one when they join a layout. A missing title, nickname,
 * account, identity action or bottom action is left out along with its spacing. The config stays
 * stored because the avatar's click handler reads its callback from there.
 */
#include "shared/widgets/contact_profile_shell.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/widgets/elided_label.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// A tap target holding the avatar.
class AvatarTapTarget : public QAbstractButton {
 public:
  // Takes over an avatar that already has its size: the button copies that size, becomes the
  // parent and puts the avatar in its top left corner.
  AvatarTapTarget(NorviAvatar* avatar, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("contactProfileAvatarButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(avatar->size());
    avatar->setParent(this);
    avatar->move(0, 0);
    // Mouse events pass through the avatar, so the button underneath handles press, release and
    // click itself.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  // QAbstractButton requires a paintEvent; it is empty because the avatar child paints itself.
  void paintEvent(QPaintEvent*) override {}
};

// Paints the press highlight over the avatar, clipped to its shape.
class AvatarHighlight : public QWidget {
 public:
  // Must be created after the avatar is in the button, so that raise() puts it on top; its
  // geometry is taken once from the button, whose size is fixed.
  AvatarHighlight(QAbstractButton* button, NorviAvatarShape shape) : QWidget(button), m_button(button), m_shape(shape) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(button->rect());
    connect(button, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(button, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!m_button->isDown()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (m_shape == NorviAvatarShape::circle) {
      shape.addEllipse(QRectF(rect()));
    } else {
      shape.addRoundedRect(QRectF(rect()), 8, 8);
    }
    painter.fillPath(shape, withOpacity(V4ThemeColors::of(this).primaryText, 0.10));
  }

 private:
  QAbstractButton* m_button;
  NorviAvatarShape m_shape;
};

ElidedLabel* secondaryLine(const QString& text, const QString& name, QWidget* parent) {
  auto* label = new ElidedLabel(
      text, 14, [](const V4ThemeColors& c) { return c.secondaryText; }, parent);
  label->setLineHeight(1.35);
  label->setObjectName(name);
  return label;
}

}  // namespace

ContactProfileShell::ContactProfileShell(ContactProfileShellConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)) {
  setObjectName(QStringLiteral("contactProfileShell"));
  auto* background = new V4PageBackground();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(background);

  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  background->setChild(page);

  m_header = buildHeader();
  QWidget* content = buildContent();
  m_scroll = new QScrollArea(page);
  m_scroll->setObjectName(QStringLiteral("contactProfileScroll"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  // Lets the scrolled widget follow the viewport's width, so long names are elided instead of
  // widening the page.
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  m_scroll->viewport()->setAutoFillBackground(false);

  auto* scrolled = new QWidget();
  auto* list = new QVBoxLayout(scrolled);
  list->setContentsMargins(0, 0, 0, 32);
  list->setSpacing(0);
  // The same header widget goes either above the scroll area or into it as the first row; header()
  // returns it in both cases.
  if (m_config.fixedHeader) {
    column->addWidget(m_header);
  } else {
    list->addWidget(m_header);
  }
  list->addWidget(content);
  list->addStretch(1);
  // The layout is already set, as QScrollArea expects at this point. setWidget() turns on the
  // widget's background filling, so switching that off has to come after this call.
  m_scroll->setWidget(scrolled);
  // The page background shows through the list.
  scrolled->setAutoFillBackground(false);
  column->addWidget(m_scroll, 1);
}

QWidget* ContactProfileShell::buildHeader() {
  auto* header = new QWidget();
  header->setObjectName(QStringLiteral("contactProfileHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(6, 6, 6, 6);
  row->setSpacing(0);
  // 40 px for the row plus its 6 px margins above and below, so a header without a back button
  // does not fall below 52 px.
  header->setMinimumHeight(40 + 12);
  if (m_config.showBackButton) {
    auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), /*compact=*/true);
    back->setObjectName(QStringLiteral("contactProfileBackButton"));
    back->setOnPressed(m_config.onBack);
    row->addWidget(back, 0, Qt::AlignVCenter);
  }
  const QString title = m_config.title.value_or(QString()).trimmed();
  if (!title.isEmpty()) {
    // The gap separates the title from the back button, so without the button the title starts at
    // the margin.
    if (m_config.showBackButton) row->addSpacing(8);
    auto* label = new ElidedLabel(title, 17, [](const V4ThemeColors& c) { return c.primaryText; });
    label->setObjectName(QStringLiteral("contactProfileTitle"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(label, 1, Qt::AlignVCenter);
  } else {
    row->addStretch(1);
  }
  if (m_config.headerTrailing) row->addWidget(m_config.headerTrailing, 0, Qt::AlignVCenter);
  return header;
}

QWidget* ContactProfileShell::buildIdentityCard() {
  const auto& identity = m_config.identity;
  auto* card = new QWidget();
  card->setObjectName(QStringLiteral("contactProfileIdentityCard"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(0);

  auto* avatar =
      new NorviAvatar(identity.avatarIndex, 70, identity.avatarUrl, identity.fallbackAvatarUrl, identity.avatarShape);
  avatar->setObjectName(QStringLiteral("contactProfileAvatar"));
  if (identity.onAvatarTap) {
    auto* target = new AvatarTapTarget(avatar, card);
    new AvatarHighlight(target, identity.avatarShape);
    const QString tooltip = identity.avatarTooltip.value_or(QString()).trimmed();
    // The tooltip also serves as the accessible name, because the button has no text.
    if (!tooltip.isEmpty()) {
      target->setToolTip(tooltip);
      target->setAccessibleName(tooltip);
    }
    // The shell is the connection's context, so the lambda cannot run on a destroyed shell.
    connect(target, &QAbstractButton::clicked, this, [this] { m_config.identity.onAvatarTap(); });
    row->addWidget(target, 0, Qt::AlignVCenter);
  } else {
    row->addWidget(avatar, 0, Qt::AlignVCenter);
  }
  row->addSpacing(16);

  // The lines stay together, centred beside the avatar.
  auto* column = new QVBoxLayout();
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // This stretch and the one at the end share the spare height equally, which centres the lines.
  column->addStretch(1);
  auto* name = new ElidedLabel(identity.displayName, 18, [](const V4ThemeColors& c) { return c.primaryText; });
  name->setObjectName(QStringLiteral("contactProfileDisplayName"));
  name->setLineHeight(1.12);
  column->addWidget(name);
  const QString nickname = identity.nickname.trimmed();
  // The display name is shown as given, while a nickname of spaces only counts as empty and adds
  // neither a line nor a gap.
  if (identity.showNickname && !nickname.isEmpty()) {
    column->addSpacing(8);
    column->addWidget(
        secondaryLine(QStringLiteral("昵称：") + nickname, QStringLiteral("contactProfileNickname"), card));
  }
  const QString account = identity.account.trimmed();
  if (!account.isEmpty()) {
    column->addSpacing(2);
    column->addWidget(secondaryLine(QStringLiteral("账号：") + account, QStringLiteral("contactProfileAccount"), card));
  }
  column->addStretch(1);
  row->addLayout(column, 1);
  return card;
}

QWidget* ContactProfileShell::buildContent() {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* identityRow = new QHBoxLayout();
  identityRow->setContentsMargins(24, 0, 24, 0);
  identityRow->setSpacing(0);
  auto* inner = new QWidget();
  auto* innerColumn = new QVBoxLayout(inner);
  innerColumn->setContentsMargins(0, 6, 0, 6);
  innerColumn->setSpacing(0);
  innerColumn->addWidget(buildIdentityCard());
  if (m_config.identityFooter) innerColumn->addWidget(m_config.identityFooter);
  // The footer is inside the panel with the card, while the identity action stands beside the
  // panel, 12 px away.
  auto* panel = new V4ContinuousPanel(inner, 8);
  panel->setObjectName(QStringLiteral("contactProfileIdentityPanel"));
  identityRow->addWidget(panel, 1);
  if (m_config.identityAction) {
    identityRow->addSpacing(12);
    identityRow->addWidget(m_config.identityAction, 0, Qt::AlignVCenter);
  }
  column->addLayout(identityRow);

  // Sections are stacked in list order without added spacing, and each entry must be a valid
  // widget.
  for (QWidget* section : m_config.sections) column->addWidget(section);
  if (m_config.bottomAction) {
    column->addSpacing(20);
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(24, 0, 24, 6);
    bottom->addWidget(m_config.bottomAction);
    column->addLayout(bottom);
  }
  return content;
}

}  // namespace tovan
