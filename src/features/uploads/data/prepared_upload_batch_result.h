#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "features/uploads/data/prepared_upload.h"

namespace tovan {

// One file the server stored; index is the server's index of the file in the batch.
struct PreparedUploadSuccess {
  qint64 index = 0;
  PreparedUpload upload;
  friend bool operator==(const PreparedUploadSuccess&, const PreparedUploadSuccess&) = default;
};

// One file the server did not store; code is none when the server gave no error record.
struct PreparedUploadFailure {
  std::optional<qint64> code;
  QString message;
  friend bool operator==(const PreparedUploadFailure&, const PreparedUploadFailure&) = default;
};

// The outcome of a batch upload, both lists in the order of the server's file list.
struct PreparedUploadBatchResult {
  QList<PreparedUploadSuccess> successes;
  QList<PreparedUploadFailure> failures;
};

}  // namespace tovan
