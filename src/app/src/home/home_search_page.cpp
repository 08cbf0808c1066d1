/*
 * Runs the home search page: text in the header field is turned into a list of tappable rows, and
 * past queries are shown while the field holds nothing to search for. Typing, submitting, picking
 * a recent query and the binding's listener all end in rebuild(), which recomputes m_results and
 * pushes it to the widgets. Conversation hits come from the binding and may arrive later through
 * that listener; contact hits are filtered on the spot from the home's projection. Recent queries
 * live in m_recent and are written to a per-account preference key by detached coroutines. Those
 * coroutines and the row callbacks use guarded pointers, because the page can be closed before
 * they run.
 */
#include "app/src/home/home_search_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/src/home/home_profile_navigation.h"
#include "app/src/home/home_screen.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/storage/preference_store.h"
#include "features/chat/presentation/search/local_search_page_header.h"
#include "features/chat/presentation/search/local_search_result_list.h"
#include "shared/utils/avatar_sources.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// ---- Recent-query store ----

QStringList HomeSearchRecentStore::normalised(const QStringList& queries) {
  // Blank entries are dropped and do not count towards the limit, but duplicates stay: {" a ", "",
  // "b"} gives {"a", "b"}. Both read() and save() pass through here, so a list stored by other
  // means is cut to the same shape.
  QStringList out;
  for (const QString& query : queries) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) continue;
    out.append(trimmed);
    // The page keeps up to 8 queries in memory and hands them all to save(), so only the newest 4
    // come back when the page is next opened.
    if (out.size() == kStoredCount) break;
  }
  return out;
}

// A missing key is the normal first use and gives an empty list; a key that exists but yields no
// list throws, and loadRecent() turns that into an empty list too.
QCoro::Task<QStringList> HomeSearchRecentStore::read() {
  if (!m_store || !m_store->containsKey(m_key)) co_return QStringList();
  const std::optional<QStringList> stored = m_store->getStringList(m_key);
  if (!stored) throw std::runtime_error("home_search_recent_queries is not a list of texts");
  co_return normalised(*stored);
}

// The list is taken by value so the coroutine frame owns it if the caller's list changes while the
// write is pending.
QCoro::Task<void> HomeSearchRecentStore::save(QStringList queries) {
  if (!m_store) co_return;
  co_await m_store->setStringList(m_key, normalised(queries));
}

// Removing the key, rather than storing an empty list, sends the next read() down its missing-key
// path.
QCoro::Task<void> HomeSearchRecentStore::clear() {
  if (!m_store) co_return;
  co_await m_store->remove(m_key);
}

QCoro::Task<void> HomeSearchRecentStore::removeOtherAccounts(PreferenceStore* store, QString keptAccountId) {
  if (!store) co_return;
  // The store is a QObject that may be destroyed while a removal is awaited, so it is checked
  // through this guard before each removal.
  const QPointer<PreferenceStore> guard(store);
  const QString kept = keyFor(keptAccountId);
  // The dot is part of the prefix so that a key which merely begins with the same words, without
  // the dot, is left alone.
  const QString prefix = kKey + QLatin1Char('.');
  // The keys are copied up front, so removing entries does not disturb the iteration.
  const QStringList keys = store->keys();
  for (const QString& key : keys) {
    // With "a1" kept, the key ending in ".a1" and unrelated keys are skipped; the key ending in
    // ".b2" and the bare kKey without an account are removed.
    if (key == kept || (key != kKey && !key.startsWith(prefix))) continue;
    if (!guard) co_return;
    QCoro::Task<bool> removing = guard->remove(key);
    co_await std::move(removing);
  }
}

// ---- Recent-query section ----

// "最近在搜" with "清空", then a two-column grid of the queries (cells six times as wide as high).
class RecentSearchSection : public QWidget {
 public:
  static constexpr int kHeaderHeight = 32;
  static constexpr int kGapBelowHeader = 10;
  static constexpr int kRowGap = 12;
  static constexpr int kColumnGap = 18;

  RecentSearchSection(std::function<void(const QString&)> onSelect, std::function<void()> onClear, QWidget* parent)
      : QWidget(parent), m_onSelect(std::move(onSelect)), m_onClear(std::move(onClear)) {
    setObjectName(QStringLiteral("recentSearchSection"));
    // Without tracking, Qt sends move events only while a button is held, and the hover ink would
    // not follow the pointer.
    setMouseTracking(true);
    followAppearance(this);
  }

  // An empty list paints nothing and takes no clicks, so the accessible name is cleared with it.
  void setQueries(QStringList queries) {
    m_queries = std::move(queries);
    setAccessibleName(m_queries.isEmpty() ? QString() : QStringLiteral("最近在搜"));
    update();
  }
  const QStringList& queries() const { return m_queries; }

  // Used for both painting and hit testing, so the two cannot drift apart. The 12 covers the 6
  // pixels before the icon and 6 after the text: with a text 28 wide the area is 62 wide, and in a
  // section 400 wide it starts at x = 338.
  QRectF clearRect() const {
    const QFont font = kitFont(14);
    const double width = 18 + 4 + QFontMetricsF(font).horizontalAdvance(QStringLiteral("清空")) + 12;
    return QRectF(this->width() - width, 0, width, kHeaderHeight);
  }
  // Cells fill row by row. In a section 378 wide a cell is (378 - 18) / 2 = 180 by 30, so index 3
  // (row 1, column 1) sits at x = 198, y = 32 + 10 + 42 = 84. Cells narrower than 168 keep the
  // minimum height of 28.
  QRectF cellRect(int index) const {
    const double cellWidth = std::max(0.0, (width() - kColumnGap) / 2.0);
    const double cellHeight = std::max(28.0, cellWidth / 6.0);
    const int row = index / 2;
    const int column = index % 2;
    return QRectF(column * (cellWidth + kColumnGap), kHeaderHeight + kGapBelowHeader + row * (cellHeight + kRowGap),
                  cellWidth, cellHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_queries.isEmpty()) return;
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(kitFont(16));
    painter.setPen(colors.tertiaryText);
    painter.drawText(QRectF(0, 0, width() / 2.0, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("最近在搜"));
    const QRectF clear = clearRect();
    if (m_hover == -2) {
      QPainterPath ink;
      ink.addRoundedRect(clear, 8, 8);
      painter.fillPath(ink, withOpacity(colors.accent, 0.08));
    }
    paintIconGlyph(painter, QRectF(clear.left() + 6, clear.center().y() - 9, 18, 18), glyphs::deleteOutline(),
                   colors.accent);
    painter.setFont(kitFont(14));
    painter.setPen(colors.accent);
    painter.drawText(clear.adjusted(6 + 18 + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("清空"));
    const QFont queryFont = kitFont(16);
    painter.setFont(queryFont);
    for (int i = 0; i < m_queries.size(); ++i) {
      const QRectF cell = cellRect(i);
      if (m_hover == i) {
        // The ink reaches 4 pixels past the cell on both sides, while the clickable area stays the
        // cell itself.
        QPainterPath ink;
        ink.addRoundedRect(cell.adjusted(-4, 0, 4, 0), 8, 8);
        painter.fillPath(ink, withOpacity(colors.primaryText, 0.04));
      }
      paintIconGlyph(painter, QRectF(cell.left(), cell.center().y() - 10, 20, 20),
                     IconGlyph{QStringLiteral("assets/images/icons/history.svg")}, colors.tertiaryText);
      const QRectF text = cell.adjusted(26, 0, 0, 0);
      painter.setPen(colors.secondaryText);
      QString query = m_queries.at(i);
      // A query may hold line breaks; they become spaces so that it is measured and elided as the
      // single line that is drawn.
      query.replace(QLatin1Char('\n'), QLatin1Char(' '));
      painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetricsF(queryFont).elidedText(query, Qt::ElideRight, text.width()));
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const int hover = hitTest(event->position());
    // Repainting only when the target changes avoids a repaint for every pixel the pointer moves.
    if (hover != m_hover) {
      m_hover = hover;
      setCursor(hover == -1 ? Qt::ArrowCursor : Qt::PointingHandCursor);
      update();
    }
  }
  void leaveEvent(QEvent*) override {
    m_hover = -1;
    update();
  }
  // The point of release picks the target, using the same hit test as the hover.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const int hit = hitTest(event->position());
    if (hit == -2 && m_onClear) {
      m_onClear();
    } else if (hit >= 0 && m_onSelect) {
      m_onSelect(m_queries.at(hit));
    }
  }

 private:
  // Returns the index of a query, -2 for the clear action or -1 for nothing. m_hover holds the
  // same codes, so a new target needs a value outside these.
  int hitTest(const QPointF& point) const {
    if (m_queries.isEmpty()) return -1;
    if (clearRect().contains(point)) return -2;
    for (int i = 0; i < m_queries.size(); ++i) {
      if (cellRect(i).contains(point)) return i;
    }
    return -1;
  }

  std::function<void(const QString&)> m_onSelect;
  std::function<void()> m_onClear;
  QStringList m_queries;
  int m_hover = -1;
};

// ---- Page ----

HomeSearchPage::HomeSearchPage(HomeScreen* home, HomeSearchScope scope, PreferenceStore* store, QWidget* parent)
    : QWidget(parent),
      m_home(home),
      m_scope(scope),
      m_recentStore(store ? store : &PreferenceStore::instance(), home ? home->state()->user().id : QString()) {
  setObjectName(QStringLiteral("homeSearchPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 18, 24);
  column->setSpacing(0);
  m_header = new LocalSearchPageHeader(QStringLiteral("搜索本地或网络结果"), this);
  column->addWidget(m_header);
  column->addSpacing(8);
  m_scopeLine = new QLabel(scope == HomeSearchScope::conversations ? QStringLiteral("搜索对话 / 智能体 / 群聊")
                                                                   : QStringLiteral("搜索昵称、备注、邮箱或智能体名称"),
                           this);
  m_scopeLine->setObjectName(QStringLiteral("homeSearchScopeRow"));
  m_scopeLine->setContentsMargins(46, 0, 0, 0);
  // The line says what an empty field searches; it gives way once a query is typed, keeping its place.
  QSizePolicy scopePolicy = m_scopeLine->sizePolicy();
  scopePolicy.setRetainSizeWhenHidden(true);
  m_scopeLine->setSizePolicy(scopePolicy);
  column->addWidget(m_scopeLine);
  column->addSpacing(18);
  m_body = new QStackedWidget(this);
  auto* recentHolder = new QWidget(m_body);
  auto* recentLayout = new QVBoxLayout(recentHolder);
  recentLayout->setContentsMargins(8, 0, 0, 0);
  m_recentSection = new RecentSearchSection([this](const QString& query) { fillInRecentQuery(query); },
                                            [this] { clearRecentSearches(); }, recentHolder);
  recentLayout->addWidget(m_recentSection, 1);
  m_list = new LocalSearchResultList(m_body);
  m_list->setObjectName(QStringLiteral("homeSearchResults"));
  m_list->setOnSelected([this](int row) {
    if (row < 0 || row >= m_results.size()) return;
    // The function is copied before it is called, because a tap can lead to a rebuild() that
    // replaces m_results and would destroy the function while it runs.
    const std::function<void()> tap = m_results.at(row).onTap;
    if (tap) tap();
  });
  m_list->setLoadMore([this] {
    if (m_binding) m_binding->loadMore();
  });
  // The order of these two calls fixes the indices rebuild() switches between: 0 for the recent
  // queries, 1 for the results.
  m_body->addWidget(recentHolder);
  m_body->addWidget(m_list);
  column->addWidget(m_body, 1);
  setFocusProxy(m_header);

  m_header->setOnBack([this] { close(); });
  m_header->setOnChanged([this](const QString& text) {
    // The rebuild right after the submit switches between recent queries and results at once; hits
    // that arrive later come in through the binding's listener.
    if (m_binding) m_binding->submit(text);
    rebuild();
  });
  m_header->setOnSubmitted([this](const QString& text) { submitSearch(text); });

  // In the contacts scope, without a home or without a chat store, m_binding stays null, so each
  // use of it is checked.
  if (scope == HomeSearchScope::conversations && home) {
    const QPointer<HomeSearchPage> self(this);
    m_binding = HomeConversationSearchBinding::create(
        home->state(),
        [self] {
          if (self) self->rebuild();
        },
        [self](std::shared_ptr<Conversation> row, std::optional<QString> highlightId) {
          if (self) self->openConversation(std::move(row), std::move(highlightId));
        });
  }
  followAppearance(this, [this] { rebuild(); });
  rebuild();
  // Started last because the task may run to its end inside this call, and its rebuild() needs all
  // the widgets in place.
  runDetached(loadRecent(), QStringLiteral("home search recent queries"));
}

HomeSearchPage::~HomeSearchPage() {
  // Done while the page is still whole: m_results is declared after m_binding and is therefore
  // destroyed before it.
  if (m_binding) m_binding->dispose();
}

QCoro::Task<void> HomeSearchPage::loadRecent() {
  const AwaitGuard guard(this);
  // The read runs on a copy held in the coroutine frame, so it does not depend on the page's own
  // store if the page goes away.
  HomeSearchRecentStore store = m_recentStore;
  QStringList recent;
  try {
    recent = co_await store.read();
  } catch (...) {
    // Unreadable history counts as no history, so a bad stored value does not keep the page from
    // working.
    recent.clear();
  }
  if (!guard) co_return;
  guard->m_recent = recent;
  guard->rebuild();
  Q_EMIT guard->recentLoaded();
}

// The new spelling replaces an older one that differs only in case: "Tea" before {"milk", "tea",
// "rice"} gives {"Tea", "milk", "rice"}. At most 7 older queries fit behind the new one.
QStringList HomeSearchPage::recentAfterSubmit(const QString& query, const QStringList& recent) {
  QStringList next{query};
  const QString lower = query.toLower();
  for (const QString& previous : recent) {
    if (previous.toLower() != lower) next.append(previous);
    if (next.size() == kShownRecentCount) break;
  }
  return next;
}

void HomeSearchPage::submitSearch(const QString& text) {
  const QString query = text.trimmed();
  if (query.isEmpty()) return;
  if (m_binding) m_binding->submit(query);
  m_recent = recentAfterSubmit(query, m_recent);
  rebuild();
  runDetached(m_recentStore.save(m_recent), QStringLiteral("home search recent save"));
}

void HomeSearchPage::fillInRecentQuery(const QString& query) {
  QLineEdit* field = m_header->field();
  {
    // With the field's signals blocked, setText() does not trigger the change handling, so the
    // submit and the rebuild are called here by hand. Filling in does not reorder or save the
    // recent list; only submitSearch() does.
    const QSignalBlocker block(field);
    field->setText(query);
  }
  field->setCursorPosition(static_cast<int>(query.size()));
  if (m_binding) m_binding->submit(query);
  // This comes last because query may refer into the recent section's own list, which the rebuild
  // replaces.
  rebuild();
}

void HomeSearchPage::clearRecentSearches() {
  m_recent.clear();
  rebuild();
  runDetached(m_recentStore.clear(), QStringLiteral("home search recent clear"));
}

// The needle must already be trimmed and in lower case, as rebuild() passes it, since only the
// contact's texts are lowered here. Own agents come first, then friends' agents, then friends.
QList<HomeSearchResult> HomeSearchPage::contactResults(const QString& needle) const {
  QList<HomeSearchResult> results;
  if (!m_home) return results;
  const HomeContacts& contacts = m_home->state()->projection().contacts();
  const auto contains = [&needle](const QString& text) { return text.toLower().contains(needle); };
  const QPointer<QWidget> context(const_cast<HomeSearchPage*>(this));
  const auto addAgents = [&](const QList<AgentConfig>& agents, bool own) {
    for (const AgentConfig& agent : agents) {
      if (!contains(agent.contactName()) && !contains(agent.name) && !contains(agent.source) &&
          !contains(agent.subtitle)) {
        continue;
      }
      HomeSearchResult result;
      // The prefix keeps rows apart when an own agent, a friend's agent and a friend share an id;
      // the list matches rows by this key.
      result.key = (own ? QStringLiteral("agent:") : QStringLiteral("friend-agent:")) + agent.id;
      result.title = agent.contactName();
      result.subtitle = !agent.name.trimmed().isEmpty()     ? agent.name.trimmed()
                        : !agent.source.trimmed().isEmpty() ? agent.source.trimmed()
                                                            : agent.id.trimmed();
      result.leading.kind = LocalSearchLeading::Kind::avatar;
      result.leading.circle = true;
      result.leading.avatarIndex = 5;
      const QString avatar = agent.avatarUrl.trimmed();
      result.leading.avatarUrl = avatar.isEmpty() ? defaultAgentAvatarUrlForSource(agent.source) : avatar;
      const QPointer<HomeScreenState> host(m_home->state());
      // The agent is captured by value, so a tap still works after the contacts have been
      // refreshed; the guarded context makes it do nothing once the page is gone.
      result.onTap = [context, agent, own, host] {
        if (!context) return;
        if (own) {
          pushAgentProfile(context, agent, host);
        } else {
          showAgentFriendProfile(context, agent, host);
        }
      };
      results.append(std::move(result));
    }
  };
  addAgents(contacts.ownAgents(), true);
  addAgents(contacts.friendAgents(), false);
  for (const Friend& contact : contacts.friends()) {
    if (!contains(contact.name) && !contains(contact.nickname) && !contains(contact.displayName()) &&
        !contains(contact.remark) && !contains(contact.account)) {
      continue;
    }
    HomeSearchResult result;
    result.key = QStringLiteral("friend:") + contact.id;
    result.title = contact.displayName();
    result.subtitle = contact.account;
    result.leading.kind = LocalSearchLeading::Kind::avatar;
    result.leading.avatarIndex = contact.avatarIndex;
    result.leading.avatarUrl = contact.avatarUrl;
    result.leading.fallbackAvatarUrl = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");
    const QPointer<HomeScreenState> host(m_home->state());
    result.onTap = [context, contact, host] {
      if (context) showFriendProfile(context, contact, host);
    };
    results.append(std::move(result));
  }
  return results;
}

void HomeSearchPage::rebuild() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_scopeLine->setFont(kitFont(14));
  m_scopeLine->setStyleSheet(QStringLiteral("color:%1;").arg(styleSheetColor(colors.secondaryText)));
  const QString needle = m_header->field()->text().trimmed().toLower();
  if (needle.isEmpty()) {
    m_results.clear();
  } else if (m_scope == HomeSearchScope::contacts) {
    m_results = contactResults(needle);
  } else {
    m_results = m_binding ? m_binding->results() : QList<HomeSearchResult>();
  }
  QList<LocalSearchResultRow> rows;
  rows.reserve(m_results.size());
  for (const HomeSearchResult& result : m_results) {
    // Rows must stay in the order of m_results, because the selection callback uses the row number
    // as an index into it.
    rows.append(LocalSearchResultRow{result.title, result.subtitle, result.leading, true, result.key});
  }
  m_list->resultModel()->setRows(std::move(rows));
  m_list->setLoadMoreEnabled(m_binding && m_binding->canLoadMore());
  m_recentSection->setQueries(m_recent);
  m_body->setCurrentIndex(needle.isEmpty() ? 0 : 1);
  // This tests the raw text, not the trimmed needle: two typed spaces hide the scope line while
  // the recent queries stay on show.
  m_scopeLine->setVisible(m_header->field()->text().isEmpty());
  update();
}

void HomeSearchPage::openConversation(std::shared_ptr<Conversation> row, std::optional<QString> highlightId) {
  // Popping may destroy this page, so the home is copied to a guarded local first and no member is
  // used after close().
  QPointer<HomeScreen> home(m_home);
  close();
  if (!home || !row) return;
  home->openConversation(row, true);
  // The highlight follows the opening of the conversation, so that it goes to the chat page now
  // showing it.
  if (highlightId && home->chatPage()) home->chatPage()->highlightMessage(*highlightId);
}

void HomeSearchPage::close() {
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

void HomeSearchPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void HomeSearchPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus waits for the next turn of the event loop, after the show has been handled; with the
  // header as context object, the call is dropped if the header is destroyed first.
  QTimer::singleShot(0, m_header, [header = m_header] { header->field()->setFocus(Qt::OtherFocusReason); });
}

void pushHomeSearchPage(QWidget* context, HomeScreen* home, HomeSearchScope scope) {
  Navigator* navigator = context ? nearestNavigator(context) : nullptr;
  // Returning before the page is created avoids leaving a parentless widget with no navigator to
  // hand it to.
  if (!navigator) return;
  navigator->pushPage(new HomeSearchPage(home, scope));
}

}  // namespace tovan
