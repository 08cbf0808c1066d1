/*
 * Shows the search page for an agent's relationships and draws its result rows. Text from the
 * search box goes to the view model, whose changed signal makes the page throw away its body and
 * build it again from the current state: spinner, error, blank, no match or list. Scrolling near
 * the end of the list, or clicking its error row, asks the view model for more, and a tap on a row
 * passes that relationship to the history callback. The page keeps no results of its own beyond
 * the copies held by the rows.
 */
#include "features/agents/presentation/relationships/agent_relationship_search_page.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/async/detached.h"
#include "features/agents/presentation/relationships/agent_connection_management_tile.h"
#include "features/agents/presentation/relationships/agent_relationship_notices.h"
#include "features/agents/presentation/relationships/agent_relationship_search_view_model.h"
#include "shared/widgets/app_status_message.h"
#include "shared/widgets/conversation_badge_icon.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_search_box.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const QString kSearchDefaultAvatar = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");
const QString kSearchPageGroupBadge = QStringLiteral("assets/images/conversation_badges/group_badge.svg");

}  // namespace

// Child widgets make up only the avatar area; the name, subtitle and chevron are painted by
// paintEvent. The relationship is fixed at construction, so changed data needs a new tile.
AgentRelationshipSearchResultTile::AgentRelationshipSearchResultTile(AgentRelationship relationship,
                                                                     std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_relationship(std::move(relationship)), m_onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("agentRelationshipSearchResult-") + m_relationship.relationshipId);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(72);
  auto* avatarBox = new QWidget(this);
  // Lets clicks on the avatar and its badge fall through to the tile, so the whole row reacts to a
  // tap.
  avatarBox->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centred in the 72 high row: 11 + 50 + 11. The box is 8 wider and 6 higher than the 44 pixel
  // avatar, which lets the status badge stick out at the lower right.
  avatarBox->setGeometry(16, 11, 52, 50);
  const QString url = m_relationship.avatarUrl.trimmed();
  // A group without a picture, or with a blank address, gets a bordered box with the group badge
  // instead of an avatar.
  if (m_relationship.isGroup() && url.isEmpty()) {
    auto* box = new QWidget(avatarBox);
    box->setObjectName(QStringLiteral("agentRelationshipSearchGroupBox"));
    box->setGeometry(0, 0, 44, 44);
    auto restyle = [box] {
      const V4ThemeColors colors = V4ThemeColors::of(box);
      // The selector names this one box, so the background and border do not spread to the badge
      // inside it.
      box->setStyleSheet(QStringLiteral("#agentRelationshipSearchGroupBox { background:%1; border:1px solid %2;"
                                        " border-radius:8px; }")
                             .arg(styleSheetColor(colors.alternatePanel), styleSheetColor(colors.hairline)));
    };
    restyle();
    followAppearance(box, restyle);
    auto* badge = new ConversationBadgeIcon(kSearchPageGroupBadge, 22, box);
    // Centres the 22 pixel badge in the 44 pixel box: (44 - 22) / 2 = 11.
    badge->setGeometry(11, 11, 22, 22);
  } else if (m_relationship.isGroup()) {
    auto* avatar = new NorviAvatar(4, 44, url, std::nullopt, NorviAvatarShape::rounded, avatarBox);
    avatar->setGeometry(0, 0, 44, 44);
  } else {
    auto* avatar =
        new NorviAvatar(0, 44, m_relationship.avatarUrl, kSearchDefaultAvatar, NorviAvatarShape::rounded, avatarBox);
    avatar->setGeometry(0, 0, 44, 44);
  }
  if (!m_relationship.isActive()) {
    auto* badge = new AgentRelationshipStatusBadge(false, avatarBox);
    const QSize size = badge->sizeHint();
    // Aligns the badge with the bottom right corner of the 52 × 50 box. A 30 × 16 badge, for
    // example, lands at (22, 34) and overlaps the avatar.
    badge->setGeometry(52 - size.width(), 50 - size.height(), size.width(), size.height());
  }
  followAppearance(this);
}

// The order of the checks sets the priority: an inactive relationship shows its invalid label
// whether it is a friend or a group. For an active friend the account is trimmed first, so " a01 "
// gives "帐号：a01 · 好友会话", while a missing or blank account leaves just "好友会话".
QString AgentRelationshipSearchResultTile::subtitle(const AgentRelationship& relationship) {
  if (!relationship.isActive()) return relationship.invalidLabel();
  if (relationship.isGroup()) return QStringLiteral("群聊会话");
  const QString account = relationship.account.value_or(QString()).trimmed();
  if (!account.isEmpty()) return QStringLiteral("帐号：") + account + QStringLiteral(" · 好友会话");
  return QStringLiteral("好友会话");
}

void AgentRelationshipSearchResultTile::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Text starts after the margin, the avatar box and a gap, at 82. It ends before the chevron, its
  // margin and a gap of 8, so a 320 wide row has 278 - 82 = 196 pixels for text.
  const int left = 16 + 52 + 14;
  const int right = width() - 16 - 18 - 8;
  const QFont nameFont = kitFont(16, QFont::Medium);
  const QFont subFont = kitFont(13);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics subMetrics(subFont);
  // Centres both lines as one block with 4 pixels between them. With line heights of 22 and 18 the
  // block starts at (72 - 22 - 4 - 18) / 2 = 14.
  const int top = (height() - nameMetrics.height() - 4 - subMetrics.height()) / 2;
  painter.setFont(nameFont);
  painter.setPen(colors.primaryText);
  painter.drawText(QRect(left, top, right - left, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(m_relationship.name, Qt::ElideRight, right - left));
  painter.setFont(subFont);
  painter.setPen(colors.secondaryText);
  painter.drawText(QRect(left, top + nameMetrics.height() + 4, right - left, subMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   subMetrics.elidedText(subtitle(m_relationship), Qt::ElideRight, right - left));
  paintIconGlyph(painter, QRectF(width() - 16 - 18, (height() - 18) / 2.0, 18, 18), glyphs::chevronRight(),
                 colors.tertiaryText);
}

void AgentRelationshipSearchResultTile::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget where the press began, even if the cursor has left it. The
  // rectangle check thus lets the user cancel a tap by dragging off the row.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
}

// Builds the fixed frame once: header, search box and an empty body that takes the remaining
// height. Only the body is replaced later, so the search box keeps its text and focus while
// results change.
AgentRelationshipSearchPage::AgentRelationshipSearchPage(AgentRelationshipSearchViewModel* viewModel,
                                                         std::function<void(AgentRelationship)> onOpenHistory,
                                                         QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_onOpenHistory(std::move(onOpenHistory)) {
  setObjectName(QStringLiteral("agentRelationshipSearchPage"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new V4Header(QStringLiteral("关系搜索"), content);
  header->setLevel(V4HeaderLevel::page);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
  back->setObjectName(QStringLiteral("agentRelationshipSearchBack"));
  back->setOnPressed([this] {
    // Pops only while this page is the current one, so a click that arrives when another page is
    // on top does not close that page.
    if (Navigator* navigator = nearestNavigator(this); navigator && navigator->currentPage() == this) navigator->pop();
  });
  header->setLeading(back);
  column->addWidget(header);
  auto* searchRow = new QWidget(content);
  auto* searchLayout = new QVBoxLayout(searchRow);
  searchLayout->setContentsMargins(24, 4, 24, 12);
  m_search = new V4SearchBox(QStringLiteral("搜索好友名字、帐号或群聊名称"), searchRow);
  m_search->setObjectName(QStringLiteral("agentRelationshipSearchField"));
  // Every edit is passed on at once; waiting for a pause in typing is the view model's task.
  m_search->setOnChanged([this](const QString& text) {
    if (m_viewModel) m_viewModel->search(text);
  });
  searchLayout->addWidget(m_search);
  column->addWidget(searchRow);
  m_body = new QWidget(content);
  m_bodyLayout = new QVBoxLayout(m_body);
  m_bodyLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_body, 1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new V4PageBackground(content, this));
  connect(m_viewModel, &AgentRelationshipSearchViewModel::changed, this, [this] { rebuild(); });
  // Shows the state the view model already has, since changed only reports later updates.
  rebuild();
}

// Takes the distance in pixels left below the visible part of the list. With a limit of 120, a bar
// at 800 of 900 leaves 100 and loads more, while one at 780 leaves exactly 120 and does not.
// Repeated calls during a scroll are harmless, because loadMore skips a type that is already
// loading.
void AgentRelationshipSearchPage::handleScroll(double extentAfter) {
  if (!m_viewModel) return;
  if (extentAfter < kLoadMoreExtent && m_viewModel->state().hasMore) {
    runDetached(m_viewModel->loadMore(), QStringLiteral("relationship search more"));
  }
}

// Replaces the whole body with the view for the current state. The branches go from loading to
// error to empty query to no results, and each returns early, so the code after them can rely on
// having rows to show.
void AgentRelationshipSearchPage::rebuild() {
  if (!m_viewModel) return;
  // Must be read before the old list is taken down; it is 0 when the previous view had no list.
  const int keptOffset = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
  while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
    // Deletion is deferred because a rebuild can start inside a signal of one of these widgets. A
    // click on retry, for instance, publishes a loading state before the click handler returns.
    // Deleting the layout item alone would leave the widget alive.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  // The old list is about to be deleted. Clearing the pointer keeps list() and the next rebuild
  // from using it when a branch below creates no new list.
  m_scroll = nullptr;
  const AgentRelationshipSearchState& state = m_viewModel->state();
  const V4ThemeColors colors = V4ThemeColors::of(this);
  if (state.isLoading) {
    m_bodyLayout->addWidget(new AgentRelationshipSpinner(28, 96, m_body), 1);
    return;
  }
  // Set only when there are no rows at all; a failure beside existing rows appears as a row at the
  // end of the list. The presence of the message selects this view, and the wording shown is the
  // text given below.
  if (state.errorMessage) {
    auto* error = new QWidget(m_body);
    error->setObjectName(QStringLiteral("agentRelationshipSearchError"));
    auto* column = new QVBoxLayout(error);
    column->setContentsMargins(24, 0, 24, 24);
    column->addStretch(1);
    column->addWidget(new AppStatusMessage(glyphs::errorOutline(), QStringLiteral("关系搜索失败，请稍后重试"),
                                           colors.warning, 32, error));
    column->addStretch(1);
    auto* retry = createAgentRelationshipOutlinedButton(QStringLiteral("重试"), error);
    retry->setObjectName(QStringLiteral("agentRelationshipSearchRetry"));
    retry->setFixedHeight(48);
    connect(retry, &QPushButton::clicked, this, [this] {
      if (m_viewModel) runDetached(m_viewModel->retry(), QStringLiteral("relationship search retry"));
    });
    column->addWidget(retry);
    m_bodyLayout->addWidget(error, 1);
    return;
  }
  if (state.query.isEmpty()) {
    m_bodyLayout->addStretch(1);
    return;
  }
  if (state.results.isEmpty()) {
    auto* empty = new AppStatusMessage(glyphs::search(),
                                       QStringLiteral("未找到相关好友或群聊\n换个好友名字、好友帐号或群聊名称再试试"),
                                       colors.tertiaryText, 32, m_body);
    empty->setObjectName(QStringLiteral("agentRelationshipSearchEmpty"));
    m_bodyLayout->addStretch(1);
    m_bodyLayout->addWidget(empty);
    m_bodyLayout->addStretch(1);
    return;
  }
  m_scroll = new QScrollArea(m_body);
  m_scroll->setObjectName(QStringLiteral("agentRelationshipSearchList"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->viewport()->setAutoFillBackground(false);
  auto* holder = new QWidget;
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(24, 0, 24, 24);
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  for (qsizetype i = 0; i < state.results.size(); ++i) {
    // A copy, because the tap handler runs later, when the view model may have replaced its state
    // and the list this came from.
    const AgentRelationship relationship = state.results[i];
    rowsLayout->addWidget(new AgentRelationshipSearchResultTile(
        relationship,
        [this, relationship] {
          if (m_onOpenHistory) m_onOpenHistory(relationship);
        },
        rows));
    // Dividers go between results only: three results get two.
    if (i + 1 < state.results.size()) rowsLayout->addWidget(new V4Divider(80, rows));
  }
  // Sits under the existing rows, so they stay readable while more are fetched.
  if (state.isLoadingMore) rowsLayout->addWidget(new AgentRelationshipSpinner(20, 44, rows));
  if (state.loadMoreErrorMessage) {
    auto* more = new QPushButton(*state.loadMoreErrorMessage, rows);
    more->setObjectName(QStringLiteral("agentRelationshipSearchMoreError"));
    more->setFlat(true);
    more->setStyleSheet(QStringLiteral("color:%1; background:transparent; border:none; padding:12px;")
                            .arg(styleSheetColor(colors.accent)));
    // Uses loadMore and not retry: the rows already loaded stay valid, and only a type that failed
    // or has further pages is asked again.
    connect(more, &QPushButton::clicked, this, [this] {
      if (m_viewModel) runDetached(m_viewModel->loadMore(), QStringLiteral("relationship search more"));
    });
    rowsLayout->addWidget(more);
  }
  holderLayout->addWidget(new V4ContinuousPanel(rows, 8, holder));
  holderLayout->addStretch(1);
  m_scroll->setWidget(holder);
  // setWidget turns the content's background filling on: the page background shows through.
  holder->setAutoFillBackground(false);
  QScrollBar* bar = m_scroll->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar] { handleScroll(std::max(0, bar->maximum() - bar->value())); });
  // A new scroll area has no range until its content is laid out, so the old offset cannot be set
  // right away. It is applied when a range arrives and the bar is still at the top, capped to what
  // fits: a kept offset of 600 with a maximum of 450 becomes 450.
  connect(bar, &QScrollBar::rangeChanged, this, [bar, keptOffset](int, int maximum) {
    if (bar->value() == 0 && keptOffset > 0) bar->setValue(std::min(keptOffset, maximum));
  });
  m_bodyLayout->addWidget(m_scroll, 1);
}

}  // namespace tovan
