/*
 * Lets code that knows only the upload port reach the repository: each call moves its arguments on
 * and returns the repository's task as it is, so results, exceptions and progress reports pass
 * through unchanged. No state is kept besides the shared repository.
 */
#pragma once

#include <memory>

#include "features/uploads/data/prepared_upload_gateway.h"
#include "features/uploads/data/uploads_repository.h"

namespace tovan {

// The chat's upload port over an UploadsRepository.
class UploadsRepositoryGateway final : public PreparedUploadGateway {
 public:
  // The repository must not be null, since both calls use it without a check. Sharing ownership
  // keeps it alive as long as this gateway.
  explicit UploadsRepositoryGateway(std::shared_ptr<UploadsRepository> repository)
      : m_repository(std::move(repository)) {}

  QCoro::Task<PreparedUploadBatchResult> prepareAndUploadLocalFiles(QList<UploadLocalFileInput> inputs,
                                                                    HttpSendProgress progress = {}) override {
    return m_repository->prepareAndUploadLocalFiles(std::move(inputs), std::move(progress));
  }
  QCoro::Task<PreparedUpload> prepareAndUploadLocalFile(QString filePath, QString fileName, QString purpose,
                                                        HttpSendProgress progress = {}) override {
    return m_repository->prepareAndUploadLocalFile(std::move(filePath), std::move(fileName), std::move(purpose),
                                                   std::move(progress));
  }

 private:
  std::shared_ptr<UploadsRepository> m_repository;
};

}  // namespace tovan
