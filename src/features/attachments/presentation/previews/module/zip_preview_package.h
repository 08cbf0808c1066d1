#pragma once

#include "features/attachments/presentation/previews/document_preview_engine.h"

struct zip;

namespace tovan {

// A zip package read with libzip, part by part.
class ZipPreviewPackage final : public PreviewPackage {
 public:
  // nullptr when the file cannot be opened as a zip archive.
  static std::unique_ptr<ZipPreviewPackage> open(const QString& path);
  ~ZipPreviewPackage() override;
  ZipPreviewPackage(const ZipPreviewPackage&) = delete;
  ZipPreviewPackage& operator=(const ZipPreviewPackage&) = delete;

  Part read(const char* name, qint64 maxBytes, QByteArray& bytes) override;

 private:
  explicit ZipPreviewPackage(zip* archive) : m_zip(archive) {}

  zip* m_zip;
};

}  // namespace tovan
