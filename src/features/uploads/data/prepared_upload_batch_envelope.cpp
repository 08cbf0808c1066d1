/*
 * Converts the answer to a batch upload between JSON and nested records. The envelope reads its
 * response, the response reads a result for each file and the summary, and each result reads its
 * attachment or error; writing goes down the same path. Objects that may be absent pass through
 * one helper that keeps "not there" apart from "there but empty".
 */
#include "features/uploads/data/prepared_upload_batch_envelope.h"

#include "features/uploads/data/uploads_json_readers.h"

namespace tovan {

using namespace uploads_json;

namespace {
// T needs a static fromJson that takes a JsonObject. Only an absent value gives none: an "error"
// holding plain text still yields an error record, with empty fields, because mapFrom turns a
// non-object into an empty object.
template <typename T>
std::optional<T> optionalRecord(const JsonValue& value) {
  if (value.isAbsent()) return std::nullopt;
  return T::fromJson(mapFrom(value));
}
}  // namespace

PreparedUploadError PreparedUploadError::fromJson(const JsonObject& json) {
  return {integerFrom(json.value(QLatin1StringView("code"))), textFrom(json.value(QLatin1StringView("message")))};
}

JsonObject PreparedUploadError::toJson() const {
  return {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

PreparedUploadFileResult PreparedUploadFileResult::fromJson(const JsonObject& json) {
  // The success flag, attachment and error are read independently and not checked against each
  // other, so a result can report success and still carry no attachment.
  return {
      .index = integerFrom(json.value(QLatin1StringView("index"))),
      .fileName = textFrom(json.value(QLatin1StringView("file_name"))),
      .success = flagFrom(json.value(QLatin1StringView("success"))),
      .attachment = optionalRecord<PreparedUpload>(json.value(QLatin1StringView("attachment"))),
      .error = optionalRecord<PreparedUploadError>(json.value(QLatin1StringView("error"))),
  };
}

JsonObject PreparedUploadFileResult::toJson() const {
  return {{QStringLiteral("index"), index},
          {QStringLiteral("file_name"), fileName},
          {QStringLiteral("success"), success},
          {QStringLiteral("attachment"), attachment ? JsonValue(attachment->toJson()) : JsonValue(nullptr)},
          {QStringLiteral("error"), error ? JsonValue(error->toJson()) : JsonValue(nullptr)}};
}

PreparedUploadSummary PreparedUploadSummary::fromJson(const JsonObject& json) {
  // The three counts are positional and share one type, so changing their declaration order would
  // swap them without a compile error.
  return {integerFrom(json.value(QLatin1StringView("total"))), integerFrom(json.value(QLatin1StringView("succeeded"))),
          integerFrom(json.value(QLatin1StringView("failed")))};
}

JsonObject PreparedUploadSummary::toJson() const {
  return {
      {QStringLiteral("total"), total}, {QStringLiteral("succeeded"), succeeded}, {QStringLiteral("failed"), failed}};
}

PreparedUploadBatchResponse PreparedUploadBatchResponse::fromJson(const JsonObject& json) {
  PreparedUploadBatchResponse response;
  for (const JsonValue& item : json.value(QLatin1StringView("files")).toArray()) {
    // An element that is not an object is not skipped but becomes an empty result, so the list
    // keeps the server's length and order: two elements give two results even if the second is a
    // bare number.
    response.files.append(PreparedUploadFileResult::fromJson(mapFrom(item)));
  }
  response.summary = optionalRecord<PreparedUploadSummary>(json.value(QLatin1StringView("summary")));
  return response;
}

JsonObject PreparedUploadBatchResponse::toJson() const {
  JsonArray list;
  list.reserve(files.size());
  for (const auto& file : files) list.append(file.toJson());
  return {{QStringLiteral("files"), list},
          {QStringLiteral("summary"), summary ? JsonValue(summary->toJson()) : JsonValue(nullptr)}};
}

PreparedUploadBatchEnvelope PreparedUploadBatchEnvelope::fromJson(const JsonObject& json) {
  // Data is not optional here, so a null "data" becomes an empty response, and toJson then writes
  // it as an object with an empty "files" list and a null "summary".
  return {integerFrom(json.value(QLatin1StringView("code"))),
          PreparedUploadBatchResponse::fromJson(mapFrom(json.value(QLatin1StringView("data")))),
          optionalTextFrom(json.value(QLatin1StringView("message")))};
}

JsonObject PreparedUploadBatchEnvelope::toJson() const {
  return {{QStringLiteral("code"), code},
          {QStringLiteral("data"), data.toJson()},
          {QStringLiteral("message"), toJsonValue(message)}};
}

}  // namespace tovan
