/*
 * Runs the chat search page against an in-memory source and checks what a reader would see. A test
 * puts a snapshot into the source, builds the page in a window and types into its field; the page
 * filters the messages of conversation c1 and shows the hits newest first. Publishing a new
 * snapshot makes an open page search again with the same query. The page reports its end through
 * one callback, with the chosen message or with nothing.
 */
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/search/chat_message_search_page.h"
#include "features/chat/presentation/search/local_search_page_header.h"
#include "features/chat/presentation/search/local_search_result_list.h"

using namespace tovan;
using namespace Qt::StringLiterals;

namespace {

class FakeSearchSource final : public ChatLocalSearchSource {
 public:
  FriendDmSnapshot currentSnapshot() const override { return snapshot; }
  bool isSearchEnabled() const override { return enabled; }
  // Stores the snapshot before emitting, so a listener that asks for the current one gets the new
  // one. Assigning the field directly emits nothing, which is enough before the page exists.
  void publish(FriendDmSnapshot next) {
    snapshot = std::move(next);
    Q_EMIT snapshotPublished(snapshot);
  }
  FriendDmSnapshot snapshot;
  // Changing this flag sends no signal; an open page takes notice at its next search.
  bool enabled = true;
};

// An empty id leaves the server id unset, which makes a message that exists only locally. The
// client id is always set.
DmMessage message(const QString& id, const QString& content, const QString& senderType = u"user"_s,
                  std::optional<QString> displayName = std::nullopt, std::optional<QString> remark = std::nullopt,
                  QList<MessageAttachmentRef> attachments = {}) {
  DmMessage::Fields f;
  f.conversationId = u"c1"_s;
  if (!id.isEmpty()) f.messageId = id;
  f.clientMessageId = u"client-"_s + id;
  f.senderType = senderType;
  f.displayName = displayName;
  f.remark = remark;
  f.content = content;
  f.contentType = u"text"_s;
  f.status = u"sent"_s;
  f.attachments = attachments;
  return DmMessage(f);
}

// Wraps the messages in a single conversation with the id the test page opens. The list runs from
// oldest to newest.
FriendDmSnapshot snapshotOf(QList<DmMessage> messages) {
  FriendDmSnapshot::Fields fields;
  DmConversationSummary::Fields summary;
  summary.conversationId = u"c1"_s;
  summary.title = u"项目群"_s;
  fields.conversations = {DmConversationSummary(summary)};
  fields.messagesByConversation.insert(u"c1"_s, messages);
  return FriendDmSnapshot(fields);
}

// Each message covers one case: a remark beside a display name, a text that does not match, a
// match only in an attachment's name, no server id, and a system sender. Four of the five match
// the query used in the tests.
QList<DmMessage> sample() {
  const QList<MessageAttachmentRef> files{MessageAttachmentRef{u"a1"_s, u"周末安排.pdf"_s}};
  QList<DmMessage> list;
  list << message(u"m1"_s, u"周末去爬山吗"_s, u"user"_s, u"张三"_s, u"老张"_s)
       << message(u"m2"_s, u"好的"_s, u"agent"_s) << message(u"m3"_s, u""_s, u"user"_s, u"李四"_s, std::nullopt, files)
       << message(QString(), u"周末见（还没发到服务器）"_s, u"user"_s, u"我"_s)
       << message(u"m5"_s, u"周末的会议改期"_s, u"system"_s);
  return list;
}

struct Shown {
  explicit Shown(std::shared_ptr<FakeSearchSource> source) {
    page = new ChatMessageSearchPage(u"c1"_s, source, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    // The flag and the selection are kept apart, because closing without a choice also calls back,
    // only with an empty selection.
    page->setOnClose([this](std::optional<ChatMessageSearchSelection> selection) {
      closed = true;
      chosen = std::move(selection);
    });
    window.resize(420, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  QLineEdit* field() const { return page->header()->field(); }
  QStackedWidget* body() const { return page->findChild<QStackedWidget*>(); }
  QWidget window;
  ChatMessageSearchPage* page;
  bool closed = false;
  std::optional<ChatMessageSearchSelection> chosen;
};

}  // namespace

class ChatMessageSearchPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void rows_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    // Newest first: m5 (system), the local one, m3 (attachment only), m1 (remark wins).
    QTest::newRow("system sender") << 0 << u"系统"_s << u"周末的会议改期"_s;
    QTest::newRow("local message") << 1 << u"我"_s << u"周末见（还没发到服务器）"_s;
    QTest::newRow("attachment name as subtitle") << 2 << u"李四"_s << u"周末安排.pdf"_s;
    QTest::newRow("remark as title") << 3 << u"老张"_s << u"周末去爬山吗"_s;
  }

  // The count is read straight after the text goes in, so the search must run at once and not
  // after a delay. m2 does not contain the query, which leaves four rows.
  void rows() {
    QFETCH(int, row);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf(sample());
    Shown shown(source);
    shown.field()->insert(u"周末"_s);
    const QAbstractItemModel* model = shown.page->resultList()->model();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->index(row, 0).data(LocalSearchResultModel::TitleRole).toString(), title);
    QCOMPARE(model->index(row, 0).data(LocalSearchResultModel::SubtitleRole).toString(), subtitle);
  }

  void titlesBySenderType() {
    // The sender type is trimmed and compared without regard to case. Below, an unknown type with
    // a blank display name falls back to the general user title, and blank content without
    // attachments to a fixed placeholder.
    QCOMPARE(ChatMessageSearchPage::resultTitle(message(u"1"_s, u"x"_s, u" Agent "_s)), u"智能体"_s);
    QCOMPARE(ChatMessageSearchPage::resultTitle(message(u"1"_s, u"x"_s, u"weird"_s, u"  "_s)), u"用户"_s);
    QCOMPARE(ChatMessageSearchPage::resultSubtitle(message(u"1"_s, u"  "_s)), u"[聊天记录]"_s);
  }

  void bodyFollowsTheQuery() {
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf(sample());
    Shown shown(source);
    // The stack shows page 0 for an empty query, page 1 when nothing is found and page 2 for hits.
    QCOMPARE(shown.body()->currentIndex(), 0);
    shown.field()->insert(u"不存在"_s);
    QCOMPARE(shown.body()->currentIndex(), 1);
    QVERIFY(shown.body()->currentWidget()->isVisible());
    QCOMPARE(qobject_cast<QLabel*>(shown.body()->currentWidget())->text(), u"没有找到相关聊天记录"_s);
    shown.field()->clear();
    QCOMPARE(shown.body()->currentIndex(), 0);
    // A read-only restore: nothing is found.
    source->enabled = false;
    shown.field()->insert(u"周末"_s);
    QCOMPARE(shown.body()->currentIndex(), 1);
    // The store moves on: results follow while the query stays.
    source->enabled = true;
    // Turning the source back on changes nothing by itself; the published snapshot triggers the
    // new search, with the query still in the field.
    source->publish(snapshotOf(sample()));
    QCOMPARE(shown.body()->currentIndex(), 2);
  }

  void choosingAHit() {
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf(sample());
    Shown shown(source);
    shown.field()->insert(u"周末"_s);
    LocalSearchResultList* list = shown.page->resultList();
    // The local message (row 1) has no server id: a click does nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QVERIFY(!shown.closed);
    // Keyboard: Down to the last row, Enter chooses it.
    list->setFocus();
    // Selects the last row directly, so only the Enter key is sent. Row 3 is m1, the oldest hit.
    list->setCurrentIndex(list->model()->index(3, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(shown.closed);
    QVERIFY(shown.chosen);
    QCOMPARE(shown.chosen->messageId, u"m1"_s);
    // The selection carries the whole message along with its id.
    QCOMPARE(shown.chosen->message.content(), u"周末去爬山吗"_s);
  }

  void escapeClosesWithoutAChoice() {
    auto source = std::make_shared<FakeSearchSource>();
    Shown shown(source);
    // The key goes to the search field, so Escape must close the page from there too. The source
    // is left with its default snapshot.
    QTest::keyClick(shown.field(), Qt::Key_Escape);
    QVERIFY(shown.closed);
    QVERIFY(!shown.chosen);
  }

  void loadsMoreNearTheEnd() {
    QList<DmMessage> many;
    for (int i = 0; i < 130; ++i) many.append(message(u"m%1"_s.arg(i), u"第 %1 条周末消息"_s.arg(i)));
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf(many);
    Shown shown(source);
    shown.field()->insert(u"周末"_s);
    LocalSearchResultList* list = shown.page->resultList();
    // All 130 messages match, but the list starts with 50. Reaching the end adds another 50, so
    // 100 are shown and 30 still wait for the next scroll.
    QCOMPARE(list->model()->rowCount(), 50);
    list->scrollToBottom();
    QVERIFY(QTest::qWaitFor([&] { return list->model()->rowCount() == 100; }, 2000));
  }

  // A hit arriving while the reader is down the list neither rebuilds it nor moves what the reader sees.
  void aNewHitKeepsTheScrollPosition() {
    QList<DmMessage> many;
    for (int i = 0; i < 30; ++i) many.append(message(u"m%1"_s.arg(i), u"第 %1 条周末消息"_s.arg(i)));
    auto source = std::make_shared<FakeSearchSource>();
    source->snapshot = snapshotOf(many);
    Shown shown(source);
    shown.field()->insert(u"周末"_s);
    LocalSearchResultList* list = shown.page->resultList();
    QCOMPARE(list->model()->rowCount(), 30);
    QScrollBar* bar = list->verticalScrollBar();
    // Waits until the list is laid out and long enough that 600 lies well inside the range; near
    // the end the position could be cut off.
    QTRY_VERIFY(bar->maximum() > 1200);
    bar->setValue(600);
    QCOMPARE(bar->value(), 600);
    // Remembers the topmost visible row and its pixel offset, since comparing the row alone would
    // miss a shift by part of a row.
    const QModelIndex top = list->indexAt(QPoint(1, 1));
    const QString topSubtitle = top.data(LocalSearchResultModel::SubtitleRole).toString();
    const int topOffset = list->visualRect(top).top();
    // Watches for a model reset, which would mean the list was rebuilt instead of having rows
    // inserted and removed.
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);

    // Appended last, so it is the newest message and must come in as row 0, above what the reader
    // sees.
    many.append(message(u"m-new"_s, u"新的周末消息"_s));
    source->publish(snapshotOf(many));
    // The shown count stays: the new hit comes in at the top and the oldest shown one goes.
    QTRY_COMPARE(list->model()->index(0, 0).data(LocalSearchResultModel::SubtitleRole).toString(), u"新的周末消息"_s);
    QCOMPARE(list->model()->rowCount(), 30);
    QCOMPARE(resets.size(), 0);
    const QModelIndex stillTop = list->indexAt(QPoint(1, 1));
    QCOMPARE(stillTop.data(LocalSearchResultModel::SubtitleRole).toString(), topSubtitle);
    QCOMPARE(list->visualRect(stillTop).top(), topOffset);
    // The row added above pushes the content down, so the scroll value has to grow for the same
    // row to stay in place.
    QVERIFY(bar->value() > 600);
  }

  // Pictures for looking at by eye: set TOVAN_GRAB_DIR to write them.
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      // The first query gives the list of hits, the second the page for no results.
      for (const QString& query : {u"周末"_s, u"没有的"_s}) {
        auto source = std::make_shared<FakeSearchSource>();
        QList<DmMessage> list = sample();
        // Longer than two lines, so the picture shows where the subtitle is cut off.
        list << message(
            u"m9"_s,
            u"这是一条很长很长的聊天记录，用来看两行以后是否正确地省略，周末的活动安排还需要大家一起讨论确定时间地点和人数"_s,
            u"user"_s, u"王五"_s);
        source->snapshot = snapshotOf(list);
        Shown shown(source);
        shown.field()->insert(query);
        QTest::qWait(50);
        for (const int dpr : {1, 2}) {
          // The pixmap has dpr times the window's size and is marked with that ratio, so a window
          // of 420 × 720 is drawn with 840 × 1440 pixels at 2 without changing its layout.
          QPixmap picture(shown.window.size() * dpr);
          picture.setDevicePixelRatio(dpr);
          shown.window.render(&picture);
          // The three texts are filled in by one call, so a percent sign in the folder name is not
          // taken for a placeholder; the ratio follows. A result is
          // "chat_search_hits_dark_dpr2.png".
          picture.save(u"%1/chat_search_%2_%3_dpr%4.png"_s
                           .arg(out, query == u"周末"_s ? u"hits"_s : u"empty"_s, dark ? u"dark"_s : u"light"_s)
                           .arg(dpr));
        }
      }
    }
    // The theme is shared by the whole process, so the light one is put back after the dark round.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(ChatMessageSearchPageTest)
#include "tst_chat_message_search_page.moc"
