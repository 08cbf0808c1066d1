#include "core/storage/credential_store.h"

#include <qcoro/qcorofuture.h>
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPromise>
#include <QThread>
#include <functional>
#include <memory>

#include "core/logging/log_categories.h"

namespace tovan {

// What one keyring job answered.
struct KeychainAnswer {
  QKeychain::Error error = QKeychain::OtherError;
  QString errorString;
  QString text;
};

namespace {

CredentialStore* g_credentialStore = nullptr;

KeychainCredentialStore& processKeychain() {
  static KeychainCredentialStore keychain;
  return keychain;
}

// The answer of one job, delivered once; a job that never ran or never finished answers as failed, so that its
// waiter is never left with a future without a result.
class KeychainAnswerSlot {
 public:
  KeychainAnswerSlot() { m_promise.start(); }
  KeychainAnswerSlot(const KeychainAnswerSlot&) = delete;
  KeychainAnswerSlot& operator=(const KeychainAnswerSlot&) = delete;
  ~KeychainAnswerSlot() {
    deliver({QKeychain::OtherError, QStringLiteral("The keyring's thread stopped before the job finished"), {}});
  }

  QFuture<KeychainAnswer> future() { return m_promise.future(); }
  void deliver(KeychainAnswer answer) {
    if (m_delivered) return;
    m_delivered = true;
    m_promise.addResult(std::move(answer));
    m_promise.finish();
  }

 private:
  QPromise<KeychainAnswer> m_promise;
  bool m_delivered = false;
};

// The thread every keyring job runs on, with an event loop of its own: qtkeychain and the Secret Service's replies
// are handled there (Qt's GLib dispatcher makes the thread's context the default for it), so they never wait for the
// interface thread. Started on first use, from any thread; quit and joined when the application object goes.
QMutex g_keychainThreadMutex;
QThread* g_keychainThread = nullptr;
QObject* g_keychainContext = nullptr;
constexpr int kKeychainThreadStopMs = 3000;

void stopKeychainThread() {
  QThread* thread = nullptr;
  {
    const QMutexLocker lock(&g_keychainThreadMutex);
    thread = std::exchange(g_keychainThread, nullptr);
    g_keychainContext = nullptr;
  }
  if (!thread) return;
  thread->quit();
  if (!thread->wait(QDeadlineTimer(kKeychainThreadStopMs))) {
    // Destroying a running thread aborts the process: it is left to the process's end.
    qCWarning(lcStorage) << "The keyring's thread did not stop in time";
    return;
  }
  delete thread;
}

QObject* keychainContext() {
  const QMutexLocker lock(&g_keychainThreadMutex);
  if (!g_keychainContext) {
    g_keychainThread = new QThread();
    g_keychainThread->setObjectName(QStringLiteral("keyring"));
    g_keychainContext = new QObject();
    g_keychainContext->moveToThread(g_keychainThread);
    QObject::connect(g_keychainThread, &QThread::finished, g_keychainContext, &QObject::deleteLater);
    g_keychainThread->start();
    qAddPostRoutine(&stopKeychainThread);
  }
  return g_keychainContext;
}

// Creates, starts and finishes the job on the keyring's thread; callable from any thread. The job is deleted once it
// finished, never before: the keyring backends call back into a running job.
QFuture<KeychainAnswer> runKeychainJob(std::function<QKeychain::Job*()> makeJob) {
  auto slot = std::make_shared<KeychainAnswerSlot>();
  QFuture<KeychainAnswer> future = slot->future();
  QMetaObject::invokeMethod(
      keychainContext(),
      [slot, makeJob = std::move(makeJob)] {
        QKeychain::Job* job = makeJob();
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [slot](QKeychain::Job* done) {
          KeychainAnswer answer{done->error(), done->errorString(), {}};
          if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) answer.text = read->textData();
          slot->deliver(std::move(answer));
          done->deleteLater();
        });
        job->start();
      },
      Qt::QueuedConnection);
  return future;
}

QFuture<KeychainAnswer> startRead(const QString& service, const QString& key) {
  return runKeychainJob([service, key]() -> QKeychain::Job* {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    return job;
  });
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

KeychainCredentialStore::~KeychainCredentialStore() = default;

void KeychainCredentialStore::prefetch(const QString& key) {
  const QMutexLocker lock(&m_prefetchMutex);
  if (m_prefetched.contains(key)) return;
  m_prefetched.insert(key, startRead(m_service, key));
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
  std::optional<QFuture<KeychainAnswer>> prefetched;
  {
    const QMutexLocker lock(&m_prefetchMutex);
    if (m_prefetched.contains(key)) prefetched = m_prefetched.take(key);
  }
  QFuture<KeychainAnswer> reading = prefetched ? *prefetched : startRead(m_service, key);
  const KeychainAnswer answer = co_await reading;
  if (answer.error == QKeychain::EntryNotFound) co_return std::nullopt;
  if (answer.error != QKeychain::NoError) throw CredentialStoreException(answer.errorString.toStdString());
  co_return answer.text;
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString secret) {
  dropPrefetched(key);
  QFuture<KeychainAnswer> writing = runKeychainJob([service = m_service, key, secret]() -> QKeychain::Job* {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(secret);
    return job;
  });
  const KeychainAnswer answer = co_await writing;
  if (answer.error != QKeychain::NoError) throw CredentialStoreException(answer.errorString.toStdString());
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key) {
  dropPrefetched(key);
  QFuture<KeychainAnswer> removing = runKeychainJob([service = m_service, key]() -> QKeychain::Job* {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    return job;
  });
  const KeychainAnswer answer = co_await removing;
  if (answer.error != QKeychain::NoError && answer.error != QKeychain::EntryNotFound) {
    throw CredentialStoreException(answer.errorString.toStdString());
  }
}

void KeychainCredentialStore::dropPrefetched(const QString& key) {
  const QMutexLocker lock(&m_prefetchMutex);
  m_prefetched.remove(key);
}

CredentialStore& defaultCredentialStore() { return g_credentialStore ? *g_credentialStore : processKeychain(); }

KeychainCredentialStore* defaultKeychainCredentialStore() { return g_credentialStore ? nullptr : &processKeychain(); }

void setDefaultCredentialStore(CredentialStore* store) { g_credentialStore = store; }

}  // namespace tovan
