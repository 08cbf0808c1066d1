// chat_store_crash_worker: a chat store over a preference file in a given folder and a fake server that runs
// elsewhere, started (and killed) by the crash-safety test of the chat store.
//
// Modes:
//   burst --round N   bootstraps, then sends texts and runs destructive operations; idles when done.
//   verify            bootstraps, refreshes the latest page of every message conversation, reports and exits.
//
// Every line on stdout is flushed at once, so a line the test read was printed before the kill:
//   STORE ok | STORE quarantined <path>            the preference file opened sound, or was moved aside
//   SNAPSHOT none | SNAPSHOT ok | SNAPSHOT corrupt the stored chat snapshot, decoded before the store starts
//   STORED <conv> <client id> <server id> <status> each message of that stored snapshot
//   PENDING <operation id> <intent key>            each journal entry found at start
//   OPENED                                         everything found at start is reported
//   READY                                          bootstrapped (pending operations resumed) and connected
//   BURST, DONE                                    the burst began, ended
//   SHOWN <conv> <client id> <server id>           a message of ours first published as sent
//   SAVED <conv> <client id> <server id>           a message of ours first written to disk as sent
//   JOURNAL <operation id> <intent key>            an operation journaled on disk
//   ACK <operation id>                             an operation about to be removed from the journal
//   HAVE <conv> <client id> <server id> <status>   (verify) every message after the refresh
//   LEFT <operation id> <intent key>               (verify) the journal after recovery

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "chat_store_fixture.h"
#include "core/network/api_config.h"
#include "core/network/api_deployment.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "features/chat/data/store/live_chat_repository.h"
#include "features/chat/data/store/preferences_chat_local_store.h"
#include "features/chat/data/transport/chat_api.h"
#include "features/chat/data/transport/chat_web_socket_client.h"
#include "features/chat/data/transport/chat_web_socket_connection_state.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

const QString kUserId = QStringLiteral("me");
const QStringList kMessageConversations{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3"),
                                        QStringLiteral("c4")};
constexpr int kBurstSends = 20;
constexpr int kTaskTimeoutMs = 15000;

void report(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

QString serverIdOf(const DmMessage& message) { return message.messageId().value_or(QStringLiteral("-")); }

bool isOwnSent(const DmMessage& message) {
  return message.senderUserId() == kUserId && message.status() == QLatin1StringView("sent") &&
         message.messageId().has_value();
}

// Reports each message of ours the first time it is seen as sent, with the given tag.
class SentReporter {
 public:
  explicit SentReporter(QString tag) : m_tag(std::move(tag)) {}

  void observe(const FriendDmSnapshot& snapshot) {
    for (auto it = snapshot.messagesByConversation().cbegin(); it != snapshot.messagesByConversation().cend(); ++it) {
      for (const DmMessage& message : it.value()) {
        if (!isOwnSent(message) || m_reported.contains(message.clientMessageId())) continue;
        m_reported.insert(message.clientMessageId());
        report(m_tag + u' ' + it.key() + u' ' + message.clientMessageId() + u' ' + serverIdOf(message));
      }
    }
  }

 private:
  QString m_tag;
  QSet<QString> m_reported;
};

// The snapshot store, reporting what reached the disk.
class ReportingChatLocalStore final : public ChatLocalStore {
 public:
  explicit ReportingChatLocalStore(PreferenceStore& preferences) : m_inner(preferences) {}

  QCoro::Task<std::optional<FriendDmSnapshot>> read(QString userId) override {
    std::optional<FriendDmSnapshot> snapshot = co_await m_inner.read(userId);
    co_return snapshot;
  }
  QCoro::Task<std::optional<QList<DmMessage>>> readMessages(QString userId, QString conversationId) override {
    QCoro::Task<std::optional<QList<DmMessage>>> reading = m_inner.readMessages(userId, conversationId);
    std::optional<QList<DmMessage>> messages = co_await std::move(reading);
    co_return messages;
  }
  QCoro::Task<void> save(FriendDmSnapshot snapshot, QString userId) override {
    co_await m_inner.save(snapshot, userId);
    m_saved.observe(snapshot);
  }
  QCoro::Task<void> clear(QString userId) override { co_await m_inner.clear(userId); }

 private:
  PreferencesChatLocalStore m_inner;
  SentReporter m_saved{QStringLiteral("SAVED")};
};

// The operation journal, reporting what reached the disk.
class ReportingJournal final : public AccountOperationStore {
 public:
  explicit ReportingJournal(PreferenceStore* preferences) : m_inner(preferences) {}

  QCoro::Task<QList<PendingAccountOperation>> readAll(QString accountId) override {
    QList<PendingAccountOperation> operations = co_await m_inner.readAll(accountId);
    co_return operations;
  }
  QCoro::Task<std::optional<PendingAccountOperation>> findByIntent(QString accountId, QString intentKey) override {
    std::optional<PendingAccountOperation> found = co_await m_inner.findByIntent(accountId, intentKey);
    co_return found;
  }
  QCoro::Task<void> upsert(QString accountId, PendingAccountOperation operation) override {
    co_await m_inner.upsert(accountId, operation);
    report(QStringLiteral("JOURNAL ") + operation.operationId + u' ' + operation.intentKey);
  }
  // Reported before the removal: an operation not reported is still on disk.
  QCoro::Task<void> remove(QString accountId, QString operationId) override {
    report(QStringLiteral("ACK ") + operationId);
    co_await m_inner.remove(accountId, operationId);
  }

 private:
  PreferencesAccountOperationStore m_inner;
};

// Reads the stored snapshot the way the store will, before the store starts.
void reportStoredSnapshot(PreferenceStore& preferences) {
  const std::optional<QString> text = preferences.getString(PreferencesChatLocalStore::keyForUser(kUserId));
  if (!text || text->isEmpty()) {
    report(QStringLiteral("SNAPSHOT none"));
    return;
  }
  PreferencesChatLocalStore local(preferences);
  const std::optional<FriendDmSnapshot> snapshot = runTask(local.readWhole(kUserId), kTaskTimeoutMs);
  if (!snapshot) {
    report(QStringLiteral("SNAPSHOT corrupt"));
    return;
  }
  report(QStringLiteral("SNAPSHOT ok"));
  for (auto it = snapshot->messagesByConversation().cbegin(); it != snapshot->messagesByConversation().cend(); ++it) {
    for (const DmMessage& message : it.value()) {
      report(QStringLiteral("STORED ") + it.key() + u' ' + message.clientMessageId() + u' ' + serverIdOf(message) +
             u' ' + message.status());
    }
  }
}

// The server ids of this round's texts in the conversation that are shown as sent and not yet deleted.
QStringList deletableIds(const LiveChatRepository& store, const QString& conversationId, const QString& roundPrefix,
                         const QSet<QString>& deleted) {
  QStringList ids;
  for (const DmMessage& message : store.currentSnapshot().messagesByConversation().value(conversationId)) {
    if (!isOwnSent(message) || !message.content().startsWith(roundPrefix)) continue;
    if (!deleted.contains(*message.messageId())) ids.append(*message.messageId());
  }
  return ids;
}

// Sends texts round-robin over the message conversations; after every fifth send deletes up to two sent texts
// of this round; clears one throwaway conversation and deletes another on the way.
void runBurst(LiveChatRepository& store, int round) {
  const QString prefix = QStringLiteral("r%1-").arg(round);
  const QString clearedConversation = QStringLiteral("h%1").arg(round);
  const QString deletedConversation = QStringLiteral("x%1").arg(round);
  QSet<QString> deleted;
  runTask(store.sendText(clearedConversation, prefix + QStringLiteral("h")), kTaskTimeoutMs);
  for (int i = 0; i < kBurstSends; ++i) {
    const QString conversationId = kMessageConversations[i % kMessageConversations.size()];
    runTask(store.sendText(conversationId, prefix + QStringLiteral("m%1").arg(i)), kTaskTimeoutMs);
    if (i == 7) runTask(store.clearConversationMessagesOperation(clearedConversation), kTaskTimeoutMs);
    if (i == 12) runTask(store.deleteConversationOperation(deletedConversation), kTaskTimeoutMs);
    if (i % 5 != 4) continue;
    const QString target = kMessageConversations[(i / 5) % kMessageConversations.size()];
    const QStringList ids = deletableIds(store, target, prefix, deleted).mid(0, 2);
    if (ids.isEmpty()) continue;
    for (const QString& id : ids) deleted.insert(id);
    runTask(store.deleteConversationMessagesOperation(target, ids), kTaskTimeoutMs);
  }
}

// Opens each message conversation and, while it is open, waits for the sync recovery that gaps in the restored
// sequences start: a recovery pass takes over the open's latest page and merges it only into the conversation
// still open.
void runVerify(LiveChatRepository& store, AccountOperationStore& journal) {
  for (const QString& conversationId : kMessageConversations) {
    store.setForegroundConversation(conversationId);
    runTask(store.openConversation(conversationId), kTaskTimeoutMs);
    runTask(store.requestChatSyncRecovery(), kTaskTimeoutMs);
  }
  const FriendDmSnapshot snapshot = store.currentSnapshot();
  for (const QString& conversationId : kMessageConversations) {
    for (const DmMessage& message : snapshot.messagesByConversation().value(conversationId)) {
      report(QStringLiteral("HAVE ") + conversationId + u' ' + message.clientMessageId() + u' ' + serverIdOf(message) +
             u' ' + message.status());
    }
  }
  for (const PendingAccountOperation& operation : runTask(journal.readAll(kUserId), kTaskTimeoutMs)) {
    report(QStringLiteral("LEFT ") + operation.operationId + u' ' + operation.intentKey);
  }
}

int run(const QCommandLineParser& parser, const QCommandLineOption& dirOption, const QCommandLineOption& urlOption,
        const QCommandLineOption& keyIdOption, const QCommandLineOption& keyFileOption,
        const QCommandLineOption& modeOption, const QCommandLineOption& roundOption) {
  QFile keyFile(parser.value(keyFileOption));
  if (!keyFile.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "chat_store_crash_worker: cannot read the key file\n");
    return 2;
  }
  const QString baseUrl = parser.value(urlOption);
  ApiDeployment deployment = testDeployment();
  deployment.buildBaseUrl = baseUrl;
  deployment.nonProductionProtection = {parser.value(keyIdOption), QString::fromLatin1(keyFile.readAll()).trimmed()};
  ScopedApiDeployment scopedDeployment(deployment);

  PreferenceStore preferences(QDir(parser.value(dirOption)).filePath(QStringLiteral("preferences.sqlite")));
  report(preferences.quarantinedPath().isEmpty()
             ? QStringLiteral("STORE ok")
             : QStringLiteral("STORE quarantined ") + preferences.quarantinedPath());
  reportStoredSnapshot(preferences);
  auto journal = std::make_shared<ReportingJournal>(&preferences);
  for (const PendingAccountOperation& operation : runTask(journal->readAll(kUserId), kTaskTimeoutMs)) {
    report(QStringLiteral("PENDING ") + operation.operationId + u' ' + operation.intentKey);
  }
  report(QStringLiteral("OPENED"));

  LiveChatRepositoryDependencies dependencies;
  dependencies.currentUserId = kUserId;
  dependencies.api = ChatApi::create(HttpClientFactory(ApiConfig::resolve(baseUrl)).create(QStringLiteral("tok")));
  dependencies.localStore = std::make_shared<ReportingChatLocalStore>(preferences);
  dependencies.accountOperationStore = journal;
  dependencies.socketClient = std::make_unique<ChatWebSocketClient>(QStringLiteral("tok"));
  dependencies.chatTextDraftRepository = std::make_shared<RecordingDraftRepository>();
  LiveChatRepository store(std::move(dependencies));
  SentReporter shown(QStringLiteral("SHOWN"));
  bool connected = false;
  QObject::connect(&store, &ChatRepository::snapshots, &store,
                   [&shown](const FriendDmSnapshot& snapshot) { shown.observe(snapshot); });
  QObject::connect(&store, &ChatRepository::connectionStates, &store, [&connected](ChatWebSocketConnectionState state) {
    connected = state == ChatWebSocketConnectionState::Connected;
  });

  runTask(store.bootstrap(), kTaskTimeoutMs);
  if (!waitUntil([&connected] { return connected; }, kTaskTimeoutMs)) {
    std::fprintf(stderr, "chat_store_crash_worker: the socket did not connect\n");
    return 3;
  }
  report(QStringLiteral("READY"));

  if (parser.value(modeOption) == QLatin1StringView("verify")) {
    runVerify(store, *journal);
    runTask(store.dispose(), kTaskTimeoutMs);
    return 0;
  }
  report(QStringLiteral("BURST"));
  runBurst(store, parser.value(roundOption).toInt());
  report(QStringLiteral("DONE"));
  // Waits to be killed; ends by itself should the test be gone.
  QTimer::singleShot(30000, QCoreApplication::instance(), [] { QCoreApplication::exit(4); });
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder of the preference file."),
                                     QStringLiteral("path"));
  const QCommandLineOption urlOption(QStringLiteral("base-url"), QStringLiteral("The fake server's address."),
                                     QStringLiteral("url"));
  const QCommandLineOption keyIdOption(QStringLiteral("protection-key-id"),
                                       QStringLiteral("Key id of the payload protection key."), QStringLiteral("id"));
  const QCommandLineOption keyFileOption(QStringLiteral("protection-key-file"),
                                         QStringLiteral("File holding the payload protection key (base64)."),
                                         QStringLiteral("path"));
  const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("burst or verify."),
                                      QStringLiteral("mode"), QStringLiteral("burst"));
  const QCommandLineOption roundOption(QStringLiteral("round"), QStringLiteral("Round number of a burst."),
                                       QStringLiteral("n"), QStringLiteral("1"));
  parser.addOptions({dirOption, urlOption, keyIdOption, keyFileOption, modeOption, roundOption});
  parser.process(app);
  try {
    return run(parser, dirOption, urlOption, keyIdOption, keyFileOption, modeOption, roundOption);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chat_store_crash_worker: %s\n", error.what());
    return 1;
  }
}
