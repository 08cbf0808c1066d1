/*
 * Runs the search page of one conversation: the header's text goes to the view model, whose change
 * signal makes redraw() rebuild the body from the current state. The body is a stack of a blank
 * page, a "nothing found" label and the result list, chosen by the query and the results. Rows
 * keep the order of the view model's results, so a clicked row number indexes straight back into
 * them. The back action and a chosen hit both leave through close(), which reports at most once.
 */
#include "features/chat/presentation/search/chat_message_search_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "features/chat/data/store/chat_repository_local_search_source.h"
#include "features/chat/model/chat_wire_words.h"
#include "features/chat/presentation/search/local_search_page_header.h"
#include "features/chat/presentation/search/local_search_result_list.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

ChatMessageSearchPage::ChatMessageSearchPage(QString conversationId, LiveChatRepository* repository, QWidget* parent)
    : ChatMessageSearchPage(std::move(conversationId), std::make_shared<ChatRepositoryLocalSearchSource>(repository),
                            parent) {}

// build() has to come before the two connections and the first redraw(), because redraw() uses the
// label, stack and list without null checks.
ChatMessageSearchPage::ChatMessageSearchPage(QString conversationId, std::shared_ptr<ChatLocalSearchSource> source,
                                             QWidget* parent)
    : QWidget(parent), m_viewModel(new ChatMessageSearchViewModel(std::move(conversationId), std::move(source), this)) {
  setObjectName(QStringLiteral("chatMessageSearchPage"));
  build();
  connect(m_viewModel, &ChatMessageSearchViewModel::changed, this, [this] { redraw(); });
  followAppearance(this, [this] { redraw(); });
  redraw();
}

ChatMessageSearchPage::~ChatMessageSearchPage() { m_viewModel->dispose(); }

void ChatMessageSearchPage::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 22, 0, 0);
  column->setSpacing(14);
  m_header = new LocalSearchPageHeader(QStringLiteral("搜索聊天记录"), this);
  auto* headerRow = new QHBoxLayout;
  headerRow->setContentsMargins(16, 0, 16, 0);
  headerRow->addWidget(m_header);
  column->addLayout(headerRow);
  m_header->setOnBack([this] { close(std::nullopt); });
  // Typing and Return take the same path, so results follow each edit and Return submits the
  // current text again.
  m_header->setOnChanged([this](const QString& text) { m_viewModel->submit(text); });
  m_header->setOnSubmitted([this](const QString& text) { m_viewModel->submit(text); });

  m_body = new QStackedWidget(this);
  // The order of the addWidget calls below fixes the stack indexes that redraw() selects: 0 blank,
  // 1 nothing found, 2 results.
  auto* blank = new QWidget(m_body);
  m_empty = new QLabel(kEmptyText, m_body);
  m_empty->setObjectName(QStringLiteral("chatMessageSearchEmpty"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_list = new LocalSearchResultList(m_body);
  m_list->setObjectName(QStringLiteral("chatMessageSearchResults"));
  m_list->setOnSelected([this](int row) { select(row); });
  m_list->setLoadMore([this] { m_viewModel->loadMore(); });
  m_body->addWidget(blank);
  m_body->addWidget(m_empty);
  m_body->addWidget(m_list);
  column->addWidget(m_body, 1);
  setFocusProxy(m_header);
}

// Takes the first non-blank of remark and display name, then falls back to a label for the sender
// type. A remark of only spaces trims to empty, so the display name is tried next; an unknown type
// gets the plain user label.
QString ChatMessageSearchPage::resultTitle(const DmMessage& message) {
  const QString remark = message.remark().value_or(QString()).trimmed();
  if (!remark.isEmpty()) return remark;
  const QString name = message.displayName().value_or(QString()).trimmed();
  if (!name.isEmpty()) return name;
  const QString type = message.senderType().trimmed().toLower();
  if (type == chat_wire::kSenderAgent) return QStringLiteral("智能体");
  if (type == chat_wire::kSenderSystem) return QStringLiteral("系统");
  return QStringLiteral("用户");
}

// A message without text is shown by its first attachment that has a non-blank name, and by a
// fixed label if there is none.
QString ChatMessageSearchPage::resultSubtitle(const DmMessage& message) {
  const QString content = message.content().trimmed();
  if (!content.isEmpty()) return content;
  for (const MessageAttachmentRef& ref : message.attachments()) {
    const QString name = ref.name.trimmed();
    if (!name.isEmpty()) return name;
  }
  return QStringLiteral("[聊天记录]");
}

// Runs on view model changes and on appearance changes, so it sets colours and rows together. An
// empty query shows the blank page, not the "nothing found" label, even though it may have no
// results either.
void ChatMessageSearchPage::redraw() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_empty->setFont(kitFont(14));
  m_empty->setStyleSheet(QStringLiteral("color:%1;").arg(styleSheetColor(colors.tertiaryText)));
  const ChatMessageSearchState& state = m_viewModel->state();
  if (state.query.isEmpty()) {
    m_body->setCurrentIndex(0);
  } else if (state.results.isEmpty()) {
    m_body->setCurrentIndex(1);
  } else {
    m_body->setCurrentIndex(2);
  }
  QList<LocalSearchResultRow> rows;
  rows.reserve(state.results.size());
  for (const DmMessage& message : state.results) {
    // The row key is the trimmed message id; a message without one uses its client id behind
    // "client:", which keeps the two kinds of key apart.
    const QString key = message.messageId().value_or(QString()).trimmed();
    rows.append(LocalSearchResultRow{resultTitle(message),
                                     resultSubtitle(message),
                                     {},
                                     false,
                                     key.isEmpty() ? QStringLiteral("client:") + message.clientMessageId() : key});
  }
  m_list->resultModel()->setRows(std::move(rows));
  m_list->setLoadMoreEnabled(state.hasMore);
  update();
}

// The row is checked against the current results, and a hit that yields no selection leaves the
// page open.
void ChatMessageSearchPage::select(int row) {
  const QList<DmMessage>& results = m_viewModel->state().results;
  if (row < 0 || row >= results.size()) return;
  const std::optional<ChatMessageSearchSelection> selection = ChatMessageSearchViewModel::selectionFor(results.at(row));
  if (!selection) return;
  close(selection);
}

// The flag is set before the callback or the pop, so a second click or a re-entrant call cannot
// close twice. A set callback replaces the pop; otherwise the navigator gets the selection, or an
// invalid QVariant when the user went back.
void ChatMessageSearchPage::close(std::optional<ChatMessageSearchSelection> selection) {
  if (m_closed) return;
  m_closed = true;
  if (m_onClose) {
    m_onClose(std::move(selection));
    return;
  }
  if (Navigator* navigator = nearestNavigator(this)) {
    navigator->pop(selection ? QVariant::fromValue(*selection) : QVariant());
  }
}

void ChatMessageSearchPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).pageBackground);
}

void ChatMessageSearchPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is set from the event loop, after the current show event has been handled. With the
  // header as context object, the call is dropped if the header is destroyed first.
  QTimer::singleShot(0, m_header, [header = m_header] { header->field()->setFocus(Qt::OtherFocusReason); });
}

}  // namespace tovan
