#include <QtTest>

#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

#include "chat_sending_fixture.h"
#include "fake_backend.h"
#include "fake_chat_account_server.h"
#include "fake_chat_conversations.h"
#include "fake_chat_delivery.h"
#include "fake_realtime_server.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 8;
constexpr quint32 kSeed = 20261214;
constexpr int kWorkerTimeoutMs = 30000;

// The chat server the workers talk to. It lives in the test process, so it outlives every killed worker and keeps
// its data in step with the destructive operations it applies.
struct CrashServer {
  CrashServer() {
    QList<QJsonObject> listed;
    for (const QString& id : {u"c1"_s, u"c2"_s, u"c3"_s, u"c4"_s})
      listed.append(FakeChatConversations::conversation(id));
    for (int round = 1; round <= kRounds; ++round) {
      listed.append(FakeChatConversations::conversation(u"h%1"_s.arg(round)));
      listed.append(FakeChatConversations::conversation(u"x%1"_s.arg(round)));
    }
    conversations.setConversations(listed);
    // After the conversations fake, so that the stored messages serve the history.
    delivery.serveLatestHistory();
    account.setUnreceivedOperationsUnknown(true);
    // Applied at once, answered later: kills land between the two.
    account.setMutationDelayMs(40);
    account.setAppliedHandler([this](const QString& type, const QJsonObject& result) {
      const QString conversationId = result.value(u"conversation_id"_s).toString();
      if (type == u"selected_messages_delete") {
        QStringList ids;
        for (const QJsonValue& id : result.value(u"deleted_message_ids"_s).toArray()) ids.append(id.toString());
        delivery.removeMessages(conversationId, ids);
      } else if (type == u"conversation_history_clear") {
        delivery.clearMessages(conversationId);
      } else if (type == u"conversation_delete") {
        delivery.clearMessages(conversationId);
        conversations.removeConversation(conversationId);
      }
    });
    backend.start();
  }

  FakeBackend backend;
  FakeRealtimeServer realtime{&backend};
  FakeChatConversations conversations{&backend};
  FakeChatDelivery delivery{&backend, &realtime, u"me"_s};
  FakeChatAccountServer account{&backend};
};

// One worker process and the lines it printed.
class Worker {
 public:
  explicit Worker(const QStringList& arguments) {
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readLines(); });
    m_process.start(QStringLiteral(TOVAN_CHAT_STORE_CRASH_WORKER), arguments);
  }

  bool waitForLine(const QString& line) {
    return waitUntil([&] { return m_lines.contains(line) || m_process.state() == QProcess::NotRunning; },
                     kWorkerTimeoutMs) &&
           m_lines.contains(line);
  }
  bool waitForExit() {
    const bool exited = waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, kWorkerTimeoutMs);
    readLines();
    return exited;
  }
  // SIGKILL after the delay.
  void killAfter(int delayMs) {
    m_killTimer.setSingleShot(true);
    QObject::connect(&m_killTimer, &QTimer::timeout, &m_process, [this] { m_process.kill(); });
    m_killTimer.start(delayMs);
  }
  int exitCode() const { return m_process.exitCode(); }
  QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
  QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

  bool printed(const QString& line) const { return m_lines.contains(line); }
  // The lines with this tag, split into their fields after the tag.
  QList<QStringList> tagged(const QString& tag) const {
    QList<QStringList> found;
    for (const QString& line : m_lines) {
      QStringList fields = line.split(u' ');
      if (fields.takeFirst() == tag) found.append(fields);
    }
    return found;
  }
  // Waits for the first line carrying the tag.
  bool waitForTag(const QString& tag) {
    const auto seen = [&] { return !tagged(tag).isEmpty(); };
    return waitUntil([&] { return seen() || m_process.state() == QProcess::NotRunning; }, kWorkerTimeoutMs) && seen();
  }

 private:
  void readLines() {
    m_pending += m_process.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
      m_lines.append(QString::fromUtf8(m_pending.left(end)));
      m_pending.remove(0, end + 1);
    }
  }

  QProcess m_process;
  QTimer m_killTimer;
  QByteArray m_pending;
  QStringList m_lines;
};

// What the workers were told and what the next worker must find.
struct Ledger {
  // Client id → "conversation server-id" of our messages shown as sent, and of those written to disk as sent.
  QHash<QString, QString> shown;
  QHash<QString, QString> saved;
  // Operation id → intent key of every operation journaled on disk; acknowledged operation ids.
  QHash<QString, QString> journaled;
  QSet<QString> acknowledged;
  // Server ids named by a journaled selected delete: they may be gone.
  QSet<QString> deletable;

  void take(const Worker& worker) {
    for (const QStringList& fields : worker.tagged(u"SHOWN"_s)) shown.insert(fields[1], fields[0] + u' ' + fields[2]);
    for (const QStringList& fields : worker.tagged(u"SAVED"_s)) saved.insert(fields[1], fields[0] + u' ' + fields[2]);
    for (const QStringList& fields : worker.tagged(u"JOURNAL"_s)) journal(fields[0], fields[1]);
    // An entry found on disk was journaled, even when its worker died before it could tell.
    for (const QStringList& fields : worker.tagged(u"PENDING"_s)) journal(fields[0], fields[1]);
    for (const QStringList& fields : worker.tagged(u"ACK"_s)) acknowledged.insert(fields[0]);
  }
  void journal(const QString& operationId, const QString& intentKey) {
    journaled.insert(operationId, intentKey);
    const QStringList intent = intentKey.split(u':');
    if (intent[0] == u"selected_messages_delete") {
      for (const QString& id : intent[2].split(u',')) deletable.insert(id);
    }
  }
  // The sent messages of the message conversations c1 to c4 (the others are cleared or deleted) that must still be
  // there: "conversation client-id server-id".
  static QStringList kept(const QHash<QString, QString>& sent, const QSet<QString>& deletable) {
    QStringList kept;
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
      const QStringList place = it.value().split(u' ');
      if (!place[0].startsWith(u'c') || deletable.contains(place[1])) continue;
      kept.append(place[0] + u' ' + it.key() + u' ' + place[1]);
    }
    kept.sort();
    return kept;
  }
};

// "conversation client-id server-id" of the listed messages with the status "sent".
QSet<QString> sentIn(const QList<QStringList>& messages) {
  QSet<QString> sent;
  for (const QStringList& fields : messages) {
    if (fields[3] == u"sent") sent.insert(fields[0] + u' ' + fields[1] + u' ' + fields[2]);
  }
  return sent;
}

// The intent key of a mutation the server received, built from the request the way the client builds it.
QString intentOf(const RecordedRequest& request) {
  const QStringList path = request.path.split(u'/');  // "", "api", "v1", "conversations", id, ...
  const QString conversationId = path.value(4);
  if (path.size() == 7 && path[6] == u"delete") {
    QStringList ids;
    for (const QJsonValue& id : request.json().toObject().value(u"message_ids"_s).toArray()) ids.append(id.toString());
    return u"selected_messages_delete:"_s + conversationId + u':' + ids.join(u',');
  }
  if (path.size() == 6) return u"conversation_history_clear:"_s + conversationId;
  return u"conversation_delete:"_s + conversationId;
}

}  // namespace

class TestChatStoreCrashSafety : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Workers over one preference file are killed at seeded random points of their bursts; every restart finds a
  // readable snapshot holding every message written as sent, and the journal holding every operation not yet
  // acknowledged, which it resumes under its journaled key. A last worker refreshes the conversations and must
  // show every message ever shown as sent, and no operation may have reached the server under two keys.
  void killedStoreRestartsWithoutLoss() {
    CrashServer server;
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString keyPath = directory.filePath(u"protection.key"_s);
    QFile keyFile(keyPath);
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(server.backend.protection().key.toLatin1());
    keyFile.close();
    const QStringList common{u"--dir"_s,
                             directory.path(),
                             u"--base-url"_s,
                             server.backend.baseUrl(),
                             u"--protection-key-id"_s,
                             server.backend.protection().keyId,
                             u"--protection-key-file"_s,
                             keyPath};

    QRandomGenerator random(kSeed);
    Ledger ledger;
    for (int round = 1; round <= kRounds; ++round) {
      const qsizetype requestsBefore = server.backend.requests().size();
      Worker worker(common + QStringList{u"--mode"_s, u"burst"_s, u"--round"_s, QString::number(round)});
      // Most kills land in the burst; some while the store starts and resumes its journal.
      const bool duringStart = random.bounded(4) == 0;
      const int delayMs = static_cast<int>(random.bounded(duringStart ? 80 : 600));
      QVERIFY2(worker.waitForLine(duringStart ? u"OPENED"_s : u"BURST"_s), qPrintable(worker.errors()));
      // However slow the build, the last round is killed only once a mutation is journaled, so the run always
      // covers one.
      if (round == kRounds) QVERIFY2(worker.waitForTag(u"JOURNAL"_s), qPrintable(worker.errors()));
      worker.killAfter(delayMs);
      QVERIFY(worker.waitForExit());
      QVERIFY2(worker.exitStatus() == QProcess::CrashExit,
               qPrintable(u"round %1 ended by itself: "_s.arg(round) + worker.errors()));
      checkRestart(worker, ledger, server, requestsBefore);
      if (QTest::currentTestFailed()) return;
      ledger.take(worker);
    }

    const qsizetype requestsBefore = server.backend.requests().size();
    Worker verify(common + QStringList{u"--mode"_s, u"verify"_s});
    QVERIFY(verify.waitForExit());
    QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, qPrintable(verify.errors()));
    checkRestart(verify, ledger, server, requestsBefore);
    if (QTest::currentTestFailed()) return;
    ledger.take(verify);

    // Every message ever shown as sent is there after the refresh, unless a delete named it.
    const QSet<QString> have = sentIn(verify.tagged(u"HAVE"_s));
    for (const QString& message : Ledger::kept(ledger.shown, ledger.deletable)) {
      QVERIFY2(have.contains(message), qPrintable(u"lost after restart and refresh: "_s + message));
    }
    QVERIFY(!ledger.shown.isEmpty());

    // Every mutation reached the server under the key its intent was journaled with, one key per intent; its
    // journal entry is gone (what stays journaled never reached the server, whose status reads answer "unknown"),
    // and the messages it deleted are gone too.
    QHash<QString, QSet<QString>> keysByIntent;
    QSet<QString> leftIds;
    for (const QStringList& fields : verify.tagged(u"LEFT"_s)) leftIds.insert(fields[0]);
    for (const RecordedRequest& mutation : server.account.mutations()) {
      const QString key = QString::fromUtf8(mutation.header("idempotency-key"));
      const QString intent = intentOf(mutation);
      QVERIFY2(ledger.journaled.value(key) == intent, qPrintable(key + u" sent for "_s + intent));
      keysByIntent[intent].insert(key);
      QVERIFY2(!leftIds.contains(key), qPrintable(u"applied but still journaled: "_s + key));
    }
    for (auto it = keysByIntent.cbegin(); it != keysByIntent.cend(); ++it) {
      QVERIFY2(it.value().size() == 1, qPrintable(it.key() + u" ran under several keys"_s));
    }
    QVERIFY(!keysByIntent.isEmpty());
    for (const QStringList& fields : verify.tagged(u"HAVE"_s)) {
      const QString intentPrefix = u"selected_messages_delete:"_s + fields[0] + u':';
      for (auto it = keysByIntent.cbegin(); it != keysByIntent.cend(); ++it) {
        if (!it.key().startsWith(intentPrefix)) continue;
        QVERIFY2(!it.key().mid(intentPrefix.size()).split(u',').contains(fields[2]),
                 qPrintable(u"deleted on the server but shown: "_s + fields.join(u' ')));
      }
    }
  }

  // Killed after the acknowledgement was shown but before it was saved, the store restarts with the message still
  // sending and no server id; opening the conversation brings the server copy, which must take its place.
  void restoredSendingMessageTakesItsServerCopy() {
    ChatSendingFixture f;
    f.delivery.serveLatestHistory();
    f.start();
    runTask(f.store().sendText(u"c1"_s, u"hello"_s));
    const QString clientId = f.clientIdOf(u"hello"_s);
    QVERIFY(waitUntil([&] { return f.statusOf(clientId) == u"sent"; }));
    std::optional<FriendDmSnapshot> sending;
    for (const FriendDmSnapshot& saved : f.chat.localStore->saves) {
      for (const DmMessage& message : saved.messagesByConversation().value(u"c1"_s)) {
        if (message.clientMessageId() == clientId && message.status() == u"sending") sending = saved;
      }
      if (sending) break;
    }
    QVERIFY(sending);
    runTask(f.store().dispose());
    f.chat.store.reset();
    f.chat.seedStoredSnapshot(*sending);
    f.start();
    QCOMPARE(f.statusOf(clientId), u"sending"_s);

    runTask(f.store().openConversation(u"c1"_s));

    QCOMPARE(f.messages().size(), 1);
    QCOMPARE(f.statusOf(clientId), u"sent"_s);
    QCOMPARE(f.message(clientId)->messageId(), std::optional<QString>(u"srv-1"_s));
  }

 private:
  // What a restarted worker found: a sound store, every message written as sent, every operation journaled and
  // not acknowledged; once started, each of them was resumed under its own key.
  void checkRestart(const Worker& worker, const Ledger& ledger, const CrashServer& server, qsizetype requestsBefore) {
    QVERIFY(!worker.printed(u"SNAPSHOT corrupt"_s));
    QVERIFY(worker.tagged(u"STORE"_s).value(0, {u"ok"_s}) == QStringList{u"ok"_s});
    if (!worker.printed(u"OPENED"_s)) return;
    if (!ledger.saved.isEmpty()) QVERIFY(worker.printed(u"SNAPSHOT ok"_s));
    const QSet<QString> stored = sentIn(worker.tagged(u"STORED"_s));
    for (const QString& message : Ledger::kept(ledger.saved, ledger.deletable)) {
      QVERIFY2(stored.contains(message), qPrintable(u"written as sent but not restored: "_s + message));
    }
    QHash<QString, QString> pending;
    for (const QStringList& fields : worker.tagged(u"PENDING"_s)) pending.insert(fields[0], fields[1]);
    for (auto it = ledger.journaled.cbegin(); it != ledger.journaled.cend(); ++it) {
      if (ledger.acknowledged.contains(it.key())) continue;
      QVERIFY2(pending.value(it.key()) == it.value(), qPrintable(u"journal entry lost: "_s + it.key()));
    }
    if (!worker.printed(u"READY"_s)) return;
    const QList<RecordedRequest> requests = server.backend.requests().mid(requestsBefore);
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
      const bool resumed = std::any_of(requests.cbegin(), requests.cend(), [&it](const RecordedRequest& request) {
        return request.method == "GET" && request.path == u"/api/v1/operations/"_s + it.key();
      });
      QVERIFY2(resumed, qPrintable(u"not resumed under its key: "_s + it.key() + u' ' + it.value()));
    }
  }
};

QTEST_GUILESS_MAIN(TestChatStoreCrashSafety)
#include "tst_chat_store_crash_safety.moc"
