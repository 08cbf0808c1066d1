/*
 * Shows one friend's profile and carries out what can be done there: writing to the friend,
 * editing the remark and deleting the friend. The view is never patched: rebuild() makes a new
 * shell from the friend's current data and the page's flags. It runs after the page's own flag
 * changes, and after a change in the home only if the signature differs from the one last drawn.
 * Server work runs in coroutines that set a flag, rebuild, wait for the home's contacts actions
 * and check a guard before they touch the page again.
 */
#include "app/src/home/friend_profile_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/src/home/friend_profile_agents_section.h"
#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/chat/presentation/page/chat_destructive_dialogs.h"
#include "features/chat/presentation/profiles/chat_sender_profile_pages.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/inline_notice.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/text_input_dialog.h"
#include "shared/widgets/v4_anchored_menu.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const QString kFriendDefaultAvatar = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");

enum class FriendProfileMenuAction { editRemark, deleteFriend };

// A full-width filled button with an icon and a label; disabled without an action.
QPushButton* filledActionButton(const IconGlyph& icon, const QString& label, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setMinimumHeight(48);
  // The lambda holds the button and the icon by value because it is kept for later appearance
  // changes, after this function has returned.
  const auto restyle = [button, icon] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    button->setIcon(iconGlyphIcon(icon, colors.surface, 20, button->devicePixelRatioF()));
    button->setIconSize(QSize(20, 20));
    button->setFont(kitFont(16, QFont::DemiBold));
    // Text and icon take the surface colour on an accent background, and hovering lowers that
    // accent to 0.85 opacity. The radius of 24 is half the minimum height of 48.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 24px;"
                                         " padding: 10px 16px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:disabled { color: %4; background: %5; }")
                              .arg(styleSheetColor(colors.surface), styleSheetColor(colors.accent),
                                   styleSheetColor(withOpacity(colors.accent, 0.85)),
                                   styleSheetColor(colors.tertiaryText), styleSheetColor(colors.alternatePanel)));
  };
  restyle();
  followAppearance(button, restyle);
  return button;
}

}  // namespace

FriendProfilePage::FriendProfilePage(HomeScreenState* home, Friend contact, bool showBackButton,
                                     std::function<void()> returnToNotifications, QWidget* parent)
    : QWidget(parent),
      m_home(home),
      m_contact(std::move(contact)),
      m_showBackButton(showBackButton),
      m_returnToNotifications(std::move(returnToNotifications)) {
  setObjectName(QStringLiteral("friendProfilePage"));
  // Read through friendContact(), so a remark the home already knows wins over the one in the
  // contact passed in.
  m_remark = friendContact().remark;
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  if (m_home) {
    // The agents section and the names follow the home's changes of this friend.
    connect(m_home, &HomeScreenState::changed, this, [this] {
      // The home's signal does not say what changed. Comparing signatures avoids replacing the
      // whole shell for changes that do not show here.
      if (signature() != m_shownSignature) rebuild();
    });
  }
  // The first view is drawn from what is already known; loading the detail comes after it and
  // updates the page.
  rebuild();
  runDetached(hydrateFriendDetail(), QStringLiteral("Loading the friend's detail failed"));
}

// Returns a copy, so callers hold no pointer into the home's state. Because the home's copy wins,
// assigning m_contact changes what is shown only while the home does not know this friend or is
// gone.
Friend FriendProfilePage::friendContact() const {
  if (m_home) {
    if (const Friend* known = m_home->serverState().friendByUserId(m_contact.id)) return *known;
  }
  return m_contact;
}

QString FriendProfilePage::displayRemark() const {
  // A remark of spaces only counts as none, so "  " shows the friend's display name.
  const QString remark = m_remark.trimmed();
  return remark.isEmpty() ? friendContact().displayName() : remark;
}

void FriendProfilePage::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

void FriendProfilePage::toast(const QString& message) {
  Q_EMIT toastShown(message);
  AppToast::showWithContext(this, message);
}

// Sums up in one string what rebuild() draws. Whatever is newly shown from the friend's data must
// be added here too, or a change of it in the home will not redraw the page.
QString FriendProfilePage::signature() const {
  const Friend current = friendContact();
  QStringList parts{displayRemark(),
                    current.nickname,
                    current.account,
                    current.avatarUrl,
                    QString::number(current.avatarIndex),
                    m_loadingDetail ? QStringLiteral("L") : QStringLiteral("-"),
                    isBusy() ? QStringLiteral("B") : QStringLiteral("-"),
                    m_deleting ? QStringLiteral("D") : QStringLiteral("-")};
  // Each agent adds six parts to the eight above, so two agents make twenty. The list order
  // counts, so adding, removing or moving an agent also changes the result.
  for (const FriendAgent& agent : current.agents) {
    parts << agent.id << agent.contactName() << agent.source
          << (agent.isOnline() ? QStringLiteral("on") : QStringLiteral("off")) << agent.avatarUrl
          << agent.relationshipStatus;
  }
  // The separator keeps neighbouring fields apart: without it "ab", "c" and "a", "bc" would give
  // the same string.
  return parts.join(QChar(0x1f));
}

// Draws the page from scratch and swaps the new shell in where the old one was. It keeps no state
// in widgets, so what must survive a rebuild has to be a member of the page.
void FriendProfilePage::rebuild() {
  const Friend current = friendContact();
  // Stored with each drawing, so the next change in the home is compared with what is really on
  // screen.
  m_shownSignature = signature();
  ContactProfileShellConfig config;
  config.identity.displayName = displayRemark();
  config.identity.nickname = current.nickname;
  config.identity.showNickname = true;
  config.identity.account = current.account;
  config.identity.avatarIndex = current.avatarIndex;
  config.identity.avatarUrl = current.avatarUrl;
  config.identity.fallbackAvatarUrl = kFriendDefaultAvatar;
  config.identity.avatarShape = NorviAvatarShape::rounded;
  config.showBackButton = m_showBackButton;
  // The callbacks hold a weak pointer and not the page itself, so one that runs late finds it
  // empty instead of dangling.
  config.onBack = [self = QPointer<FriendProfilePage>(this)] {
    if (self) closeChatProfileSurface(self);
  };
  auto* more = new V4AnchoredMenu<FriendProfileMenuAction>(glyphs::moreHoriz(), QStringLiteral("更多"));
  more->setButtonKey(QStringLiteral("friendProfileMoreButton"));
  // While a save or a deletion runs, the menu has no items and is disabled, so the two cannot
  // overlap. Loading the detail does not count as busy, so the remark can be edited during it.
  if (!isBusy()) {
    more->setItems(
        {{FriendProfileMenuAction::editRemark, QStringLiteral("编辑备注"), glyphs::edit()},
         {FriendProfileMenuAction::deleteFriend, QStringLiteral("删除好友"), glyphs::deleteOutline(), true}});
  }
  more->setEnabled(!isBusy());
  more->setOnSelected([self = QPointer<FriendProfilePage>(this)](const FriendProfileMenuAction& action) {
    if (!self) return;
    if (action == FriendProfileMenuAction::editRemark) {
      runDetached(self->openRemarkEditor(), QStringLiteral("Editing the remark failed"));
    } else {
      runDetached(self->confirmDeleteFriend(), QStringLiteral("Deleting the friend failed"));
    }
  });
  config.headerTrailing = more;
  if (m_loadingDetail) {
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("friendProfileLoading"));
    // An equal minimum and maximum make Qt show a moving bar without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(2);
    config.identityFooter = progress;
  }
  auto* actionHolder = new QWidget;
  auto* actionRow = new QVBoxLayout(actionHolder);
  actionRow->setContentsMargins(24, 16, 24, 0);
  QPushButton* send = filledActionButton(glyphs::chatBubble(), QStringLiteral("发送消息"), actionHolder);
  send->setObjectName(QStringLiteral("friendProfileSendMessage"));
  // Only a deletion blocks this button; writing stays possible while a remark is being saved.
  send->setEnabled(!m_deleting);
  connect(send, &QPushButton::clicked, this, [this] { sendMessage(); });
  actionRow->addWidget(send);
  // A pushed or floating profile makes way for an agent's private chat; the wide pane stays.
  const bool closesForChat = !m_returnToNotifications && m_showBackButton;
  auto* agents = new FriendProfileAgentsSection(current.agents, m_loadingDetail, m_home,
                                                [self = QPointer<FriendProfilePage>(this), closesForChat] {
                                                  if (self && closesForChat) closeChatProfileSurface(self);
                                                });
  // The friend's agents come below "发送消息".
  config.sections = {actionHolder, agents};
  auto* shell = new ContactProfileShell(std::move(config), this);
  if (m_shell) {
    m_layout->replaceWidget(m_shell, shell);
    // The old shell may hold the control whose handler led here, so it is deleted from the event
    // loop and not at once.
    m_shell->deleteLater();
  } else {
    m_layout->addWidget(shell);
  }
  m_shell = shell;
}

// Loads the friend's detail at most once per page. The flag is set before the wait and never
// cleared, so a second call returns at once, even after a failed load.
QCoro::Task<void> FriendProfilePage::hydrateFriendDetail() {
  if (!m_home || m_hydrated) co_return;
  m_hydrated = true;
  m_loadingDetail = true;
  rebuild();
  const AwaitGuard guard(this);
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  const QString userId = m_contact.id;
  try {
    const Friend loaded = co_await actions->loadFriendDetail(userId);
    // The page may have been closed during the load, so this check must come before the first
    // write to a member.
    if (!guard) co_return;
    // A remark typed during the load wins: if the user entered "B" and the server answers "A", the
    // page keeps "B".
    if (!m_remarkEdited) m_remark = loaded.remark;
    m_contact = loaded;
  } catch (...) {
    // The page keeps the friend as the home knows it.
  }
  if (!guard) co_return;
  // Success and failure both arrive here, so the progress bar goes away in either case.
  m_loadingDetail = false;
  rebuild();
}

QCoro::Task<void> FriendProfilePage::openRemarkEditor() {
  if (isBusy()) co_return;
  TextInputDialogSpec spec;
  spec.key = QStringLiteral("friendRemarkDialog");
  spec.title = QStringLiteral("编辑备注");
  spec.label = QStringLiteral("备注");
  spec.hint = QStringLiteral("可为空，空时恢复昵称");
  // The editor starts from the remark itself and not from the shown name, so a friend without a
  // remark gets an empty field and not the nickname.
  spec.initialText = m_remark;
  spec.maxLength = kRemarkMaxLength;
  spec.confirmLabel = QStringLiteral("保存备注");
  const AwaitGuard guard(this);
  const std::optional<QString> result = co_await showTextInputDialog(this, spec);
  // No result means the dialog was dismissed. An empty text is a real answer and goes on to clear
  // the remark.
  if (!guard || !result) co_return;
  co_await applyEditedRemark(*result);
}

QCoro::Task<void> FriendProfilePage::applyEditedRemark(QString text) {
  m_remark = text.trimmed();
  // Set before anything waits, so that a detail load still under way does not overwrite the new
  // text.
  m_remarkEdited = true;
  rebuild();
  co_await saveRemark();
}

// Sends the page's remark to the server. The new name is already on screen by then, so this adds
// only the busy state, the result and a toast.
QCoro::Task<void> FriendProfilePage::saveRemark() {
  if (!m_home || isBusy()) co_return;
  // Done before rebuild(), which replaces the shell along with the widgets in it.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  const QString remark = m_remark.trimmed();
  m_saving = true;
  rebuild();
  const AwaitGuard guard(this);
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  const QString userId = m_contact.id;
  bool failed = false;
  try {
    const Friend saved = co_await actions->saveFriendRemark(userId, remark);
    if (!guard) co_return;
    m_contact = saved;
  } catch (...) {
    // Only noted here: the page may be gone, so its members wait for the guard check below.
    failed = true;
  }
  if (!guard) co_return;
  m_saving = false;
  // The edited flag stays set after a failure, so a late detail load keeps the text and the editor
  // opens with it again.
  if (failed) {
    // The unsaved remark stays shown as the name.
    rebuild();
    toast(QStringLiteral("保存备注失败，请稍后重试"));
    co_return;
  }
  m_remarkEdited = false;
  rebuild();
  toast(QStringLiteral("备注已保存"));
}

QCoro::Task<void> FriendProfilePage::confirmDeleteFriend() {
  if (isBusy()) co_return;
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("friendDeleteDialog");
  spec.title = QStringLiteral("删除好友？");
  // Names the friend as the friend record does, so an unsaved remark on the page is not used here.
  spec.text = QStringLiteral("删除后 ") + friendContact().displayName() + QStringLiteral(" 将从通讯录和会话列表移除。");
  spec.confirmLabel = QStringLiteral("确认删除");
  spec.tone = AppDialogActionTone::danger;
  const AwaitGuard guard(this);
  const bool confirmed = co_await showConfirmationDialog(this, spec);
  if (!guard || !confirmed) co_return;
  // The dialog leaves time for other work to start, so deleteFriend() tests the busy state again.
  co_await deleteFriend();
}

QCoro::Task<void> FriendProfilePage::deleteFriend() {
  if (!m_home || isBusy()) co_return;
  // Set before rebuild(), so the new shell comes up with the menu and the send button disabled.
  m_deleting = true;
  rebuild();
  const AwaitGuard guard(this);
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  const QString userId = m_contact.id;
  bool failed = false;
  try {
    co_await actions->deleteFriendOnServer(userId);
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  if (failed) {
    // Cleared only on failure, to let the user try again. After success the flag stays set while
    // the page closes, which keeps its controls disabled.
    m_deleting = false;
    rebuild();
    toast(QStringLiteral("删除好友失败，请稍后重试"));
    co_return;
  }
  closeRemovedContactProfile();
}

// Leaves the profile of a deleted friend: the callback, when given, takes over completely;
// otherwise the surface that shows the page is closed.
void FriendProfilePage::closeRemovedContactProfile() {
  if (m_returnToNotifications) {
    m_returnToNotifications();
    return;
  }
  closeChatProfileSurface(this);
}

void FriendProfilePage::sendMessage() {
  if (!m_home || m_deleting) return;
  const std::shared_ptr<Conversation> row =
      m_home->serverState().contactsActions().ensureFriendConversation(friendContact());
  // Without a conversation nothing happens and the profile stays open.
  if (!row) return;
  // The home and the id are copied first because closing the surface may take this page with it;
  // after that only locals are read.
  const QPointer<HomeScreenState> home = m_home;
  const QString id = row->id;
  // A pushed or floating profile makes way for the chat; the wide pane stays and the home switches tabs.
  if (!m_returnToNotifications && m_showBackButton) closeChatProfileSurface(this);
  if (home) Q_EMIT home->conversationOpenRequested(id);
}

QWidget* buildFriendProfilePage(HomeScreenState* home, const Friend& contact, bool showBackButton,
                                std::function<void()> returnToNotifications) {
  // The page is made without a parent, so the caller has to place it and own it.
  return new FriendProfilePage(home, contact, showBackButton, std::move(returnToNotifications));
}

}  // namespace tovan
