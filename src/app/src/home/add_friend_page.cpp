/*
 * Lets the user look up accounts by a typed query and send them friend requests. A few members
 * hold the whole state, and each step that changes them calls rebuildBody(), which discards the
 * current body and builds a new one from them. Typing leads back to the search line, search()
 * fills in results or an error, and sendRequest() marks the row as pending, then closes the page
 * on success. Both coroutines test a guard after their await, because the page may have been
 * destroyed in the meantime.
 */
#include "app/src/home/add_friend_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "app/src/home/home_contacts_actions.h"
#include "app/src/home/home_screen_state.h"
#include "app/src/home/home_server_state.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "features/chat/presentation/search/local_search_page_header.h"
#include "features/home/domain/home_contact_mapping.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/inline_notice.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const QString kDefaultUserAvatar = QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png");

// The tappable "搜索：<query>" line shown before a search runs.
class AddFriendSearchLine final : public QWidget {
 public:
  // An empty onTap makes the line inert: it gets the arrow cursor and a release on it does
  // nothing.
  AddFriendSearchLine(QString query, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), m_query(std::move(query)), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("addFriendSearchLine"));
    setFixedHeight(52);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The text is painted by hand, so assistive tools need this name. It carries the full query
    // even where the painted text is cut short.
    setAccessibleName(QStringLiteral("搜索：") + m_query);
    followAppearance(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(12, (height() - 36) / 2.0, 36, 36);
    QPainterPath path;
    path.addRoundedRect(badge, 10, 10);
    painter.fillPath(path, colors.accent);
    paintIconGlyph(painter, badge.adjusted(8, 8, -8, -8), glyphs::search(), colors.surface);
    const QFont font = kitFont(16);
    painter.setFont(font);
    const QRectF text(badge.right() + 12, 0, width() - badge.right() - 24, height());
    const QString shown =
        QFontMetricsF(font).elidedText(QStringLiteral("搜索：") + m_query, Qt::ElideRight, text.width());
    painter.setPen(colors.primaryText);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release and only inside the line, so dragging off before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
  }

 private:
  QString m_query;
  std::function<void()> m_onTap;
};

// "没有找到用户" with its hint beside a search icon in the primary colour.
class AddFriendEmptyResultNotice final : public QWidget {
 public:
  explicit AddFriendEmptyResultNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addFriendEmptyResult"));
    setFixedHeight(72);
    followAppearance(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(16, 16, 28, 28), glyphs::search(), colors.accent);
    painter.setFont(kitFont(16, QFont::DemiBold));
    painter.setPen(colors.primaryText);
    // The icon ends at x = 44 and the text starts 14 pixels after it; taking 70 from the width
    // leaves a margin of 12 on the right.
    painter.drawText(QRectF(58, 10, width() - 70, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("没有找到用户"));
    const QFont hint = kitFont(13);
    painter.setFont(hint);
    painter.setPen(colors.secondaryText);
    painter.drawText(QRectF(58, 36, width() - 70, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(hint).elidedText(QStringLiteral("换个关键词，或确认对方账号是否填写正确。"),
                                                    Qt::ElideRight, width() - 70));
  }
};

void styleFilledButton(QPushButton* button) {
  // The colours are written into the sheet's text, so another theme needs the whole sheet built
  // again. The same function therefore serves for the first styling and for followAppearance.
  const auto restyle = [button] {
    const V4ThemeColors colors = V4ThemeColors::of(button);
    button->setFont(kitFont(14, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 16px;"
                                         " padding: 6px 14px; min-height: 20px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:disabled { color: %4; background: %5; }")
                              .arg(styleSheetColor(colors.surface), styleSheetColor(colors.accent),
                                   styleSheetColor(withOpacity(colors.accent, 0.85)),
                                   styleSheetColor(colors.tertiaryText), styleSheetColor(colors.alternatePanel)));
  };
  restyle();
  followAppearance(button, restyle);
}

QString searchResultTitle(const SearchResultDto& result) {
  // A nickname of nothing but spaces counts as missing and gives way to the display name;
  // otherwise the trimmed nickname is returned.
  const QString nickname = result.nickname.value_or(QString()).trimmed();
  return nickname.isEmpty() ? result.displayName : nickname;
}

}  // namespace

AddFriendPage::AddFriendPage(HomeScreenState* home, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_home(home), m_onClose(std::move(onClose)) {
  setObjectName(QStringLiteral("addFriendPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 18, 16);
  column->setSpacing(0);
  m_header = new LocalSearchPageHeader(QStringLiteral("输入邮箱、手机号或用户标识"), this);
  m_header->setOnBack([this] { close(); });
  m_header->setOnChanged([this](const QString&) { handleTextChanged(); });
  m_header->setOnSubmitted([this](const QString&) {
    // Enter in an empty field, or during a running search, does nothing.
    if (canSearch() && !m_searching) runDetached(search(), QStringLiteral("Searching users failed"));
  });
  column->addWidget(m_header);
  column->addSpacing(8);
  auto* scope = new QLabel(QStringLiteral("搜索并添加好友"), this);
  scope->setObjectName(QStringLiteral("addFriendScopeRow"));
  scope->setContentsMargins(46, 0, 0, 0);
  const auto restyleScope = [scope] {
    scope->setFont(kitFont(14));
    scope->setStyleSheet(QStringLiteral("color:%1;").arg(styleSheetColor(V4ThemeColors::of(scope).tertiaryText)));
  };
  restyleScope();
  followAppearance(scope, restyleScope);
  column->addWidget(scope);
  column->addSpacing(14);
  m_bodyHost = new QWidget(this);
  m_bodyLayout = new QVBoxLayout(m_bodyHost);
  m_bodyLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_bodyHost, 1);
  setFocusProxy(m_header);
  // Has to come after the header and the body layout exist, since it reads the field's text and
  // fills that layout.
  rebuildBody();
}

QLineEdit* AddFriendPage::searchField() const { return m_header->field(); }

bool AddFriendPage::canSearch() const { return !m_header->field()->text().trimmed().isEmpty(); }

void AddFriendPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void AddFriendPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Waits for the next event-loop turn, when the show event has been handled. The header is the
  // timer's context, so the call is dropped if the header is destroyed first.
  QTimer::singleShot(0, m_header, [header = m_header] { header->field()->setFocus(Qt::OtherFocusReason); });
}

void AddFriendPage::toast(const QString& message) {
  Q_EMIT toastShown(message);
  AppToast::showWithContext(this, message);
}

void AddFriendPage::close() {
  // A given callback replaces the default of popping the nearest navigator, so the two do not both
  // run.
  if (m_onClose) {
    m_onClose();
    return;
  }
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

// Typing does not stop a running search. The search line then shows without a tap action, and when
// the answer arrives m_hasSearched is still false, so the results stay off screen and the line
// becomes tappable.
void AddFriendPage::handleTextChanged() {
  m_hasSearched = false;
  m_error.reset();
  m_sent.clear();
  rebuildBody();
}

QCoro::Task<void> AddFriendPage::search() {
  if (!m_home || !canSearch() || m_searching) co_return;
  // Taken before the await, as the field stays editable while the search runs.
  const QString query = m_header->field()->text().trimmed();
  m_hasSearched = true;
  m_searching = true;
  m_error.reset();
  // Old results go first, so a failed search leaves none behind.
  m_results.clear();
  rebuildBody();
  const AwaitGuard guard(this);
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  try {
    const QList<SearchResultDto> results = co_await actions->searchUsers(query);
    // Must precede any use of a member: after the await the page may no longer exist. The failure
    // path needs the same test.
    if (!guard) co_return;
    m_results = results;
    m_searching = false;
    rebuildBody();
  } catch (...) {
    if (!guard) co_return;
    m_searching = false;
    m_error = QStringLiteral("搜索用户失败，请稍后重试。");
    rebuildBody();
    toast(*m_error);
  }
}

// The id is taken by value, so it lives in the coroutine's frame and survives the rebuild that
// discards the clicked button. Only one request runs at a time; a second call returns while
// m_pendingSend is set.
QCoro::Task<void> AddFriendPage::sendRequest(QString userId) {
  if (!m_home || m_pendingSend) co_return;
  m_pendingSend = userId;
  rebuildBody();
  // The rebuild above has already carried the typed note over to a new field. Without a results
  // list there is no field, and the saved text is used.
  const QString note = m_note ? m_note->text() : m_noteText;
  const AwaitGuard guard(this);
  // Kept as a local because close() may destroy the page, after which m_home could not be read.
  // The weak pointer also covers the home going away during the await.
  const QPointer<HomeScreenState> home = m_home;
  HomeContactsActions* actions = &m_home->serverState().contactsActions();
  // Collects the error text instead of handling it in the catch blocks, so the guard test and the
  // reset of m_pendingSend serve both outcomes.
  std::optional<QString> failure;
  try {
    co_await actions->createFriendRequest(note, userId);
  } catch (const ApiException& error) {
    // The exception's own message is shown unless it is blank.
    failure = error.message().trimmed().isEmpty() ? QStringLiteral("发送申请失败，请稍后重试") : error.message();
  } catch (...) {
    failure = QStringLiteral("发送申请失败，请稍后重试");
  }
  if (!guard) co_return;
  m_pendingSend.reset();
  if (failure) {
    rebuildBody();
    toast(*failure);
    co_return;
  }
  // Marked before closing, so the row reads as sent if the page stays open.
  m_sent.insert(userId);
  rebuildBody();
  close();
  // The page is gone: the home shows the toast.
  if (home) Q_EMIT home->toastRequested(QStringLiteral("申请已发送"));
}

// The order decides the label: an existing friend wins over a sent request, and that over a
// pending one. An empty m_pendingSend equals no id.
QString AddFriendPage::buttonLabelFor(const SearchResultDto& result) const {
  if (m_home && m_home->serverState().contactsActions().isExistingFriendSearchResult(result)) {
    return QStringLiteral("已是好友");
  }
  if (m_sent.contains(result.id)) return QStringLiteral("已发送申请");
  if (m_pendingSend == result.id) return QStringLiteral("发送中...");
  return QStringLiteral("发送申请");
}

// Looks in the current body only, so a replaced body that still awaits deletion is not found. The
// result is null for an id without a button, such as the user's own account.
QPushButton* AddFriendPage::buttonFor(const QString& userId) const {
  if (!m_body) return nullptr;
  return m_body->findChild<QPushButton*>(QStringLiteral("addFriendButton-") + userId);
}

QWidget* AddFriendPage::buildResultTile(const SearchResultDto& result) {
  // Has no parent yet; adding it to the list layout in rebuildBody() gives it one.
  auto* tile = new QWidget;
  tile->setObjectName(QStringLiteral("addFriendResult-") + result.id);
  auto* column = new QVBoxLayout(tile);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* avatar = new NorviAvatar(home_contacts::stableAvatarIndex(result.id), 44, result.avatarUrl.value_or(QString()),
                                 kDefaultUserAvatar, NorviAvatarShape::rounded, tile);
  row->addWidget(avatar, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new ElidedLabel(
      searchResultTitle(result), 16, [](const V4ThemeColors& c) { return c.primaryText; }, tile);
  title->setObjectName(QStringLiteral("addFriendResultTitle"));
  auto* subtitle = new ElidedLabel(
      HomeContactsActions::accountOf(result), 13, [](const V4ThemeColors& c) { return c.secondaryText; }, tile);
  subtitle->setObjectName(QStringLiteral("addFriendResultAccount"));
  texts->addWidget(title);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  const HomeContactsActions& actions = m_home->serverState().contactsActions();
  const bool self = actions.isCurrentUserSearchResult(result);
  if (!self) {
    auto* button = new QPushButton(buttonLabelFor(result), tile);
    button->setObjectName(QStringLiteral("addFriendButton-") + result.id);
    styleFilledButton(button);
    // A pending request disables the buttons of all rows, not just its own. While one is sent to
    // A, A's button reads "发送中..." and B's keeps "发送申请" but cannot be clicked.
    const bool enabled = !actions.isExistingFriendSearchResult(result) && !m_sent.contains(result.id) && !m_pendingSend;
    button->setEnabled(enabled);
    // Copied for the lambda, because result refers to an entry of m_results that a new search
    // clears.
    const QString id = result.id;
    connect(button, &QPushButton::clicked, this,
            [this, id] { runDetached(sendRequest(id), QStringLiteral("Sending a friend request failed")); });
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
  column->addLayout(row);
  if (self) {
    auto* notice = new InlineNotice(glyphs::infoOutline(), QStringLiteral("不能添加自己"),
                                    QStringLiteral("请换一个账号搜索其他用户。"), tile);
    notice->setObjectName(QStringLiteral("addFriendSelfNotice"));
    auto* indented = new QHBoxLayout;
    // 56 is the avatar's 44 plus the row spacing of 12, which lines the notice up with the texts.
    indented->setContentsMargins(56, 0, 0, 0);
    indented->addWidget(notice);
    column->addLayout(indented);
  }
  return tile;
}

void AddFriendPage::rebuildBody() {
  // Saves the typed note before its field is discarded; the results branch below puts it into the
  // new field.
  if (m_note) m_noteText = m_note->text();
  if (m_body) {
    m_bodyLayout->removeWidget(m_body);
    // Deletion is deferred because the rebuild can start from a tap on the search line or a send
    // button in this very body, whose handler is still running.
    m_body->deleteLater();
  }
  // Stays null unless the results branch creates a new field, so sendRequest() can tell whether
  // one exists.
  m_note = nullptr;
  m_body = new QWidget(m_bodyHost);
  m_body->setObjectName(QStringLiteral("addFriendBody"));
  auto* column = new QVBoxLayout(m_body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const QString query = m_header->field()->text().trimmed();
  // The branches are tested in order: not searched, searching, failed, empty, results. An empty
  // list therefore means "nothing found" only after a finished search without an error.
  if (!m_hasSearched) {
    if (!query.isEmpty()) {
      std::function<void()> onTap;
      if (canSearch() && !m_searching) {
        onTap = [this] { runDetached(search(), QStringLiteral("Searching users failed")); };
      }
      column->addWidget(new AddFriendSearchLine(query, std::move(onTap), m_body));
    }
    column->addStretch(1);
  } else if (m_searching) {
    auto* progress = new QProgressBar(m_body);
    progress->setObjectName(QStringLiteral("addFriendSearching"));
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(120, 4);
    column->addStretch(1);
    column->addWidget(progress, 0, Qt::AlignCenter);
    // Together with the stretch of 1 above, this puts a third of the free height over the bar and
    // two thirds below it: 300 free pixels split into 100 and 200.
    column->addStretch(2);
  } else if (m_error) {
    auto* notice = new InlineNotice(glyphs::errorOutline(), QStringLiteral("搜索失败"), *m_error, m_body);
    notice->setObjectName(QStringLiteral("addFriendError"));
    column->addWidget(notice);
    column->addStretch(1);
  } else if (m_results.isEmpty()) {
    column->addWidget(new AddFriendEmptyResultNotice(m_body));
    column->addStretch(1);
  } else {
    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("addFriendResults"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // The page paints its colour under the list: a palette set on the viewport is replaced when the page joins
    // the window.
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto* noteLabel = new QLabel(QStringLiteral("申请附言（可选）"), content);
    m_note = new QLineEdit(content);
    m_note->setObjectName(QStringLiteral("addFriendNote"));
    m_note->setPlaceholderText(QStringLiteral("例如：你好，我是测试用户"));
    m_note->setText(m_noteText);
    // The lambda holds this particular field weakly, since m_note moves on to another one at the
    // next rebuild. The label has the same parent and goes away with it.
    const QPointer<QLineEdit> note = m_note;
    const auto restyleNote = [note, noteLabel] {
      if (!note) return;
      const V4ThemeColors colors = V4ThemeColors::of(note);
      noteLabel->setFont(kitFont(13));
      noteLabel->setStyleSheet(QStringLiteral("color:%1;").arg(styleSheetColor(colors.secondaryText)));
      note->setFont(kitFont(15));
      note->setStyleSheet(
          QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 10px;"
                         " padding: 8px 10px; } QLineEdit:focus { border-color: %4; }")
              .arg(styleSheetColor(colors.primaryText), styleSheetColor(colors.surface), styleSheetColor(colors.border),
                   styleSheetColor(colors.accent)));
    };
    restyleNote();
    followAppearance(m_note, restyleNote);
    auto* noteBox = new QVBoxLayout;
    noteBox->setContentsMargins(12, 0, 12, 12);
    noteBox->setSpacing(6);
    noteBox->addWidget(noteLabel);
    noteBox->addWidget(m_note);
    list->addLayout(noteBox);
    for (int i = 0; i < m_results.size(); ++i) {
      // 68 is the tile's margin of 12, the avatar's 44 and the spacing of 12, so the divider
      // starts where the texts do.
      if (i > 0) list->addWidget(new V4Divider(68, content));
      list->addWidget(buildResultTile(m_results.at(i)));
    }
    list->addStretch(1);
    // Called once the layout is in place, as QScrollArea requires; it also takes ownership of the
    // content, which had no parent until now.
    scroll->setWidget(content);
    // The scroll area makes its widget fill its background; the page colour shows through instead.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
  }
  m_bodyLayout->addWidget(m_body);
}

}  // namespace tovan
