#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>

namespace tovan {

class CredentialStore;
class PreferenceStore;

// Wipes everything the application keeps on this computer: every key of the key-value store and the stored
// login's protected token, the attachments folder, the contents of the application's temporary folder and
// the cache of downloaded images.
class LocalAppDataResetService {
 public:
  struct Operations {
    std::function<QCoro::Task<PreferenceStore*>()> openPreferenceStore;
    // The per-user folder whose "attachments" folder holds the application's documents.
    std::function<QString()> documentsDirectory;
    // The application's temporary folder; its contents are removed, the folder stays.
    std::function<QString()> temporaryDirectory;
    std::function<void()> clearNetworkImageCache;
  };

  // credentials: where the protected token lives; nullptr means the process-wide store at the time of a reset.
  explicit LocalAppDataResetService(Operations operations, CredentialStore* credentials = nullptr);

  // Each step in order: the stored keys and the token, the attachments, the temporary files, the image cache.
  // The first failure stops the rest and is thrown; what earlier steps removed stays removed. Links are
  // deleted as links, never followed.
  QCoro::Task<void> clearAllLocalData() const;

 private:
  static QCoro::Task<void> run(Operations operations, CredentialStore* credentials);
  static QCoro::Task<void> clearPreferences(Operations operations, CredentialStore* credentials);
  static void deleteKnownDocumentData(const QString& documentsDirectory);
  static void clearDirectoryContents(const QString& directory);
  static void deleteIfExists(const QString& path);

  Operations m_operations;
  CredentialStore* m_credentials;
};

}  // namespace tovan
