/*
 * Checks local files, sends them as one batch and sorts the answer into successes and failures;
 * separately, it hands out attachment accesses from a cache. An access request looks first in the
 * cache, then among the requests under way, and only then starts fetchAccess, which fills the
 * cache and wakes the waiters. Cache, pending requests and API sit in one shared State that
 * running coroutines hold themselves, so they don't depend on the repository's lifetime. The maps
 * have no lock, so calls must stay on one thread.
 */
#include "features/uploads/data/uploads_repository.h"

#include <QFile>
#include <QFileInfo>

#include "core/errors/file_system_error.h"
#include "core/network/api_call.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/time/clock.h"

namespace tovan {
namespace {

const QString kMismatchedPurposes = QStringLiteral("上传用途不一致，请重新选择文件。");
const QString kUploadFailed = QStringLiteral("文件上传失败，请稍后重试。");

// Only a missing message gets the default text; an empty one is kept. The envelope code becomes
// decimal text, while failures detected on this side use "-1".
ApiException envelopeFailure(qint64 code, const std::optional<QString>& message) {
  return ApiException(message.value_or(QStringLiteral("请求失败，请稍后重试。")), QString::number(code));
}

// The file part of an input; the file must exist and be readable now.
HttpMultipartPart filePart(const UploadLocalFileInput& input) {
  QFile file(input.filePath);
  if (!QFileInfo(input.filePath).isFile()) throw FileSystemError(input.filePath, QStringLiteral("No such file"));
  // Opening only tests that the file can be read: the handle closes on return, and the part is
  // given the path, not the contents.
  if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(input.filePath, file.errorString());
  return HttpMultipartPart::file(QStringLiteral("file"), input.filePath, input.fileName.trimmed());
}

PreparedUploadBatchResult mapBatch(const PreparedUploadBatchResponse& data) {
  PreparedUploadBatchResult result;
  for (const PreparedUploadFileResult& file : data.files) {
    // A file flagged as successful but without an attachment counts as a failure, so each success
    // carries a real upload.
    if (file.success && file.attachment) {
      result.successes.append({file.index, *file.attachment});
    } else if (file.error) {
      result.failures.append({file.error->code, file.error->message});
    } else {
      result.failures.append({std::nullopt, kUploadFailed});
    }
  }
  return result;
}

}  // namespace

UploadsRepository::UploadsRepository(std::shared_ptr<UploadsApi> api) : m_state(std::make_shared<State>()) {
  m_state->api = std::move(api);
}

std::shared_ptr<UploadsRepository> UploadsRepository::create(std::optional<QString> accessToken) {
  auto client = HttpClientFactory(ApiConfig::resolve()).create(std::move(accessToken), HttpTimeoutConfig::uploads());
  return std::make_shared<UploadsRepository>(UploadsApi::create(std::move(client)));
}

QCoro::Task<PreparedUploadBatchResult> UploadsRepository::prepareAndUploadLocalFiles(QList<UploadLocalFileInput> inputs,
                                                                                     HttpSendProgress progress) {
  if (inputs.isEmpty()) co_return PreparedUploadBatchResult{};
  const QString purpose = inputs.first().purpose.trimmed();
  for (const UploadLocalFileInput& input : inputs) {
    // A blank purpose is refused too, even for a single input, with the same message as a
    // mismatch.
    if (purpose.isEmpty() || input.purpose.trimmed() != purpose) {
      throw ApiException(kMismatchedPurposes, QStringLiteral("-1"));
    }
  }
  QList<HttpMultipartPart> parts;
  parts.reserve(inputs.size());
  // All parts are built before the request starts, so one missing file stops the whole batch.
  for (const UploadLocalFileInput& input : inputs) parts.append(filePart(input));

  // The local copy keeps the API alive while the coroutine is suspended; after this line no member
  // is touched.
  const std::shared_ptr<UploadsApi> api = m_state->api;
  QCoro::Task<PreparedUploadBatchEnvelope> uploading =
      mapped(api->uploadLocalFiles(purpose, std::move(parts), std::move(progress)));
  const PreparedUploadBatchEnvelope envelope = co_await std::move(uploading);
  if (envelope.code != 0) throw envelopeFailure(envelope.code, envelope.message);

  PreparedUploadBatchResult result = mapBatch(envelope.data);
  // A partly successful batch is returned with its failures listed. Only when nothing was stored
  // does the call throw, with the first failure's message and code; two files where one fails
  // therefore do not raise an exception.
  if (result.successes.isEmpty()) {
    if (result.failures.isEmpty()) throw ApiException(kUploadFailed, QStringLiteral("-1"));
    const PreparedUploadFailure& first = result.failures.first();
    throw ApiException(first.message, first.code ? QString::number(*first.code) : QStringLiteral("-1"));
  }
  co_return result;
}

QCoro::Task<PreparedUpload> UploadsRepository::prepareAndUploadLocalFile(QString filePath, QString fileName,
                                                                         QString purpose, HttpSendProgress progress) {
  QList<UploadLocalFileInput> inputs;
  inputs.append(UploadLocalFileInput{std::move(filePath), std::move(fileName), std::move(purpose)});
  const PreparedUploadBatchResult result = co_await prepareAndUploadLocalFiles(std::move(inputs), std::move(progress));
  // first() has an element here: the input list was not empty, and a batch without successes has
  // already thrown.
  co_return result.successes.first().upload;
}

// An access with no expiry, or one that can't be parsed, counts as fresh and is served from the
// cache without a new request. An expiry equal to the current time is already stale.
bool UploadsRepository::isFresh(const AttachmentAccess& access) {
  if (!access.expiresAt || access.expiresAt->trimmed().isEmpty()) return true;
  const QDateTime expiry = QDateTime::fromString(access.expiresAt->trimmed(), Qt::ISODateWithMs);
  if (!expiry.isValid()) return true;
  return expiry.toUTC() > defaultClock().nowUtc();
}

QCoro::Task<AttachmentAccess> UploadsRepository::getAttachmentAccess(QString attachmentId) {
  const QString id = attachmentId.trimmed();
  const std::shared_ptr<State> state = m_state;
  const auto cached = state->cache.constFind(id);
  if (cached != state->cache.constEnd() && isFresh(*cached)) co_return *cached;
  if (const auto pending = state->pending.constFind(id); pending != state->pending.constEnd()) {
    // The entry is copied because fetchAccess erases it from the map before the waiters resume.
    const OneShot<AttachmentAccess> shot = *pending;
    co_return co_await shot.wait();
  }
  OneShot<AttachmentAccess> shot;
  // Registered before the fetch starts, so a caller arriving during the request finds it and waits
  // instead of sending a second one.
  state->pending.insert(id, shot);
  co_return co_await fetchAccess(state, id, shot);
}

QCoro::Task<AttachmentAccess> UploadsRepository::fetchAccess(std::shared_ptr<State> state, QString id,
                                                             OneShot<AttachmentAccess> shot) {
  auto settle = [&](auto&& finish) {
    // The pending entry goes before the waiters are woken, so a waiter that asks again at once
    // does not join a finished request. The sameAs check leaves an entry belonging to another
    // fetch in place.
    if (const auto entry = state->pending.constFind(id); entry != state->pending.constEnd() && entry->sameAs(shot)) {
      state->pending.erase(entry);
    }
    finish();
  };
  try {
    QCoro::Task<AttachmentAccessEnvelope> loading = mapped(state->api->getAttachmentAccess(id));
    const AttachmentAccessEnvelope envelope = co_await std::move(loading);
    if (envelope.code != 0) {
      // Only a revoked access drops the cached entry; other failures leave the cache as it was.
      if (envelope.code == kAccessRevokedCode) state->cache.remove(id);
      throw envelopeFailure(envelope.code, envelope.message);
    }
    if (!envelope.data) throw ApiException(QStringLiteral("附件访问响应缺少 data。"), QStringLiteral("-1"));
    // Cached before settling, so callers woken by the completion already find the new access.
    state->cache.insert(id, *envelope.data);
    const AttachmentAccess access = *envelope.data;
    settle([&] { shot.complete(access); });
    co_return access;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // The waiters receive the same error that is rethrown to the caller who started the fetch.
    settle([&] { shot.fail(error); });
    std::rethrow_exception(error);
  }
}

}  // namespace tovan
