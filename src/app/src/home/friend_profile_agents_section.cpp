/*
 * Builds the list of agents a friend has connected, one tile per agent, and runs the action each
 * tile offers. A tile's button object holds the agent, the home and two flags, busy and requested.
 * The element inside it keeps only its text, so each change of those flags replaces it with a new
 * one. Clicks travel back through callbacks into coroutines that set busy, redraw, wait for the
 * home and then show the outcome. After a wait they check that the button still exists and is
 * visible before they change its flags or raise a toast.
 */
#include "app/src/home/friend_profile_agents_section.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/src/home/home_screen_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/errors/argument_error.h"
#include "features/agents/data/agents_repository.h"
#include "features/agents/presentation/widgets/agent_access_request_dialog.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/inline_notice.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_section_heading.h"
#include "shared/widgets/v4_tag.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The avatar's diameter in pixels; the positions of both marks are computed from it, so they
// follow when it changes.
constexpr int kAgentAvatarSize = 50;
// Every tile's action gets this same width, so the actions line up whatever label they show and
// the names keep a steady width.
constexpr int kActionBoxWidth = 108;
const IconGlyph kFriendAgentForumGlyph{QStringLiteral("assets/images/chat_actions/forum.svg")};

// The agent's picture with a presence dot at the upper right and the agent badge at the lower right.
class FriendAgentAvatar : public QWidget {
 public:
  FriendAgentAvatar(const FriendAgent& agent, QWidget* parent) : QWidget(parent), m_online(agent.isOnline()) {
    // Four pixels more than the picture leave room for the marks to stick out. The picture covers
    // x 0 to 50 and y 2 to 52, the dot reaches x 51, and the badge runs from 36 to 54 both ways,
    // which is exactly the widget's edge.
    setFixedSize(kAgentAvatarSize + 4, kAgentAvatarSize + 4);
    const QString url = agent.avatarUrl.trimmed();
    // A blank or whitespace-only address falls back to the default picture for the agent's source.
    auto* avatar =
        new NorviAvatar(5, kAgentAvatarSize, url.isEmpty() ? defaultAgentAvatarUrlForSource(agent.source) : url,
                        std::nullopt, NorviAvatarShape::circle, this);
    avatar->move(0, 2);
    // The marks need a widget of their own: Qt paints children over their parent, so anything
    // drawn in this class's own paintEvent would lie under the picture.
    m_marks = new Marks(this);
    m_marks->setGeometry(rect());
    m_marks->raise();
  }

 private:
  // Transparent overlay that draws the dot and the badge. The raw owner pointer holds because the
  // owner is also the Qt parent, which deletes this child with itself.
  class Marks : public QWidget {
   public:
    explicit Marks(FriendAgentAvatar* owner) : QWidget(owner), m_owner(owner) {
      // The overlay covers the whole avatar, so without this it would take the mouse events meant
      // for what lies beneath.
      setAttribute(Qt::WA_TransparentForMouseEvents);
      followAppearance(this);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      // Colours are looked up at each paint and not stored, so a repaint picks up the current
      // theme.
      const V4ThemeColors colors = V4ThemeColors::of(this);
      const QRectF dot(kAgentAvatarSize - 10, 1, 11, 11);
      // The outline has the surface colour, which looks like a gap between the dot and the
      // picture.
      painter.setPen(QPen(colors.surface, 2));
      painter.setBrush(m_owner->m_online ? colors.success : colors.tertiaryText);
      painter.drawEllipse(dot);
      const QRectF badge(kAgentAvatarSize - 14, kAgentAvatarSize - 14, 18, 18);
      painter.setPen(QPen(colors.surface, 1.5));
      painter.setBrush(colors.accent);
      painter.drawRoundedRect(badge, 5, 5);
      // The inset of 3 on each side leaves a 12 by 12 glyph in the 18 by 18 badge.
      paintIconGlyph(painter, badge.adjusted(3, 3, -3, -3), glyphs::smartToy(), colors.surface);
    }

   private:
    FriendAgentAvatar* m_owner;
  };

  bool m_online;
  Marks* m_marks;
};

// Makes the soft-coloured button of a tile. The whole look sits in one lambda that runs once here
// and is then handed to followAppearance, because the icon is a painted bitmap and the style sheet
// holds fixed colours; neither would change by itself.
QPushButton* friendAgentTonalButton(const IconGlyph& icon, const QString& label, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setMinimumHeight(34);
  button->setCursor(Qt::PointingHandCursor);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const auto restyle = [button, icon] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    const double ratio = button->devicePixelRatioF();
    // The bitmap is sized in device pixels but painted in logical ones: at a ratio of 2 it is 32
    // by 32, while the painter still works in a 16 by 16 square.
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined content, so it must be cleared before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(0, 0, 16, 16), icon, button->isEnabled() ? colors.accent : colors.tertiaryText);
    // Painting has to end before the bitmap is copied into the icon; otherwise the painter would
    // stay active on it until the lambda returns.
    painter.end();
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(16, 16));
    button->setFont(kitFont(13, QFont::DemiBold));
    // The radius of 17 is half the minimum height of 34, which gives round ends. The first colour
    // is used twice, for the text and for the focus border.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 17px;"
                                         " padding: 6px 10px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:focus { border: 2px solid %1; }"
                                         "QPushButton:disabled { color: %4; background: %5; }")
                              .arg(styleSheetColor(colors.accent), styleSheetColor(colors.accentSoft),
                                   styleSheetColor(withOpacity(colors.accent, 0.18)),
                                   styleSheetColor(colors.tertiaryText), styleSheetColor(colors.alternatePanel)));
  };
  restyle();
  followAppearance(button, restyle);
  return button;
}

// The home's contact for a friend's agent, for opening its private chat.
AgentConfig agentContactOf(const FriendAgent& agent) {
  AgentConfig::Init init;
  init.id = agent.id;
  init.source = agent.source;
  init.name = agent.name;
  // Only the subtitle uses the trimmed source, with a general word when it is blank; the source
  // field above keeps the text as it came.
  init.subtitle = agent.source.trimmed().isEmpty() ? QStringLiteral("智能体") : agent.source.trimmed();
  init.remark = agent.remark;
  init.status = agent.status;
  init.presence = agent.presence;
  init.avatarUrl = agent.avatarUrl;
  init.isAgentFriend = false;
  return AgentConfig(std::move(init));
}

}  // namespace

// Picks one element for the action: a button for the three that can be clicked, a tag for the two
// that only tell a state. Nothing is updated later, so a change of action or busy needs a new
// object.
FriendProfileAgentAction::FriendProfileAgentAction(AgentProfileAction action, bool busy, std::function<void()> openChat,
                                                   std::function<void()> requestAccess, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  switch (action) {
    case AgentProfileAction::openChat:
    case AgentProfileAction::requestAccess:
    case AgentProfileAction::requestAgain: {
      const bool chat = action == AgentProfileAction::openChat;
      // A first request and a repeated one share their texts: requestAgain shows "添加智能体" when idle
      // and "发送中" when busy.
      m_text = chat ? (busy ? QStringLiteral("打开中") : QStringLiteral("进入私聊"))
                    : (busy ? QStringLiteral("发送中") : QStringLiteral("添加智能体"));
      QPushButton* button = friendAgentTonalButton(chat ? kFriendAgentForumGlyph : glyphs::personAdd(), m_text, this);
      button->setObjectName(chat ? QStringLiteral("friendAgentOpenChat") : QStringLiteral("friendAgentRequestAccess"));
      button->setEnabled(!busy);
      // Only the callback of the shown action is kept. The click handler then copies it, since
      // this local is gone by the time of a click.
      const std::function<void()> run = chat ? std::move(openChat) : std::move(requestAccess);
      connect(button, &QPushButton::clicked, this, [run] {
        // Calling an empty std::function throws, so a missing callback makes the click do nothing.
        if (run) run();
      });
      layout->addWidget(button);
      break;
    }
    case AgentProfileAction::waitingApproval:
    case AgentProfileAction::openOwnerDetail: {
      const bool waiting = action == AgentProfileAction::waitingApproval;
      m_text = waiting ? QStringLiteral("等待同意") : QStringLiteral("我的智能体");
      auto* tag = new V4Tag(m_text, waiting ? colors.accent : colors.success, this);
      tag->setObjectName(QStringLiteral("friendAgentTag"));
      // The colour given to the constructor is a fixed value; this reads it again from the tag's
      // own theme.
      followAppearance(tag, [tag, waiting] {
        const V4ThemeColors now = V4ThemeColors::of(tag);
        tag->setColor(waiting ? now.accent : now.success);
      });
      layout->addStretch(1);
      layout->addWidget(tag, 0, Qt::AlignVCenter);
      break;
    }
  }
}

FriendProfileAgentActionButton::FriendProfileAgentActionButton(FriendAgent agent, QPointer<HomeScreenState> home,
                                                               std::function<void()> beforeOpenChat, QWidget* parent)
    : QWidget(parent), m_agent(std::move(agent)), m_home(std::move(home)), m_beforeOpenChat(std::move(beforeOpenChat)) {
  // The id must come from the member, because the parameter has already been moved from.
  setObjectName(QStringLiteral("friendAgentAction-") + m_agent.id);
  setFixedWidth(kActionBoxWidth);
  m_layout = new QHBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  redraw();
}

// A request sent from here outranks the stored status: m_agent is a copy that sending does not
// update, so without the flag the tile would offer the request again.
AgentProfileAction FriendProfileAgentActionButton::action() const {
  if (m_requested) return AgentProfileAction::waitingApproval;
  return agent_profile_action::fromRelationshipStatus(m_agent.relationshipStatus);
}

// Puts a fresh element in place for the current action and busy flag. Set the flags first, then
// call this. The callbacks hold a weak pointer, so a late click cannot reach a deleted button
// object.
void FriendProfileAgentActionButton::redraw() {
  const QPointer<FriendProfileAgentActionButton> self(this);
  auto* element = new FriendProfileAgentAction(
      action(), m_busy,
      [self] {
        if (self) runDetached(self->openPrivateChat(), QStringLiteral("friend agent chat"));
      },
      [self] {
        if (self) runDetached(self->requestAccess(), QStringLiteral("friend agent access request"));
      },
      this);
  if (m_element) {
    m_layout->replaceWidget(m_element, element);
    // A click can lead here while the old button is still delivering its signal, so the old
    // element is deleted later, from the event loop, and not at once.
    m_element->deleteLater();
  } else {
    m_layout->addWidget(element);
  }
  m_element = element;
}

void FriendProfileAgentActionButton::toast(const QString& message) {
  Q_EMIT toastShown(message);
  AppToast::showWithContext(this, message);
}

QCoro::Task<void> FriendProfileAgentActionButton::requestAccess() {
  // The guard is made before the wait so that it can tell afterwards whether this widget was
  // destroyed meanwhile.
  const AwaitGuard guard(this);
  const std::optional<QString> note = co_await showAgentAccessRequestDialog(this);
  if (!guard) co_return;
  co_await sendAccessRequest(note);
}

QCoro::Task<void> FriendProfileAgentActionButton::sendAccessRequest(std::optional<QString> note) {
  // An empty note still counts as an answer and is sent; only a missing one stops here. The busy
  // flag is shared with opening the chat, so a tile runs one action at a time.
  if (!note || m_busy || !m_home) co_return;
  m_busy = true;
  redraw();
  const AwaitGuard guard(this);
  // Everything the request needs is copied into the coroutine before it waits. The second wait
  // follows the first without a guard check, so it must not read members.
  const QPointer<HomeScreenState> home = m_home;
  const QString agentId = m_agent.id;
  const QString text = *note;
  std::optional<QString> failure;
  try {
    const std::shared_ptr<AgentsRepository> repository = co_await home->resolveAgentsRepository();
    // Thrown only to land in the general handler below, so a missing repository gives the same
    // message as a failed request.
    if (!repository) throw std::runtime_error("no agents repository");
    co_await repository->createAccessRequest(agentId, text);
  } catch (const ArgumentError& error) {
    // An argument error brings its own text, which is shown as it is; this handler must stand
    // before the catch-all.
    failure = error.message();
  } catch (...) {
    failure = QStringLiteral("发送申请失败，请稍后重试");
  }
  // The guard is tested first, because isShown() reads this widget.
  if (!guard || !isShown()) co_return;
  m_busy = false;
  if (failure) {
    redraw();
    toast(*failure);
    co_return;
  }
  // Both flags are settled before the single redraw, so the button turns straight into the waiting
  // tag.
  m_requested = true;
  redraw();
  toast(QStringLiteral("智能体访问申请已发送"));
}

QCoro::Task<void> FriendProfileAgentActionButton::openPrivateChat() {
  if (!m_home || m_busy) co_return;
  m_busy = true;
  redraw();
  const AwaitGuard guard(this);
  const QPointer<HomeScreenState> home = m_home;
  const AgentConfig contact = agentContactOf(m_agent);
  std::shared_ptr<Conversation> row;
  try {
    row = co_await home->openAgentPrivateConversation(contact);
  } catch (...) {
    // An exception ends as an empty row, so both kinds of failure share the toast below.
    row.reset();
  }
  if (!guard || !isShown()) co_return;
  m_busy = false;
  redraw();
  // The home is checked again because it may have gone during the wait, and the signal below is
  // sent through it.
  if (!row || !home) {
    toast(QStringLiteral("智能体私聊打开失败，请稍后重试"));
    co_return;
  }
  // The id is copied first because the callback may close the profile that holds this button;
  // after it, only locals are used.
  const QString id = row->id;
  if (m_beforeOpenChat) m_beforeOpenChat();
  Q_EMIT home->conversationOpenRequested(id);
}

// Builds everything once, in the constructor. Syncing changes the wording but hides nothing:
// agents already known are still listed, with "同步中" in place of a count such as "3 位".
FriendProfileAgentsSection::FriendProfileAgentsSection(QList<FriendAgent> agents, bool syncing,
                                                       QPointer<HomeScreenState> home,
                                                       std::function<void()> beforeOpenChat, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("friendProfileAgentsSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 18, 24, 8);
  column->setSpacing(8);
  auto* heading = new V4SectionHeading(
      QStringLiteral("接入的智能体"),
      syncing ? QStringLiteral("同步中") : QString::number(agents.size()) + QStringLiteral(" 位"), this);
  heading->setObjectName(QStringLiteral("friendProfileAgentsHeading"));
  heading->setAccessibleName(QStringLiteral("接入的智能体"));
  heading->setAccessibleDescription(syncing ? QStringLiteral("同步中")
                                            : QString::number(agents.size()) + QStringLiteral(" 位"));
  column->addWidget(heading);
  if (agents.isEmpty()) {
    auto* notice = new InlineNotice(
        glyphs::smartToy(), QStringLiteral("该用户未接入智能体"),
        syncing ? QStringLiteral("正在同步好友资料。") : QStringLiteral("好友接入可用智能体后会显示在这里。"));
    notice->setObjectName(QStringLiteral("friendProfileNoAgents"));
    notice->setAccessibleName(QStringLiteral("该用户未接入智能体"));
    notice->setAccessibleDescription(syncing ? QStringLiteral("正在同步好友资料。")
                                             : QStringLiteral("好友接入可用智能体后会显示在这里。"));
    column->addWidget(new V4ContinuousPanel(notice, 16, this));
    // No buttons were made on this path, so actionButtons() returns an empty list.
    return;
  }
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (int i = 0; i < agents.size(); ++i) {
    const FriendAgent& agent = agents.at(i);
    // Dividers go before each tile except the first, so three agents get two.
    if (i > 0) rows->addWidget(new V4Divider(76, list));
    auto* tile = new QWidget(list);
    tile->setObjectName(QStringLiteral("friendProfileAgent-") + agent.id);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(new FriendAgentAvatar(agent, tile));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(new ElidedLabel(
        agent.contactName(), 15, [](const V4ThemeColors& c) { return c.primaryText; }, tile));
    // Uses the same test as the avatar's dot, so the text and the dot agree.
    const QString state = agent.isOnline() ? QStringLiteral("在线") : QStringLiteral("离线");
    auto* second = new ElidedLabel(
        agent.sourceLabel() + QStringLiteral(" · ") + state, 13, [](const V4ThemeColors& c) { return c.secondaryText; },
        tile);
    second->setObjectName(QStringLiteral("friendAgentSubtitle"));
    texts->addWidget(second);
    texts->addStretch(1);
    // The texts take all spare width, while the avatar and the action keep their fixed sizes.
    row->addLayout(texts, 1);
    auto* action = new FriendProfileAgentActionButton(agent, home, beforeOpenChat, tile);
    // The list keeps the order of the agents and does not own the buttons; their tiles do.
    m_buttons.append(action);
    row->addWidget(action, 0, Qt::AlignVCenter);
    rows->addWidget(tile);
  }
  column->addWidget(new V4ContinuousPanel(list, 16, this));
}

}  // namespace tovan
