#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/json/json_value.h"
#include "features/uploads/data/prepared_upload.h"

namespace tovan {

// The server's error record of one file that was not stored.
struct PreparedUploadError {
  qint64 code = 0;
  QString message;

  static PreparedUploadError fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const PreparedUploadError&, const PreparedUploadError&) = default;
};

// The outcome of one file of a batch; index is the file's position in the request as the server gives it.
struct PreparedUploadFileResult {
  qint64 index = 0;
  QString fileName;
  bool success = false;
  std::optional<PreparedUpload> attachment;
  std::optional<PreparedUploadError> error;

  static PreparedUploadFileResult fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const PreparedUploadFileResult&, const PreparedUploadFileResult&) = default;
};

// Counts the server reports with a batch; kept, not used for decisions.
struct PreparedUploadSummary {
  qint64 total = 0;
  qint64 succeeded = 0;
  qint64 failed = 0;

  static PreparedUploadSummary fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const PreparedUploadSummary&, const PreparedUploadSummary&) = default;
};

struct PreparedUploadBatchResponse {
  // Empty when the key is missing or not a list.
  QList<PreparedUploadFileResult> files;
  std::optional<PreparedUploadSummary> summary;

  static PreparedUploadBatchResponse fromJson(const JsonObject& json);
  JsonObject toJson() const;
  friend bool operator==(const PreparedUploadBatchResponse&, const PreparedUploadBatchResponse&) = default;
};

// The answer of POST "/api/v1/uploads/prepare"; a missing code reads as 0, missing data as an empty response.
struct PreparedUploadBatchEnvelope {
  qint64 code = 0;
  PreparedUploadBatchResponse data;
  std::optional<QString> message;

  static PreparedUploadBatchEnvelope fromJson(const JsonObject& json);
  JsonObject toJson() const;
};

}  // namespace tovan
