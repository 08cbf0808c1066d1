#pragma once

#include <QObject>

#include "features/attachments/presentation/previews/document_preview_engine.h"

namespace tovan {

// The root object of the document preview module: PDF through QtPdf, zip packages through libzip.
class DocumentPreviewPlugin : public QObject, public DocumentPreviewEngine {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID TOVAN_DOCUMENT_PREVIEW_ENGINE_IID)
  Q_INTERFACES(tovan::DocumentPreviewEngine)
 public:
  using QObject::QObject;

  std::unique_ptr<PreviewPdfDocument> openPdf(const QByteArray& bytes) override;
  std::unique_ptr<PreviewPackage> openPackage(const QString& path) override;
};

}  // namespace tovan
