#include "core/storage/credential_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace tovan {
namespace {

CredentialStore* g_credentialStore = nullptr;

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
  auto* job = new QKeychain::ReadPasswordJob(m_service);
  job->setKey(key);
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  std::unique_ptr<QKeychain::ReadPasswordJob> owner(job);
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) throw CredentialStoreException(job->errorString().toStdString());
  co_return job->textData();
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString secret) {
  auto* job = new QKeychain::WritePasswordJob(m_service);
  job->setKey(key);
  job->setTextData(secret);
  std::unique_ptr<QKeychain::WritePasswordJob> owner(job);
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  if (job->error() != QKeychain::NoError) throw CredentialStoreException(job->errorString().toStdString());
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key) {
  auto* job = new QKeychain::DeletePasswordJob(m_service);
  job->setKey(key);
  std::unique_ptr<QKeychain::DeletePasswordJob> owner(job);
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    throw CredentialStoreException(job->errorString().toStdString());
  }
}

CredentialStore& defaultCredentialStore() {
  static KeychainCredentialStore keychain;
  return g_credentialStore ? *g_credentialStore : keychain;
}

void setDefaultCredentialStore(CredentialStore* store) { g_credentialStore = store; }

}  // namespace tovan
