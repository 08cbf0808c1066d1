#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>

#include "core/errors/error.h"

namespace tovan {

// A download that did not complete. message() is for logs; tooLarge() tells a file over the size cap, whose
// text for the user is kTooLargeText.
class AttachmentDownloadException : public Error {
 public:
  enum class Reason { invalidAddress, network, tooLarge, write };
  AttachmentDownloadException(Reason reason, QString message)
      : Error(QStringLiteral("AttachmentDownloadException: ") + message),
        m_reason(reason),
        m_message(std::move(message)) {}
  Reason reason() const { return m_reason; }
  bool tooLarge() const { return m_reason == Reason::tooLarge; }
  const QString& message() const { return m_message; }

 private:
  Reason m_reason;
  QString m_message;
};

// Fetches an attachment's access address into a file. A download that fails leaves no file at the path.
class AttachmentDownloader {
 public:
  virtual ~AttachmentDownloader() = default;
  virtual QCoro::Task<void> download(QUrl address, QString filePath) = 0;
};

// Over a plain HTTP client of its own: no base address, no default headers, so no bearer token goes with an
// access address. Only http and https addresses with a host are fetched; redirects never lead from https to
// http; the body is written to the file as it arrives and the download stops at the size cap.
class HttpAttachmentDownloader final : public AttachmentDownloader {
 public:
  // Four times the largest file the client sends itself.
  static constexpr qint64 kDefaultMaxBytes = 200LL * 1024 * 1024;
  static QString tooLargeText(qint64 maxBytes);

  explicit HttpAttachmentDownloader(qint64 maxBytes = kDefaultMaxBytes) : m_maxBytes(maxBytes) {}

  QCoro::Task<void> download(QUrl address, QString filePath) override;

  // http or https with a host.
  static bool isDownloadableAddress(const QUrl& address);

 private:
  qint64 m_maxBytes;
};

}  // namespace tovan
