/*
 * Shows a group's name, members and disband row, and runs the owner's changes behind confirmation
 * dialogs. The view model holds the summary: its changed signal leads to rebuild, which copies the
 * state into the widgets, while restyle handles only colours and fonts. Each change takes the same
 * path: a dialog, then a detached coroutine that awaits the view model, publishes the summary to
 * the host and shows a toast. The page can be destroyed while a dialog is open or a request is
 * running, so callbacks hold a QPointer and coroutines test an AwaitGuard before they touch it
 * again.
 */
#include "features/chat/presentation/groups/group_profile_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/theme/appearance.h"
#include "core/theme/fixed_colors.h"
#include "features/chat/presentation/groups/group_confirm_dialog.h"
#include "features/chat/presentation/groups/group_member_grid.h"
#include "features/chat/presentation/groups/group_profile_view_model.h"
#include "features/chat/presentation/groups/group_screen_painting.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The owner's "解散群聊" row: delete icon and text in the danger red, a chevron at the end, on a flat card.
class GroupProfileActionTile : public QWidget {
 public:
  GroupProfileActionTile(std::function<void()> onTap, QWidget* parent) : QWidget(parent), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("groupProfileDisband"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(52);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("解散群聊"));
    followAppearance(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.panel);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // The light theme keeps the group screens' own red; the dark one its danger role.
    const QColor red =
        Appearance::instance().theme().isDark() ? colors.danger : QColor::fromRgba(fixed_colors::kGroupDanger);
    // Centred vertically: in the fixed height of 52 the 22 pixel icon starts at (52 - 22) / 2 =
    // 15.
    paintIconGlyph(painter, QRectF(16, (height() - 22) / 2.0, 22, 22), glyphs::deleteOutline(), red);
    painter.setFont(kitFont(15, QFont::Medium));
    painter.setPen(red);
    // The text starts 12 pixels after the icon (16 + 22 + 12 = 50) and stops 6 before the chevron.
    // At a width of 360 it spans 50 to 320, and the chevron 326 to 344, which leaves the same 16
    // pixel margin as on the left.
    painter.drawText(QRect(50, 0, width() - 90, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("解散群聊"));
    group_painting::paintLineIcon(painter, QRectF(width() - 34, (height() - 18) / 2.0, 18, 18),
                                  group_painting::LineIcon::chevronRight, colors.tertiaryText, 1.8);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the rect test lets the user cancel by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_onTap) {
      m_onTap();
      return;
    }
    // Other keys go to the base class, which ignores them so that they can reach the parent
    // widgets.
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> m_onTap;
};

}  // namespace

GroupProfilePage::GroupProfilePage(GroupProfileViewModel* viewModel, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("groupProfilePage"));
  // Must be set before the field is filled and before the first rebuild, since both use it as the
  // name that stands.
  m_lastSavedTitle = viewModel->summary().title();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new V4Header(QStringLiteral("群聊资料"), this);
  header->setLevel(V4HeaderLevel::page);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("groupProfileBack"));
  back->setOnPressed([this] { close(); });
  header->setLeading(back);
  m_header = header;
  column->addWidget(header);

  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("groupProfileContent"));
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(16, 12, 16, 28);
  body->setSpacing(0);

  m_banner = new QWidget(content);
  m_banner->setObjectName(QStringLiteral("groupProfileDisbandedBanner"));
  m_banner->setAttribute(Qt::WA_StyledBackground, true);
  auto* bannerRow = new QHBoxLayout(m_banner);
  bannerRow->setContentsMargins(12, 12, 12, 12);
  m_bannerText = new QLabel(QStringLiteral("群聊已解散"), m_banner);
  bannerRow->addWidget(m_bannerText);
  body->addWidget(m_banner);
  body->addSpacing(12);

  m_nameLabel = new QLabel(QStringLiteral("群名称"), content);
  body->addWidget(m_nameLabel);
  body->addSpacing(6);
  m_name = new QLineEdit(content);
  m_name->setObjectName(QStringLiteral("groupProfileName"));
  m_name->setMinimumHeight(44);
  m_name->setText(m_lastSavedTitle);
  m_name->installEventFilter(this);
  // Enter only gives up the focus. The FocusOut event then starts the save question, so Enter and
  // a click elsewhere share one path and the question is asked once.
  connect(m_name, &QLineEdit::returnPressed, this, [this] { m_name->clearFocus(); });
  body->addWidget(m_name);
  body->addSpacing(16);

  m_memberCount = new QLabel(content);
  m_memberCount->setObjectName(QStringLiteral("groupProfileMemberCount"));
  body->addWidget(m_memberCount);
  body->addSpacing(10);
  m_grid = new GroupMemberGrid(content);
  // The handler is looked up at each tap, so one set later through setAddMembersHandler takes
  // effect without touching the grid.
  m_grid->onAddMembers = [this] {
    if (m_inputs.onAddMembers) m_inputs.onAddMembers();
  };
  m_grid->onMemberOperation = [this](const GroupMemberOperation& operation) { confirmMemberOperation(operation); };
  m_grid->onMemberTap = [this](const ChatConversationMember& member) {
    if (m_inputs.onMemberTap) m_inputs.onMemberTap(member);
  };
  body->addWidget(m_grid);
  body->addSpacing(18);
  m_disband = new GroupProfileActionTile([this] { confirmDisband(); }, content);
  body->addWidget(m_disband);
  body->addSpacing(10);
  body->addStretch(1);
  m_scroll->setWidget(content);
  column->addWidget(m_scroll, 1);

  // Connected before the opening refresh starts, so the summary it loads reaches the widgets
  // through rebuild.
  connect(viewModel, &GroupProfileViewModel::changed, this, [this] { rebuild(); });
  restyle();
  followAppearance(this, [this] { restyle(); });
  rebuild();
  // Started last because a refresh can lead to rebuild, which needs the widgets created above.
  runDetached(openingRefresh(), QStringLiteral("group profile refresh"));
}

GroupProfilePage::~GroupProfilePage() {
  // From here on rebuild and nameEditingFinished return early, so a late signal or focus change
  // does no work on a page being torn down.
  m_closed = true;
  // The view model may be a child of the page and outlive its views during destruction.
  if (m_viewModel) disconnect(m_viewModel, nullptr, this, nullptr);
}

bool GroupProfilePage::isShownPage() const { return !m_closed; }

void GroupProfilePage::toast(const QString& text) { AppToast::showWithContext(this, text); }

void GroupProfilePage::publishSummary() {
  if (m_viewModel && m_inputs.onSummaryChanged) m_inputs.onSummaryChanged(m_viewModel->summary());
}

void GroupProfilePage::close() {
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

// A failed refresh is silent: the page goes on showing the summary it was opened with, and the
// host is told nothing. On success the view model has already emitted changed, so the widgets are
// up to date before the host hears of it. The summary is also published when the refresh found
// nothing new.
QCoro::Task<void> GroupProfilePage::openingRefresh() {
  AwaitGuard guard(this);
  try {
    co_await m_viewModel->refresh();
  } catch (...) {
    co_return;
  }
  if (!guard) co_return;
  guard->publishSummary();
}

void GroupProfilePage::rebuild() {
  if (!m_viewModel || m_closed) return;
  const DmConversationSummary& summary = m_viewModel->summary();
  // A title that changed elsewhere reaches the field only while the user has not edited it.
  if (summary.title() != m_lastSavedTitle && m_name->text() == m_lastSavedTitle) {
    // Field and saved title move together. With "A" saved, "A" in the field and "B" in the
    // summary, both become "B"; with "Ax" typed, neither moves and the user's text is kept.
    m_name->setText(summary.title());
    m_name->setCursorPosition(static_cast<int>(m_name->text().size()));
    m_lastSavedTitle = summary.title();
  }
  const bool disbanded = m_viewModel->isDisbanded();
  const bool canEdit = m_viewModel->canEditGroup();
  m_banner->setVisible(disbanded);
  m_name->setReadOnly(!canEdit);
  // A read-only name leaves the Tab order but still takes focus on a click, so its text can be
  // selected.
  m_name->setFocusPolicy(canEdit ? Qt::StrongFocus : Qt::ClickFocus);
  const QList<ChatConversationMember> members = m_viewModel->members();
  m_memberCount->setText(QStringLiteral("成员 ") + QString::number(members.size()));
  GroupMemberGrid::Inputs grid;
  grid.members = members;
  grid.currentUserId = m_inputs.currentUserId;
  // Managing needs the owner of a live group, while adding members below only needs the group not
  // to be disbanded, so the two flags differ for an ordinary member.
  grid.canManage = canEdit;
  if (m_inputs.ownAgentIds) grid.ownAgentIds = m_inputs.ownAgentIds();
  if (m_inputs.agentAvatarUrlsById) grid.agentAvatarUrlsById = m_inputs.agentAvatarUrlsById();
  grid.canAddMembers = !disbanded;
  grid.disbanded = disbanded;
  m_grid->setInputs(std::move(grid));
  // Goes away for the owner too once the group is disbanded, because canEditGroup is then false.
  m_disband->setVisible(canEdit);
}

void GroupProfilePage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const AppTheme& theme = Appearance::instance().theme();
  m_scroll->setStyleSheet(
      QStringLiteral("QScrollArea{background:transparent;border:none;}"
                     "#groupProfileContent{background:transparent;}"));
  m_scroll->viewport()->setAutoFillBackground(false);
  const QColor bannerFill = theme.isDark() ? withOpacity(theme.colors.errorContainer, 0.42)
                                           : QColor::fromRgba(fixed_colors::kGroupDisbandedLightFill);
  const QColor bannerText =
      theme.isDark() ? theme.colors.onErrorContainer : QColor::fromRgba(fixed_colors::kGroupDisbandedLightText);
  m_banner->setStyleSheet(QStringLiteral("#groupProfileDisbandedBanner{background:%1;border-radius:8px;}")
                              .arg(styleSheetColor(bannerFill)));
  m_bannerText->setFont(kitFont(14, QFont::Medium));
  m_bannerText->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(bannerText)));
  m_nameLabel->setFont(kitFont(13));
  m_nameLabel->setStyleSheet(
      QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.secondaryText)));
  m_name->setFont(kitFont(15));
  m_name->setStyleSheet(QStringLiteral("QLineEdit{background:%1;border:1px solid %2;border-radius:10px;padding:0 12px;"
                                       "color:%3;}QLineEdit:focus{border:1.4px solid %4;}")
                            .arg(styleSheetColor(colors.panel), styleSheetColor(colors.border),
                                 styleSheetColor(colors.primaryText), styleSheetColor(colors.accent)));
  m_memberCount->setFont(kitFont(15, QFont::DemiBold));
  m_memberCount->setStyleSheet(
      QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.primaryText)));
  // The page background is painted in paintEvent and not by a style sheet, so a theme change needs
  // an explicit repaint.
  update();
}

void GroupProfilePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void GroupProfilePage::mousePressEvent(QMouseEvent* event) {
  // A tap outside the name field ends its editing.
  if (m_name->hasFocus()) m_name->clearFocus();
  QWidget::mousePressEvent(event);
}

bool GroupProfilePage::eventFilter(QObject* watched, QEvent* event) {
  // The filter only observes: the base call returns false, so the line edit still handles its own
  // FocusOut.
  if (watched == m_name && event->type() == QEvent::FocusOut) nameEditingFinished();
  return QWidget::eventFilter(watched, event);
}

// Asks whether to save an edited name. It returns without asking while a question is open, while a
// save is running, or when the viewer may not edit. The comparison uses the trimmed text, so "
// Team " with "Team" saved counts as unchanged, and an empty name is not offered for saving.
void GroupProfilePage::nameEditingFinished() {
  if (m_nameDialogOpen || m_saving || !isShownPage() || !m_viewModel || !m_viewModel->canEditGroup()) return;
  const QString title = m_name->text().trimmed();
  if (title.isEmpty() || title == m_lastSavedTitle) return;
  // Set before the dialog is shown, because a dialog that takes the focus can cause another
  // FocusOut, which would otherwise ask a second time.
  m_nameDialogOpen = true;
  QPointer<GroupProfilePage> page(this);
  m_dialog = GroupConfirmDialog::show(
      this, QStringLiteral("名称已修改"), QStringLiteral("是否保存新的群名称？"), QStringLiteral("取消"),
      QStringLiteral("保存"), AppDialogActionTone::primary,
      [page, title](bool save) {
        if (!page) return;
        // Reset for both answers, so that a later edit can ask again.
        page->m_nameDialogOpen = false;
        if (save) {
          runDetached(page->saveName(title), QStringLiteral("group rename"));
        } else {
          page->m_name->setText(page->m_lastSavedTitle);
          page->m_name->setCursorPosition(static_cast<int>(page->m_name->text().size()));
        }
      },
      QStringLiteral("groupNameConfirmDialog"));
  // Without a dialog no answer will come to reset the flag, and the name could not be saved any
  // more.
  if (!m_dialog) m_nameDialogOpen = false;
}

// Sends the confirmed name. renameGroup answers in three ways: an exception when the request
// failed, false when nothing was sent, and true when it went through. The title is taken by value,
// so the coroutine keeps its own copy while it is suspended.
QCoro::Task<void> GroupProfilePage::saveName(QString title) {
  if (m_saving || !m_viewModel) co_return;
  // While this is set, a focus loss opens no new question and a second save returns at once.
  m_saving = true;
  AwaitGuard guard(this);
  bool failed = false;
  bool saved = false;
  try {
    saved = co_await m_viewModel->renameGroup(title);
  } catch (...) {
    failed = true;
  }
  if (!guard) co_return;
  // Reset before the outcomes part, so a failed save can be tried again.
  guard->m_saving = false;
  if (failed || !saved) {
    // A failure keeps the typed name for another try; when nothing was sent (no store, or the group can no longer
    // be edited) the field shows the name that stands.
    if (!failed) {
      guard->m_name->setText(guard->m_lastSavedTitle);
      guard->m_name->setCursorPosition(static_cast<int>(guard->m_name->text().size()));
    }
    guard->toast(QStringLiteral("群名保存失败，请稍后重试"));
    co_return;
  }
  guard->publishSummary();
  // Must come before clearFocus: the focus loss runs nameEditingFinished, which stays quiet only
  // when the field matches the saved title. With the old title still stored it would ask to save
  // the same name again.
  if (guard->m_viewModel) guard->m_lastSavedTitle = guard->m_viewModel->summary().title();
  guard->m_name->clearFocus();
  guard->toast(QStringLiteral("群名已保存为「") + title + QStringLiteral("」"));
}

// The answer comes after this call may have returned, so the callback holds its own copy of the
// operation and a QPointer to the page. Declining changes nothing.
void GroupProfilePage::confirmMemberOperation(const GroupMemberOperation& operation) {
  QPointer<GroupProfilePage> page(this);
  m_dialog = GroupConfirmDialog::show(
      this, operation.title, operation.prompt, QStringLiteral("取消"), operation.actionLabel,
      AppDialogActionTone::danger,
      [page, operation](bool confirmed) {
        if (page && confirmed) runDetached(page->runMemberOperation(operation), QStringLiteral("group member"));
      },
      QStringLiteral("groupMemberOperationDialog"));
}

// The operation is taken by value because the dialog callback that passed it may be gone before
// the request ends.
QCoro::Task<void> GroupProfilePage::runMemberOperation(GroupMemberOperation operation) {
  if (!m_viewModel) co_return;
  AwaitGuard guard(this);
  bool done = false;
  try {
    // An exception here means that the removal request itself failed. A std::exception from the
    // reload that follows it is handled in the view model, so a completed removal does not show
    // the failure text.
    done = co_await m_viewModel->removeMember(operation.targetMemberId);
  } catch (...) {
    if (guard) guard->toast(operation.failureToast);
    co_return;
  }
  if (!guard) co_return;
  // Published even when nothing was done, so the host gets the summary the view model now holds.
  guard->publishSummary();
  // Nothing was done (the group was disbanded meanwhile): no success text.
  if (done) guard->toast(operation.successToast);
}

void GroupProfilePage::confirmDisband() {
  QPointer<GroupProfilePage> page(this);
  m_dialog = DisbandGroupConfirmDialog::show(this, [page](bool confirmed) {
    if (page && confirmed) runDetached(page->runDisband(), QStringLiteral("group disband"));
  });
}

// Follows the same steps as runMemberOperation. By the time disbandGroup returns, its changed
// signal has run rebuild, so a summary marked as disbanded already shows the banner and hides the
// disband row.
QCoro::Task<void> GroupProfilePage::runDisband() {
  if (!m_viewModel) co_return;
  AwaitGuard guard(this);
  bool done = false;
  try {
    done = co_await m_viewModel->disbandGroup();
  } catch (...) {
    if (guard) guard->toast(QStringLiteral("解散群聊失败，请稍后重试"));
    co_return;
  }
  if (!guard) co_return;
  guard->publishSummary();
  // False means that no request was sent, for instance because the group was already disbanded, so
  // no success is announced.
  if (done) guard->toast(QStringLiteral("群聊已解散"));
}

}  // namespace tovan
