#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

class QPluginLoader;

namespace tovan {

class DocumentPreviewEngine;

// Finds and loads the document preview module (PDF and DOCX) the first time a preview asks for it, so that the
// program starts without QtPdf and libzip. The module is looked for in each folder in turn; a failure is
// reported and tried again on the next request. Thread-safe: previews read their files on worker threads.
class DocumentPreviewModule {
 public:
  explicit DocumentPreviewModule(QStringList folders);
  ~DocumentPreviewModule();
  DocumentPreviewModule(const DocumentPreviewModule&) = delete;
  DocumentPreviewModule& operator=(const DocumentPreviewModule&) = delete;

  // The program's own: its folder, then lib/tovan beside the folder (the build tree and an installed tree).
  static DocumentPreviewModule& shared();
  static QStringList defaultFolders();
  // The module's file name in a folder.
  static QString fileName();

  // The engine, loaded on first use; nullptr when the module cannot be found or loaded.
  DocumentPreviewEngine* engine();
  bool isLoaded() const;

 private:
  const QStringList m_folders;
  mutable QMutex m_mutex;
  std::unique_ptr<QPluginLoader> m_loader;
  DocumentPreviewEngine* m_engine = nullptr;
};

}  // namespace tovan
