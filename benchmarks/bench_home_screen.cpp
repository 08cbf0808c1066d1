// The signed-in home on screen with 500 conversations x 50 messages, measured on the UI thread of real widgets
// (offscreen, device pixel ratio 1): the chat store's first snapshot to the end of the first frame that paints the
// conversation list; scrolling the list, per frame; switching between two open conversations to the end of the
// first frame that paints the new chat page. Each figure is wall time on the UI thread from the cause to the end
// of the frame, and the UI thread's own CPU time in brackets (work of the image workers does not count there).
//
// The chat server is not there: every chat request fails (the stored list stays); a local server on its own
// thread hands out the avatars (400 x 400 JPEG pictures, 20 different ones), so that decoding and scaling are part
// of the figures. Run it as it is (it picks the offscreen platform itself); BENCH_FRAME_DETAIL=1 prints every
// frame with the widgets it painted, their painted rectangle and their UI thread CPU time.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

#include "app/src/home/conversation_list_model.h"
#include "app/src/home/conversations_tab.h"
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
#include "features/chat/domain/session/chat_snapshot_cache_policy.h"
#include "features/chat/presentation/page/chat_page.h"
#include "scoped_network_settings.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;

namespace {

constexpr int kConversations = 500;
constexpr int kMessagesPerConversation = 50;
constexpr int kAvatarPictures = 20;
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

QByteArray avatarPicture(int index) {
  QImage image(400, 400, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 400, 400);
  gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 160, 230));
  gradient.setColorAt(1, QColor::fromHsv((index * 37 + 120) % 360, 200, 120));
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::white);
  painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 160));
  painter.drawText(image.rect(), Qt::AlignCenter, QString::number(index));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes;
}

// The avatar server on a thread of its own, so that serving is not UI-thread time.
class AvatarServer {
 public:
  AvatarServer() {
    m_backend = new testing::FakeBackend;
    QList<QByteArray> pictures;
    for (int i = 0; i < kAvatarPictures; ++i) pictures.append(avatarPicture(i));
    m_backend->handle("GET", QStringLiteral("/avatars/{}"), [pictures](const testing::RecordedRequest& request) {
      const int index = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
      testing::ScriptedResponse response;
      response.body = pictures.at(index % pictures.size());
      response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
      return response;
    });
    m_backend->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_backend, [this] { m_backend->start(); }, Qt::BlockingQueuedConnection);
  }
  ~AvatarServer() {
    QMetaObject::invokeMethod(
        m_backend, [this] { delete m_backend; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
  }
  QString baseUrl() const { return m_backend->baseUrl(); }

 private:
  QThread m_thread;
  testing::FakeBackend* m_backend;
};

// Watches the window's frames: each update request is timed to its end (painting and flushing), with the widgets
// painted in it.
class FrameProbe : public QObject {
 public:
  using Listener = std::function<void(const QSet<QWidget*>& painted, Moment end)>;
  // The start of the last frame.
  Moment lastStart;

  explicit FrameProbe(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
  ~FrameProbe() override { qApp->removeEventFilter(this); }
  void setListener(Listener listener) { m_listener = std::move(listener); }
  int frames() const { return m_frames; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && m_inFrame && s_detail && !m_inPaint.contains(watched)) {
      m_inPaint.insert(watched);
      const double start = bench::threadCpuMs();
      QCoreApplication::sendEvent(watched, event);
      m_inPaint.remove(watched);
      m_painted.insert(static_cast<QWidget*>(watched));
      const QRect box = static_cast<QPaintEvent*>(event)->rect();
      m_detail += QStringLiteral(" %1(%2)[%4x%5+%6+%7]=%3")
                      .arg(QString::fromLatin1(watched->metaObject()->className()), watched->objectName())
                      .arg(bench::threadCpuMs() - start, 0, 'f', 2)
                      .arg(box.width())
                      .arg(box.height())
                      .arg(box.x())
                      .arg(box.y());
      return true;
    }
    if (event->type() == QEvent::Paint && m_inFrame) m_painted.insert(static_cast<QWidget*>(watched));
    if (event->type() != QEvent::UpdateRequest || watched != m_window || m_inFrame) return false;
    m_inFrame = true;
    m_painted.clear();
    m_detail.clear();
    const Moment start = now();
    QCoreApplication::sendEvent(watched, event);
    const Moment end = now();
    if (s_detail) qInfo("frame %.2f ms cpu:%s", end.cpuMs - start.cpuMs, qPrintable(m_detail));
    lastStart = start;
    m_inFrame = false;
    ++m_frames;
    if (m_listener) m_listener(m_painted, end);
    return true;
  }

 private:
  QWidget* m_window;
  Listener m_listener;
  QSet<QWidget*> m_painted;
  QSet<QObject*> m_inPaint;
  QString m_detail;
  static inline const bool s_detail = qEnvironmentVariableIsSet("BENCH_FRAME_DETAIL");
  bool m_inFrame = false;
  int m_frames = 0;
};

bool anyWithin(const QSet<QWidget*>& painted, const QWidget* root) {
  for (const QWidget* widget : painted) {
    if (widget == root || root->isAncestorOf(widget)) return true;
  }
  return false;
}

void reportPair(const char* what, const QList<double>& wall, const QList<double>& cpu) {
  qInfo("%-48s median %8.2f ms  max %8.2f ms   (UI thread CPU: median %7.2f ms  max %7.2f ms)", what,
        bench::median(wall), bench::maximum(wall), bench::median(cpu), bench::maximum(cpu));
}

// A home in a window over a chat store that restores the seeded snapshot; the server refuses everything.
struct ShownHome {
  ShownHome(const FriendDmSnapshot& stored, const QString& unreachableAddress) : unreachable(unreachableAddress) {
    localStore->stored = stored;
    HomeScreenInputs inputs;
    inputs.accessToken = QStringLiteral("token");
    inputs.profile.id = kUserId;
    inputs.profile.name = QStringLiteral("我");
    HomeScreenServices services;
    services.baseUrl = unreachable;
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
    QObject::connect(home->state(), &HomeScreenState::changed, home, [this] {
      if (firstSnapshot && !firstChange) firstChange = now();
    });
    window.show();
  }

  QListView* list() const { return home->conversationsTab()->listView(); }

  QCoro::Task<std::unique_ptr<LiveChatRepository>> createStore(QString token,
                                                               std::shared_ptr<ChatTextDraftRepository> drafts,
                                                               QString userId) {
    LiveChatRepositoryDependencies dependencies;
    dependencies.currentUserId = userId;
    dependencies.api = ChatApi::create(HttpClientFactory(ApiConfig::resolve(unreachable)).create(token));
    dependencies.localStore = localStore;
    dependencies.accountOperationStore =
        std::make_shared<PreferencesAccountOperationStore>(&PreferenceStore::instance());
    dependencies.socketClient = std::make_unique<ChatWebSocketClient>(token);
    dependencies.chatTextDraftRepository = drafts;
    auto store = std::make_unique<LiveChatRepository>(std::move(dependencies));
    // Connected before the home binds: this runs first on every emitted snapshot.
    QObject::connect(store.get(), &ChatRepository::snapshots, store.get(), [this] {
      if (!firstSnapshot) firstSnapshot = now();
    });
    co_return store;
  }

  QString unreachable;
  std::shared_ptr<testing::MemoryChatLocalStore> localStore = std::make_shared<testing::MemoryChatLocalStore>();
  std::optional<Moment> firstSnapshot;
  std::optional<Moment> firstChange;
  QWidget window;
  OverlayLayer* overlay = nullptr;
  std::unique_ptr<FrameProbe> probe;
  HomeScreen* home = nullptr;
};

}  // namespace

class BenchHomeScreen : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_dirs.isValid());
    m_unreachable = closedLocalAddress();
    ApiDeployment settings = testing::testDeployment();
    settings.buildBaseUrl = m_unreachable;
    m_deployment.emplace(settings);
    m_stored = ChatSnapshotCachePolicy().project(bench::seededChatSnapshot(
        kConversations, kMessagesPerConversation, m_avatars.baseUrl() + QStringLiteral("/avatars/")));
    qInfo("%d conversations x %d messages; the chat server at %s refuses every connection", kConversations,
          kMessagesPerConversation, qPrintable(m_unreachable));
  }

  // The store's first snapshot to the first frame that paints the list with its rows. A new home each round; the
  // first round also fetches and decodes the avatars (later rounds find them in memory).
  void firstListPaint() {
    QList<double> wall;
    QList<double> cpu;
    QList<double> toChange;
    QList<double> toChangeCpu;
    QList<double> frameCpu;
    for (int round = 0; round < 7; ++round) {
      ShownHome shown(m_stored, m_unreachable);
      std::optional<Moment> painted;
      shown.probe->setListener([&](const QSet<QWidget*>& widgets, Moment end) {
        if (painted || !shown.firstSnapshot) return;
        if (widgets.contains(shown.list()->viewport()) && shown.list()->model()->rowCount() > 0) {
          painted = end;
          frameCpu.append(end.cpuMs - shown.probe->lastStart.cpuMs);
        }
      });
      QVERIFY(testing::waitUntil([&] { return painted.has_value(); }, 30000));
      QCOMPARE(shown.list()->model()->rowCount(), kConversations);
      wall.append(painted->wallMs - shown.firstSnapshot->wallMs);
      cpu.append(painted->cpuMs - shown.firstSnapshot->cpuMs);
      if (shown.firstChange) {
        toChange.append(shown.firstChange->wallMs - shown.firstSnapshot->wallMs);
        toChangeCpu.append(shown.firstChange->cpuMs - shown.firstSnapshot->cpuMs);
      }
      if (round == 0) {
        qInfo("%-48s %8.2f ms  (UI thread CPU %7.2f ms)", "first snapshot -> list painted, first round", wall.first(),
              cpu.first());
      }
      // Let the home settle (avatars, failed requests) before it goes.
      QTest::qWait(round == 0 ? 1500 : 300);
    }
    reportPair("first snapshot -> home changed (projection)", toChange, toChangeCpu);
    bench::report("the frame that paints the list (UI thread CPU)", frameCpu);
    reportPair("first snapshot -> list painted", wall, cpu);
  }

  // One frame of scrolling: the scroll bar moves by a wheel step (or a drag step) and the frame that follows
  // paints the list. Down the whole list and back, first with the avatars still to come, then again.
  void scrolling() {
    ShownHome shown(m_stored, m_unreachable);
    QVERIFY(testing::waitUntil([&] { return shown.list()->model()->rowCount() == kConversations; }, 30000));
    QTest::qWait(200);
    QScrollBar* bar = shown.list()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    for (const int step : {40, 240}) {
      for (int pass = 0; pass < 2; ++pass) {
        QList<double> wall;
        QList<double> cpu;
        const auto frame = [&](int value) {
          // A value the bar already has moves nothing and paints nothing.
          if (value == bar->value()) return true;
          std::optional<Moment> painted;
          shown.probe->setListener([&](const QSet<QWidget*>& widgets, Moment end) {
            if (!painted && widgets.contains(shown.list()->viewport())) painted = end;
          });
          // The listener writes into this step's locals: it goes with them.
          const auto unlisten = qScopeGuard([&] { shown.probe->setListener({}); });
          const Moment start = now();
          bar->setValue(value);
          if (!testing::waitUntil([&] { return painted.has_value(); }, 5000)) return false;
          wall.append(painted->wallMs - start.wallMs);
          cpu.append(painted->cpuMs - start.cpuMs);
          return true;
        };
        for (int value = 0; value <= bar->maximum(); value += step) QVERIFY(frame(value));
        for (int value = bar->maximum(); value >= 0; value -= step) QVERIFY(frame(value));
        const QByteArray what = QStringLiteral("scroll frame, %1 px steps, %2")
                                    .arg(step)
                                    .arg(pass == 0 ? QStringLiteral("first pass") : QStringLiteral("again"))
                                    .toUtf8();
        reportPair(what.constData(), wall, cpu);
        // Avatars that arrived during the first pass are in memory now.
        QTest::qWait(500);
      }
    }
  }

  // Switching between two open conversations: the click on the other row to the first frame that paints the new
  // chat page.
  void switchingConversations() {
    ShownHome shown(m_stored, m_unreachable);
    QVERIFY(testing::waitUntil([&] { return shown.list()->model()->rowCount() == kConversations; }, 30000));
    const auto rows = shown.home->state()->conversations();
    const std::shared_ptr<Conversation> pair[2] = {rows.at(1), rows.at(2)};
    shown.home->openConversation(pair[0]);
    QTest::qWait(500);
    QList<double> wall;
    QList<double> cpu;
    for (int i = 0; i < 21; ++i) {
      const std::shared_ptr<Conversation>& next = pair[(i + 1) % 2];
      std::optional<Moment> painted;
      shown.probe->setListener([&](const QSet<QWidget*>& widgets, Moment end) {
        ChatPage* page = shown.home->chatPage();
        if (!painted && page && page->activeConversationId() == next->id && anyWithin(widgets, page)) painted = end;
      });
      const auto unlisten = qScopeGuard([&] { shown.probe->setListener({}); });
      const Moment start = now();
      const QModelIndex index =
          shown.list()->model()->index(shown.home->conversationsTab()->model()->rowOf(next->id), 0);
      QTest::mouseClick(shown.list()->viewport(), Qt::LeftButton, {}, shown.list()->visualRect(index).center());
      QVERIFY(testing::waitUntil([&] { return painted.has_value(); }, 5000));
      // The first switch builds the pages' shared parts; it is shown on its own.
      if (i == 0) {
        qInfo("%-48s %8.2f ms  (UI thread CPU %7.2f ms)", "switch -> new chat page painted, first",
              painted->wallMs - start.wallMs, painted->cpuMs - start.cpuMs);
      } else {
        wall.append(painted->wallMs - start.wallMs);
        cpu.append(painted->cpuMs - start.cpuMs);
      }
      QTest::qWait(100);
    }
    reportPair("switch -> new chat page painted", wall, cpu);
  }

 private:
  // An address on this machine where nothing listens.
  static QString closedLocalAddress() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
  }

  QTemporaryDir m_dirs;
  AvatarServer m_avatars;
  QString m_unreachable;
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
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TovanBench"));
  BenchHomeScreen bench;
  return QTest::qExec(&bench, argc, argv);
}

#include "bench_home_screen.moc"
