// A chat page over a conversation of 10,000 messages on screen, measured on the UI thread of real widgets
// (offscreen, device pixel ratio 1): opening it from another conversation to the end of the first frame that paints
// its timeline; one new message from the other side (its "message.created" frame on the realtime socket) to the
// end of the first frame that paints it; one frame of scrolling the timeline. Each figure is wall time on the UI
// thread from the cause to the end of the frame, with the UI thread's own CPU time in brackets.
//
// The REST server is a local fake that knows none of the home's requests (they fail, the stored list stays); the
// realtime socket is in memory. Run it as it is (it picks the offscreen platform itself). BENCH_EVENT_TRACE=1 prints,
// for three of the new messages, every event of the UI thread from the frame's arrival to the frame that shows the
// row whole: when it began, how long it took, its type and receiver, and what each frame painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "app/src/home/home_screen.h"
#include "bench_timing.h"
#include "chat_snapshot_seed.h"
#include "chat_store_fixture.h"
#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/presentation/page/chat_page.h"
#include "features/chat/presentation/page/chat_screen_view_model.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"
#include "in_memory_chat_socket.h"
#include "scoped_network_settings.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;

namespace {

constexpr int kConversations = 20;
constexpr int kMessagesPerConversation = 50;
constexpr int kLongConversation = 1;
constexpr int kLongMessages = 10'000;
const QString kUserId = QStringLiteral("me");

struct Moment {
  double wallMs = 0;
  double cpuMs = 0;
};

QElapsedTimer& wallClock() {
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock;
}

Moment now() { return {wallClock().nsecsElapsed() / 1e6, bench::threadCpuMs()}; }

// The seeded account, one of its conversations with 10,000 messages.
FriendDmSnapshot seededAccount() {
  const FriendDmSnapshot small = bench::seededChatSnapshot(kConversations, kMessagesPerConversation);
  const FriendDmSnapshot large = bench::seededChatSnapshot(kLongConversation + 1, kLongMessages);
  const QString longId = small.conversations().at(kLongConversation).conversationId();
  FriendDmSnapshot::MessagesByConversation messages = small.messagesByConversation();
  messages.insert(longId, large.messagesByConversation().value(longId));
  return small.copyWith({.messagesByConversation = messages});
}

QString createdFrame(const QString& conversation, qint64 seq) {
  const QString serverId = QStringLiteral("msg-new-%1").arg(seq);
  const QString createdAt =
      Instant::fromMicrosSinceEpoch(Instant::parse(QStringLiteral("2026-03-01T08:30:00Z")).microsSinceEpoch() +
                                    seq * 1'000'000)
          .toIso8601();
  return QStringLiteral(
             "{\"event_id\":\"e-%1\",\"event_type\":\"message.created\",\"occurred_at\":\"%2\",\"message\":null,"
             "\"data\":{\"id\":\"%1\",\"conversation_id\":\"%3\",\"client_message_id\":\"%1\","
             "\"conversation_seq\":%4,\"sender_type\":\"user\",\"sender_user_id\":\"user-%5\","
             "\"content_type\":\"text\",\"content\":\"新消息 %4\",\"status\":\"sent\",\"created_at\":\"%2\"}}")
      .arg(serverId, createdAt, conversation)
      .arg(seq)
      .arg(kLongConversation);
}

// Records the top-level events of the interface thread while on: when each began after the cause, how long it
// took, its type and receiver (BENCH_EVENT_TRACE=1 prints them for a few new messages).
class TracingApplication : public QApplication {
 public:
  using QApplication::QApplication;

  struct Entry {
    double startMs = 0;
    double durationMs = 0;
    int type = 0;
    QByteArray receiver;
  };
  static inline bool s_enabled = qEnvironmentVariableIsSet("BENCH_EVENT_TRACE");
  static inline bool s_on = false;
  static inline double s_originMs = 0;
  static inline int s_depth = 0;
  static inline QList<Entry> s_entries;

  static void start() {
    if (!s_enabled) return;
    s_entries.clear();
    s_originMs = now().wallMs;
    s_on = true;
  }
  static void stopAndPrint(const char* what) {
    if (!s_on) return;
    s_on = false;
    qInfo("-- %s", what);
    for (const Entry& entry : s_entries) {
      qInfo("  %8.3f ms  %7.3f ms  event %4d  %s", entry.startMs, entry.durationMs, entry.type,
            entry.receiver.constData());
    }
  }

  bool notify(QObject* receiver, QEvent* event) override {
    if (!s_on || s_depth > 0) return QApplication::notify(receiver, event);
    ++s_depth;
    const double start = now().wallMs;
    const bool result = QApplication::notify(receiver, event);
    const double end = now().wallMs;
    --s_depth;
    QByteArray name = receiver->metaObject()->className();
    if (!receiver->objectName().isEmpty()) name += " " + receiver->objectName().toUtf8();
    if (end - start > 0.005) s_entries.append({start - s_originMs, end - start, int(event->type()), name});
    return result;
  }
};

// Times each update request of the window to its end (painting and flushing) and tells who was painted.
class FrameProbe : public QObject {
 public:
  using Listener = std::function<void(const QSet<QWidget*>& painted, Moment end)>;

  explicit FrameProbe(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
  ~FrameProbe() override { qApp->removeEventFilter(this); }
  void setListener(Listener listener) { m_listener = std::move(listener); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && m_inFrame) m_painted.insert(static_cast<QWidget*>(watched));
    if (event->type() != QEvent::UpdateRequest || watched != m_window || m_inFrame) return false;
    m_inFrame = true;
    m_painted.clear();
    QCoreApplication::sendEvent(watched, event);
    const Moment end = now();
    m_inFrame = false;
    if (TracingApplication::s_on) {
      QByteArray names = "  painted:";
      for (QWidget* widget : std::as_const(m_painted)) {
        names += ' ';
        names += widget->objectName().isEmpty() ? QByteArray(widget->metaObject()->className())
                                                : widget->objectName().toUtf8();
        if (QWidget* parent = widget->parentWidget()) names += "<" + parent->objectName().toUtf8();
      }
      TracingApplication::s_entries.append({end.wallMs - TracingApplication::s_originMs, 0, 0, names});
    }
    if (m_listener) m_listener(m_painted, end);
    return true;
  }

 private:
  QWidget* m_window;
  Listener m_listener;
  QSet<QWidget*> m_painted;
  bool m_inFrame = false;
};

void reportPair(const char* what, const QList<double>& wall, const QList<double>& cpu) {
  qInfo("%-44s median %8.2f ms  max %8.2f ms   (UI thread CPU: median %7.2f ms  max %7.2f ms)", what,
        bench::median(wall), bench::maximum(wall), bench::median(cpu), bench::maximum(cpu));
}

// A home in a window over a chat store that restores the seeded account; its realtime socket is in memory.
struct ShownHome {
  explicit ShownHome(const FriendDmSnapshot& stored, testing::FakeBackend* server) : seeded(stored), backend(server) {
    localStore->stored = stored;
    HomeScreenInputs inputs;
    inputs.accessToken = QStringLiteral("token");
    inputs.profile.id = kUserId;
    inputs.profile.name = QStringLiteral("我");
    HomeScreenServices services;
    services.baseUrl = backend->baseUrl();
    services.createChatStore = [this](QString token, std::shared_ptr<ChatTextDraftRepository> drafts, QString userId) {
      return createStore(token, drafts, userId);
    };
    window.resize(1280, 800);
    overlay = new OverlayLayer(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    probe = std::make_unique<FrameProbe>(&window);
    home = new HomeScreen(inputs, services, &window);
    layout->addWidget(home);
    window.show();
  }

  QCoro::Task<std::unique_ptr<LiveChatRepository>> createStore(QString token,
                                                               std::shared_ptr<ChatTextDraftRepository> drafts,
                                                               QString userId) {
    LiveChatRepositoryDependencies dependencies;
    dependencies.currentUserId = userId;
    dependencies.api = ChatApi::create(HttpClientFactory(ApiConfig::resolve(backend->baseUrl())).create(token));
    dependencies.localStore = localStore;
    dependencies.accountOperationStore =
        std::make_shared<PreferencesAccountOperationStore>(&PreferenceStore::instance());
    ChatWebSocketClientOptions options;
    options.socketFactory = sockets.factory();
    options.protection = backend->protection();
    dependencies.socketClient = std::make_unique<ChatWebSocketClient>(token, options);
    dependencies.chatTextDraftRepository = drafts;
    co_return std::make_unique<LiveChatRepository>(std::move(dependencies));
  }

  std::shared_ptr<Conversation> row(int index) const {
    const QString remote = seeded.conversations().at(index).conversationId();
    for (const auto& row : home->state()->conversations()) {
      if (row->remoteConversationId == remote) return row;
    }
    return nullptr;
  }

  // Opens the conversation and waits for the first frame that paints its timeline with rows.
  std::optional<std::pair<Moment, Moment>> open(const std::shared_ptr<Conversation>& conversation) {
    std::optional<Moment> painted;
    probe->setListener([&](const QSet<QWidget*>& widgets, Moment end) {
      ChatPage* page = home->chatPage();
      if (!painted && page && page->activeConversationId() == conversation->id &&
          widgets.contains(page->timeline()->viewport()) && !page->timeline()->items().isEmpty()) {
        painted = end;
      }
    });
    const auto unlisten = qScopeGuard([&] { probe->setListener({}); });
    const Moment start = now();
    home->openConversation(conversation);
    if (!testing::waitUntil([&] { return painted.has_value(); }, 20000)) return std::nullopt;
    return std::pair(start, *painted);
  }

  FriendDmSnapshot seeded;
  testing::FakeBackend* backend;
  testing::InMemoryChatSocketFactory sockets;
  std::shared_ptr<testing::MemoryChatLocalStore> localStore = std::make_shared<testing::MemoryChatLocalStore>();
  QWidget window;
  OverlayLayer* overlay = nullptr;
  std::unique_ptr<FrameProbe> probe;
  HomeScreen* home = nullptr;
};

}  // namespace

class BenchChatPageLongConversation : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    m_backend.start();
    ApiDeployment settings = testing::testDeployment();
    settings.buildBaseUrl = m_backend.baseUrl();
    settings.nonProductionProtection = m_backend.protection();
    m_deployment.emplace(settings);
    m_stored = seededAccount();
    qInfo("%d conversations x %d messages, conversation %d with %d", kConversations, kMessagesPerConversation,
          kLongConversation, kLongMessages);
  }

  // From a small conversation to the long one: the call that opens it to the end of the first frame that paints
  // its timeline. Alternates between the two; only the long one's openings count.
  void openToFirstPaint() {
    ShownHome shown(m_stored, &m_backend);
    QVERIFY(testing::waitUntil([&] { return shown.row(kLongConversation) != nullptr; }, 30000));
    const std::shared_ptr<Conversation> small = shown.row(2);
    QVERIFY(small);
    QList<double> wall;
    QList<double> cpu;
    for (int round = 0; round < 8; ++round) {
      QVERIFY(shown.open(small));
      QTest::qWait(150);
      const auto opened = shown.open(shown.row(kLongConversation));
      QVERIFY(opened);
      QCOMPARE(shown.home->chatPage()->screen()->view().conversation->messages().size(), kLongMessages);
      // The first opening also builds the page's shared parts: shown on its own.
      if (round == 0) {
        qInfo("%-44s %8.2f ms  (UI thread CPU %7.2f ms)", "open -> first paint, first time",
              opened->second.wallMs - opened->first.wallMs, opened->second.cpuMs - opened->first.cpuMs);
      } else {
        wall.append(opened->second.wallMs - opened->first.wallMs);
        cpu.append(opened->second.cpuMs - opened->first.cpuMs);
      }
      QTest::qWait(150);
    }
    reportPair("open 10,000 messages -> first paint", wall, cpu);
  }

  // A message from the other side into the open long conversation, the reader at the bottom: the frame on the
  // socket to the end of the first frame that paints the new row, and to the end of the first frame that shows it
  // whole.
  void newMessage() {
    ShownHome shown(m_stored, &m_backend);
    QVERIFY(testing::waitUntil([&] { return shown.row(kLongConversation) != nullptr; }, 30000));
    QVERIFY(shown.open(shown.row(kLongConversation)));
    QVERIFY(testing::waitUntil([&] { return shown.sockets.socket() != nullptr; }, 10000));
    QTest::qWait(300);
    const QString remote = *shown.row(kLongConversation)->remoteConversationId;
    QList<double> wall;
    QList<double> cpu;
    // The first frame may show only the new row's top; the one that follows the bottom shows all of it.
    QList<double> wholeWall;
    QList<double> wholeCpu;
    for (int round = 0; round < 40; ++round) {
      const qint64 seq = kLongMessages + 1 + round;
      const QString text = createdFrame(remote, seq);
      const QString key = QStringLiteral("chat-message-item:client:msg-new-%1").arg(seq);
      std::optional<Moment> painted;
      std::optional<Moment> whole;
      ChatTimelineView* timeline = shown.home->chatPage()->timeline();
      // The reader is at the bottom, so the new row comes into view.
      QCOMPARE(timeline->verticalScrollBar()->value(), timeline->verticalScrollBar()->maximum());
      shown.probe->setListener([&](const QSet<QWidget*>& widgets, Moment end) {
        if (!widgets.contains(timeline->viewport()) || !timeline->rowObject(key)) return;
        if (!painted) painted = end;
        const std::optional<QRect> rect = timeline->rowRect(key);
        if (!whole && rect && timeline->viewport()->rect().contains(*rect)) whole = end;
      });
      const auto unlisten = qScopeGuard([&] { shown.probe->setListener({}); });
      if (round >= 10 && round < 13) TracingApplication::start();
      const Moment start = now();
      shown.sockets.socket()->frame(text);
      QVERIFY2(testing::waitUntil([&] { return painted.has_value(); }, 10000), qPrintable(key));
      wall.append(painted->wallMs - start.wallMs);
      cpu.append(painted->cpuMs - start.cpuMs);
      QVERIFY2(testing::waitUntil([&] { return whole.has_value(); }, 10000), qPrintable(key));
      wholeWall.append(whole->wallMs - start.wallMs);
      wholeCpu.append(whole->cpuMs - start.cpuMs);
      TracingApplication::stopAndPrint(qPrintable(QStringLiteral("new message %1: painted %2 ms, whole %3 ms")
                                                      .arg(round)
                                                      .arg(painted->wallMs - start.wallMs, 0, 'f', 3)
                                                      .arg(whole->wallMs - start.wallMs, 0, 'f', 3)));
      // Lets the detached save finish.
      QTest::qWait(400);
    }
    reportPair("new message -> painted (10,000 shown)", wall, cpu);
    reportPair("new message -> whole row painted", wholeWall, wholeCpu);
  }

  // One frame of scrolling the long timeline: the scroll bar moves by a wheel step (40 px) or a page (600 px)
  // and the frame that follows paints the timeline. From the bottom up through 300 steps and back.
  void scrolling() {
    ShownHome shown(m_stored, &m_backend);
    QVERIFY(testing::waitUntil([&] { return shown.row(kLongConversation) != nullptr; }, 30000));
    QVERIFY(shown.open(shown.row(kLongConversation)));
    QTest::qWait(300);
    ChatTimelineView* timeline = shown.home->chatPage()->timeline();
    QScrollBar* bar = timeline->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    for (const int step : {40, 600}) {
      QList<double> wall;
      QList<double> cpu;
      const auto frame = [&](int value) {
        if (value == bar->value()) return true;
        std::optional<Moment> painted;
        shown.probe->setListener([&](const QSet<QWidget*>& widgets, Moment end) {
          if (!painted && widgets.contains(timeline->viewport())) painted = end;
        });
        const auto unlisten = qScopeGuard([&] { shown.probe->setListener({}); });
        const Moment start = now();
        bar->setValue(value);
        if (!testing::waitUntil([&] { return painted.has_value(); }, 5000)) return false;
        wall.append(painted->wallMs - start.wallMs);
        cpu.append(painted->cpuMs - start.cpuMs);
        return true;
      };
      const int bottom = bar->maximum();
      for (int i = 1; i <= 300; ++i) QVERIFY(frame(std::max(0, bottom - i * step)));
      for (int i = 299; i >= 0; --i) QVERIFY(frame(std::max(0, bottom - i * step)));
      const QByteArray what = QStringLiteral("scroll frame, %1 px steps").arg(step).toUtf8();
      reportPair(what.constData(), wall, cpu);
    }
  }

 private:
  testing::FakeBackend m_backend;
  std::optional<testing::ScopedApiDeployment> m_deployment;
  FriendDmSnapshot m_stored;
};

int main(int argc, char* argv[]) {
  // A temporary home for the key-value store and the image cache, the offscreen platform, pixel ratio 1.
  static QTemporaryDir home;
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  TracingApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TovanBench"));
  BenchChatPageLongConversation bench;
  return QTest::qExec(&bench, argc, argv);
}

#include "bench_chat_page_long_conversation.moc"
