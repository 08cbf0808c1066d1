/*
 * Lets the user pick people and agents by search and then either creates a group or adds them to
 * one. The base page holds the candidates, the selected ids and the submitting state; refresh()
 * filters the candidates and switches the body between the list and a notice. The derived pages
 * place the shared widgets, add their submit button and call refresh() at the end of construction.
 * Submitting locks the page and runs a detached coroutine around the caller's callback. While it
 * runs, a pop blocker keeps the page in its navigator, until m_finishing lets the page leave.
 */
#include "features/chat/presentation/groups/group_member_picker_pages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/chat/presentation/groups/group_candidate_list.h"
#include "features/chat/presentation/groups/group_screen_painting.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// heightForWidth() and paintEvent() of the notice both build on these two values; if they drifted
// apart, the wrapped text would no longer fit the height asked for.
constexpr int kNoticePadding = 14;
constexpr int kNoticeIcon = 22;

// The rounded search field: an icon at the left and a frameless line edit.
class PickerSearchBox : public QWidget {
 public:
  PickerSearchBox(QLineEdit* edit, int radius, bool outlined, QWidget* parent)
      : QWidget(parent), m_edit(edit), m_radius(radius), m_outlined(outlined) {
    setObjectName(QStringLiteral("groupPickerSearchBox"));
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    // The left margin clears the icon that paintEvent() draws: 14 px offset, 20 px icon and 8 px
    // gap make 42.
    row->setContentsMargins(42, 0, 14, 0);
    row->addWidget(edit);
    edit->setFrame(false);
    edit->installEventFilter(this);
    restyle();
    followAppearance(this, [this] { restyle(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The outline depends on the focus of the line edit, and a focus change there does not repaint
    // this parent. The event is only watched and goes on to the edit.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const V4ThemeColors colors = V4ThemeColors::of(this);
    // The inset is half of the widest pen, 1.4 px, so the focused outline stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    painter.setBrush(m_outlined ? colors.panel : colors.alternatePanel);
    if (m_outlined && m_edit->hasFocus()) {
      painter.setPen(QPen(colors.accent, 1.4));
    } else if (m_outlined) {
      painter.setPen(QPen(colors.border, 1));
    } else {
      painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(box, m_radius, m_radius);
    paintIconGlyph(painter, QRectF(14, (height() - 20) / 2.0, 20, 20), glyphs::search(), colors.secondaryText);
  }

 private:
  void restyle() {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    m_edit->setFont(kitFont(15));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;"
                                         "selection-background-color:%2;}")
                              .arg(styleSheetColor(colors.primaryText), styleSheetColor(colors.accentSoft)));
    // The placeholder colour is not part of the style sheet above, so it is set through the
    // palette.
    setKeptPaletteColor(m_edit, QPalette::PlaceholderText, colors.tertiaryText);
    update();
  }

  QLineEdit* m_edit;
  int m_radius;
  bool m_outlined;
};

// Builds the button label with the number of selected ids, such as "创建 (3)"; zero is shown as
// well.
QString countLabel(const QString& head, qsizetype count) {
  return head + QStringLiteral(" (") + QString::number(count) + u')';
}

}  // namespace

QString GroupAddMembersFeedback::message(const AddConversationMembersResult& result) {
  // The cases run from the most specific to the fallback. Two added members and a pending owner
  // approval give the combined sentence with 2 in front, two added alone give the short one, and
  // an approval alone names no number. The last line covers a result with neither.
  if (result.allAlreadyMembers()) return QStringLiteral("所选成员已在群聊中");
  const qsizetype added = result.addedCount();
  const bool approval = result.hasOwnerApproval();
  if (added > 0 && approval) {
    return QString::number(added) + QStringLiteral("个成员已成功添加入群，成功向非公开智能体 Owner 发送入群通知");
  }
  if (added > 0) return QString::number(added) + QStringLiteral("个成员已成功添加入群");
  if (approval) return QStringLiteral("成功向非公开智能体 Owner 发送入群通知");
  return QStringLiteral("成员添加操作已完成");
}

GroupPickerNotice::GroupPickerNotice(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("groupPickerNotice"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  followAppearance(this);
}

void GroupPickerNotice::setContent(const IconGlyph& icon, bool iconInAccent, const QString& title,
                                   const QString& text) {
  m_icon = icon;
  m_iconInAccent = iconInAccent;
  m_title = title;
  m_text = text;
  // The text decides the height through word wrap, so new content needs a new layout pass as well
  // as a repaint.
  updateGeometry();
  update();
}

int GroupPickerNotice::heightForWidth(int width) const {
  // What remains for text after the padding, the icon and the 10 px gap: 320 - 28 - 22 - 10 = 260.
  // The floor of 40 keeps the wrap width positive when a layout asks for a very narrow width.
  const int textWidth = std::max(40, width - kNoticePadding * 2 - kNoticeIcon - 10);
  const QFontMetrics titleMetrics(kitFont(15, QFont::DemiBold));
  const QFontMetrics textMetrics(kitFont(13));
  const int textHeight = textMetrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_text).height();
  // The icon sets the minimum: the content is never lower than its 22 px, otherwise it is the
  // title, a 3 px gap and the wrapped text.
  return kNoticePadding * 2 + std::max(kNoticeIcon, titleMetrics.height() + 3 + textHeight);
}

QSize GroupPickerNotice::sizeHint() const { return QSize(320, heightForWidth(width() > 0 ? width() : 320)); }

void GroupPickerNotice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  group_painting::paintNoticeBox(painter, QRectF(rect()), this);
  const QRectF icon(kNoticePadding, kNoticePadding, kNoticeIcon, kNoticeIcon);
  // Only the accent variant is tinted with a theme colour; the other passes just the asset path to
  // the badge painter.
  if (m_iconInAccent) {
    paintIconGlyph(painter, icon, m_icon, colors.accent);
  } else {
    ConversationBadgeIcon::paint(painter, icon, m_icon.assetPath);
  }
  const int left = kNoticePadding + kNoticeIcon + 10;
  const int textWidth = width() - left - kNoticePadding;
  const QFont titleFont = kitFont(15, QFont::DemiBold);
  const QFontMetrics titleMetrics(titleFont);
  painter.setFont(titleFont);
  painter.setPen(colors.primaryText);
  painter.drawText(QRect(left, kNoticePadding, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_title);
  painter.setFont(kitFont(13));
  painter.setPen(colors.secondaryText);
  painter.drawText(QRect(left, kNoticePadding + titleMetrics.height() + 3, textWidth, height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}

// Builds the parts both pages share but puts only the header into the column. The derived
// constructors place the search box and the body, since their layouts differ, and call refresh()
// themselves: during this constructor a virtual call would not reach their versions of
// showEmptyState() and updateSubmitButton().
GroupMemberPickerPage::GroupMemberPickerPage(QList<GroupAddMemberCandidate> candidates, const QString& title,
                                             QWidget* parent)
    : QWidget(parent), m_candidates(std::move(candidates)) {
  setAttribute(Qt::WA_StyledBackground, false);
  m_column = new QVBoxLayout(this);
  m_headerRow = new QWidget(this);
  auto* header = new QHBoxLayout(m_headerRow);
  // Room for the back button's shadow.
  header->setContentsMargins(4, 4, 4, 8);
  header->setSpacing(4);
  m_back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true, m_headerRow);
  m_back->setObjectName(QStringLiteral("groupPickerBack"));
  m_back->setOnPressed([this] { goBack(); });
  auto* titleLabel = new QLabel(title, m_headerRow);
  titleLabel->setObjectName(QStringLiteral("groupPickerTitle"));
  header->addWidget(m_back);
  header->addWidget(titleLabel, 1);
  m_column->addWidget(m_headerRow);

  m_search = new QLineEdit(this);
  m_search->setObjectName(QStringLiteral("groupPickerSearch"));
  m_search->setPlaceholderText(QStringLiteral("搜索好友或智能体"));
  m_searchBox = new PickerSearchBox(m_search, 12, false, this);
  connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });

  m_body = new QStackedWidget(this);
  m_list = new GroupCandidateListView(m_body);
  connect(m_list, &GroupCandidateListView::toggled, this,
          [this](const QString& id, bool selected) { setCandidateSelected(id, selected); });
  auto* noticeHolder = new QWidget(m_body);
  auto* noticeColumn = new QVBoxLayout(noticeHolder);
  noticeColumn->setContentsMargins(0, 0, 0, 0);
  m_notice = new GroupPickerNotice(noticeHolder);
  noticeColumn->addWidget(m_notice);
  // The stretch takes the spare height, so the notice keeps its own height at the top of the body.
  noticeColumn->addStretch(1);
  // The order counts: refresh() shows the notice by its index, 1.
  m_body->addWidget(m_list);
  m_body->addWidget(noticeHolder);

  auto restyle = [this, titleLabel] {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    titleLabel->setFont(kitFont(18, QFont::DemiBold));
    titleLabel->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.primaryText)));
    update();
  };
  restyle();
  followAppearance(this, restyle);
}

bool GroupMemberPickerPage::showsCandidates() const { return m_body->currentWidget() == m_list; }

QAbstractButton* GroupMemberPickerPage::backButton() const { return m_back; }

// The selection is a list of ids in the order they were picked, each at most once. It does not
// depend on the search: a selected candidate that the current query hides stays selected and is
// submitted too.
void GroupMemberPickerPage::setCandidateSelected(const QString& id, bool selected) {
  if (m_submitting) return;
  if (selected && !m_selected.contains(id)) m_selected.append(id);
  if (!selected) m_selected.removeAll(id);
  m_list->candidateModel()->setSelectedIds(m_selected);
  updateSubmitButton();
}

void GroupMemberPickerPage::goBack() {
  // The back button and Escape both come through here, so neither can leave the page while a
  // submission runs.
  if (m_submitting) return;
  close();
}

// Locks or unlocks everything that could change or abandon a running submission. The search field
// stays usable, because filtering does not touch the selected ids.
void GroupMemberPickerPage::setSubmitting(bool submitting) {
  m_submitting = submitting;
  m_back->setEnabled(!submitting);
  m_list->setInteractive(!submitting);
  updateSubmitButton();
}

void GroupMemberPickerPage::refresh() {
  // The query is trimmed and put in lower case once, before the loop, so " Ana " searches for
  // "ana".
  const QString query = m_search->text().trimmed().toLower();
  QList<GroupAddMemberCandidate> matching;
  for (const GroupAddMemberCandidate& candidate : std::as_const(m_candidates)) {
    if (candidate.matches(query)) matching.append(candidate);
  }
  m_list->candidateModel()->setCandidates(matching);
  // The model knows only the filtered rows, so the selection is handed over from the page's own
  // list each time.
  m_list->candidateModel()->setSelectedIds(m_selected);
  if (matching.isEmpty()) {
    // The flag separates a page without candidates from a search without hits, which can call for
    // different texts.
    showEmptyState(m_candidates.isEmpty());
    m_body->setCurrentIndex(1);
  } else {
    m_body->setCurrentWidget(m_list);
  }
  updateSubmitButton();
}

void GroupMemberPickerPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_focusSearchOnShow) {
    // Cleared before use, so only the first show moves the focus; a page that is shown again
    // leaves it where it was.
    m_focusSearchOnShow = false;
    m_search->setFocus(Qt::OtherFocusReason);
  }
  if (Navigator* navigator = nearestNavigator(this)) {
    // The navigator is looked up on show because a page created without a parent has no place in
    // one before that. The blocker holds the page while a submission runs, and m_finishing exempts
    // the page's own closing pop, at which m_submitting is still set. The QPointer covers a
    // blocker that is asked after the page is gone.
    navigator->setPopBlocker(this, [page = QPointer<GroupMemberPickerPage>(this)] {
      return page && page->m_submitting && !page->m_finishing;
    });
  }
}

void GroupMemberPickerPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void GroupMemberPickerPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    goBack();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- CreateGroupPage ----

CreateGroupPage::CreateGroupPage(QList<GroupAddMemberCandidate> candidates, CreateCallback onCreate,
                                 std::function<void()> onDone, QWidget* parent)
    : GroupMemberPickerPage(std::move(candidates), QStringLiteral("创建群聊"), parent),
      m_onCreate(std::move(onCreate)),
      m_onDone(std::move(onDone)) {
  setObjectName(QStringLiteral("createGroupPage"));
  m_column->setContentsMargins(10, 10, 18, 24);
  m_column->setSpacing(0);
  m_submit = new QPushButton(m_headerRow);
  m_submit->setObjectName(QStringLiteral("createGroupSubmit"));
  m_submit->setFlat(true);
  m_submit->setCursor(Qt::PointingHandCursor);
  // The cast holds because the base constructor gave m_headerRow a QHBoxLayout; another layout
  // type there would break it.
  static_cast<QHBoxLayout*>(m_headerRow->layout())->addWidget(m_submit);
  connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
  m_column->addSpacing(18);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(8, 0, 0, 0);
  searchRow->addWidget(m_searchBox);
  m_column->addLayout(searchRow);
  m_column->addSpacing(18);
  // The body lines up with the search field.
  auto* bodyRow = new QHBoxLayout;
  bodyRow->setContentsMargins(8, 0, 0, 0);
  bodyRow->addWidget(m_body);
  m_column->addLayout(bodyRow, 1);
  // The button's colours are written into its style sheet as fixed values, so a theme change has
  // to build the sheet again.
  followAppearance(this, [this] { updateSubmitButton(); });
  // Comes after the button and the body are in place, since it fills the list, picks the visible
  // body page and sets the first button label.
  refresh();
  m_focusSearchOnShow = true;
}

CreateGroupPage* CreateGroupPage::forContacts(const GroupContactLists& contacts, CreateCallback onCreate,
                                              std::function<void()> onDone) {
  // The page is created without a parent, so the caller has to give it a place or an owner.
  return new CreateGroupPage(createGroupCandidates(contacts), std::move(onCreate), std::move(onDone));
}

void CreateGroupPage::close() {
  // With onDone the caller decides how the page goes away, and the navigator is not touched.
  // Cancelling and finishing both end here, so onDone by itself does not tell that a group was
  // created.
  if (m_onDone) {
    m_onDone();
    return;
  }
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

void CreateGroupPage::updateSubmitButton() {
  if (!m_submit) return;
  m_submit->setText(m_submitting ? QStringLiteral("创建中...") : countLabel(QStringLiteral("创建"), m_selected.size()));
  // One selected id is enough to create a group.
  const bool enabled = !m_selected.isEmpty() && !m_submitting;
  m_submit->setEnabled(enabled);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_submit->setFont(kitFont(15, QFont::DemiBold));
  m_submit->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:8px 10px;}")
                              .arg(styleSheetColor(enabled ? colors.accent : colors.tertiaryText)));
}

void CreateGroupPage::showEmptyState(bool noCandidates) {
  if (noCandidates) {
    m_notice->setContent(IconGlyph{avatar_assets::kGroupBadge}, false, QStringLiteral("成员不足"),
                         QStringLiteral("至少需要选择 1 位好友或智能体才能创建群聊。"));
  } else {
    m_notice->setContent(glyphs::search(), true, QStringLiteral("没有找到成员"), QStringLiteral("换个关键词再试试。"));
  }
}

void CreateGroupPage::submit() {
  if (m_submitting || m_selected.isEmpty()) return;
  // Set before the coroutine starts, so a second click meets the check above and cannot create
  // another group.
  setSubmitting(true);
  runDetached(runCreate(m_selected), QStringLiteral("create group"));
}

// The ids are taken by value, so the coroutine keeps its own copy across the await even if the
// page is destroyed meanwhile.
QCoro::Task<void> CreateGroupPage::runCreate(QStringList ids) {
  AwaitGuard guard(this);
  if (m_onCreate) {
    try {
      co_await m_onCreate(ids);
    } catch (...) {
      // onCreate reports its own failures; the page finishes either way.
    }
  }
  // The page may have been destroyed during the await. From here on members are reached only
  // through the guard, after this check.
  if (!guard) co_return;
  // Submitting stays set: the page is finished whatever the outcome.
  guard->m_finishing = true;
  // m_finishing must be set by now: with m_submitting still set, the pop blocker would otherwise
  // hold back the pop that close() can make.
  guard->close();
}

// ---- GroupAddMembersPage ----

GroupAddMembersPage::GroupAddMembersPage(QList<GroupAddMemberCandidate> candidates, SubmitCallback onSubmit,
                                         QWidget* parent)
    : GroupMemberPickerPage(std::move(candidates), QStringLiteral("添加群成员"), parent),
      m_onSubmit(std::move(onSubmit)) {
  setObjectName(QStringLiteral("groupAddMembersPage"));
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
  m_headerRow->setContentsMargins(10, 10, 18, 6);
  // The outlined field of this page replaces the base's box; the line edit moves over.
  m_search->setParent(this);
  // The line edit was moved to the page first; as a child of the old box it would be deleted with
  // it, and m_search would dangle.
  delete m_searchBox;
  m_searchBox = new PickerSearchBox(m_search, 12, true, this);
  auto* content = new QVBoxLayout;
  content->setContentsMargins(18, 12, 18, 24);
  content->setSpacing(0);
  content->addWidget(m_searchBox);
  content->addSpacing(14);
  content->addWidget(m_body, 1);
  content->addSpacing(12);
  m_submit = new QPushButton(this);
  m_submit->setObjectName(QStringLiteral("groupAddMembersSubmit"));
  m_submit->setCursor(Qt::PointingHandCursor);
  m_submit->setMinimumHeight(46);
  connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
  content->addWidget(m_submit);
  m_column->addLayout(content, 1);
  followAppearance(this, [this] { updateSubmitButton(); });
  // Like the create page, this one refreshes last, when the new search box, the body and the
  // button all exist.
  refresh();
}

void GroupAddMembersPage::close() {
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

void GroupAddMembersPage::updateSubmitButton() {
  if (!m_submit) return;
  m_submit->setText(m_submitting ? QStringLiteral("添加中...")
                                 : countLabel(QStringLiteral("添加成员"), m_selected.size()));
  // Enabled and disabled differ in the fill as well as the text, so both colours hang on this one
  // flag and have to be set together.
  const bool enabled = !m_selected.isEmpty() && !m_submitting;
  m_submit->setEnabled(enabled);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QColor accent = colors.accent;
  m_submit->setFont(kitFont(15, QFont::DemiBold));
  m_submit->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:12px;}")
                              .arg(styleSheetColor(enabled ? colors.onAccent : colors.tertiaryText),
                                   styleSheetColor(enabled ? accent : colors.alternatePanel)));
}

// The flag is ignored because the one text covers both cases: it suggests another keyword and also
// adding friends or agents.
void GroupAddMembersPage::showEmptyState(bool) {
  m_notice->setContent(glyphs::person(), true, QStringLiteral("暂无可添加成员"),
                       QStringLiteral("换个关键词，或先去通讯录添加好友、接入智能体。"));
}

void GroupAddMembersPage::submit() {
  if (m_submitting || m_selected.isEmpty()) return;
  setSubmitting(true);
  // The coroutine gets a copy of the selection; the page keeps its own, which a failed attempt
  // leaves in place for the next try.
  runDetached(runSubmit(m_selected), QStringLiteral("add group members"));
}

// Unlike group creation, a failure keeps the page open. The callback returning no value, an
// exception and a missing callback all leave the result empty.
QCoro::Task<void> GroupAddMembersPage::runSubmit(QStringList ids) {
  AwaitGuard guard(this);
  std::optional<QString> result;
  if (m_onSubmit) {
    try {
      result = co_await m_onSubmit(ids);
    } catch (...) {
      result.reset();
    }
  }
  if (!guard) co_return;
  // Only a missing value counts as failure; an empty string is still a success. Unlocking restores
  // the back button, the list and the submit button, with the selection unchanged.
  if (!result) {
    guard->setSubmitting(false);
    co_return;
  }
  const QString text = *result;
  // Submitting is not reset on success, so the pop below gets past the blocker only because of
  // this flag.
  guard->m_finishing = true;
  // The signal goes out before the pop, and the same text also travels as the result of the pop,
  // so a listener and whoever awaits the page both receive it.
  Q_EMIT guard->finished(text);
  if (Navigator* navigator = nearestNavigator(guard.get())) navigator->pop(QVariant(text));
}

}  // namespace tovan
