#include "features/attachments/presentation/previews/document_preview_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QThread>

#include "features/attachments/presentation/previews/document_preview_engine.h"

namespace tovan {
namespace {

Q_LOGGING_CATEGORY(lcDocumentPreviewModule, "tovan.attachments.previews")

}  // namespace

DocumentPreviewModule::DocumentPreviewModule(QStringList folders) : m_folders(std::move(folders)) {}

// Releases the loader only: the module itself stays loaded, as previews may still hold its objects.
DocumentPreviewModule::~DocumentPreviewModule() = default;

DocumentPreviewModule& DocumentPreviewModule::shared() {
  // Never destroyed: the module stays loaded until the process ends.
  static auto* module = new DocumentPreviewModule(defaultFolders());
  return *module;
}

QStringList DocumentPreviewModule::defaultFolders() {
  const QString own = QCoreApplication::applicationDirPath();
  return {own, QDir::cleanPath(own + QStringLiteral("/../lib/tovan"))};
}

QString DocumentPreviewModule::fileName() { return QStringLiteral("libtovan_document_previews.so"); }

bool DocumentPreviewModule::isLoaded() const {
  const QMutexLocker lock(&m_mutex);
  return m_engine != nullptr;
}

DocumentPreviewEngine* DocumentPreviewModule::engine() {
  const QMutexLocker lock(&m_mutex);
  if (m_engine) return m_engine;
  QString path;
  for (const QString& folder : m_folders) {
    const QFileInfo candidate(QDir(folder).filePath(fileName()));
    if (candidate.isFile()) {
      path = candidate.absoluteFilePath();
      break;
    }
  }
  if (path.isEmpty()) {
    qCWarning(lcDocumentPreviewModule) << "document preview module not found in" << m_folders;
    return nullptr;
  }
  auto loader = std::make_unique<QPluginLoader>(path);
  QObject* root = loader->instance();
  auto* engine = qobject_cast<DocumentPreviewEngine*>(root);
  if (!engine) {
    qCWarning(lcDocumentPreviewModule) << "document preview module not loaded:" << path << loader->errorString();
    if (root) loader->unload();
    return nullptr;
  }
  // The root object may be made on a worker thread; it belongs with the application's objects.
  if (QCoreApplication* app = QCoreApplication::instance(); app && root->thread() != app->thread()) {
    root->moveToThread(app->thread());
  }
  m_loader = std::move(loader);
  m_engine = engine;
  return m_engine;
}

}  // namespace tovan
