/*
 * Streams one HTTP reply into a file under a byte cap and reports the outcome as a normal return
 * or an AttachmentDownloadException. download() checks the address, opens the file, starts the
 * request and suspends while the sink writes on the reply's signals. Once the reply has finished,
 * it drains the rest, reads the sink's flags, closes the file and removes it on failure. Those
 * flags are never reset, and they tell an abort made by the sink from a real network error.
 */
#include "features/attachments/data/attachment_downloader.h"

#include <qcoro/qcoronetworkreply.h>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <memory>

namespace tovan {

// Writes a reply's body into a file as it arrives and aborts the reply past the size cap.
class AttachmentDownloadSink : public QObject {
 public:
  AttachmentDownloadSink(QNetworkReply* reply, QFile* file, qint64 maxBytes)
      : m_reply(reply), m_file(file), m_maxBytes(maxBytes) {
    connect(reply, &QNetworkReply::metaDataChanged, this, &AttachmentDownloadSink::checkDeclaredSize);
    connect(reply, &QNetworkReply::readyRead, this, &AttachmentDownloadSink::drain);
  }

  // Reads what is left once the reply finished.
  void finish() {
    if (!m_overCap && !m_writeFailed) drain();
  }
  bool overCap() const { return m_overCap; }
  bool writeFailed() const { return m_writeFailed; }

 private:
  // Stops an oversized download before its body is stored. A reply may declare no length, so
  // drain() counts the bytes as well.
  void checkDeclaredSize() {
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBytes) stop(true);
  }
  void drain() {
    if (m_overCap || m_writeFailed) return;
    while (m_reply->bytesAvailable() > 0) {
      const QByteArray chunk = m_reply->read(256 * 1024);
      if (chunk.isEmpty()) break;
      // Counted before writing, so the file never grows past the cap. With a cap of 100 and 60
      // bytes written, a chunk of 50 gives 110 and is dropped whole; reaching exactly 100 is
      // allowed.
      m_written += chunk.size();
      if (m_written > m_maxBytes) {
        stop(true);
        return;
      }
      if (m_file->write(chunk) != chunk.size()) {
        stop(false);
        return;
      }
    }
  }
  // The flag is set before abort() because abort() can emit signals at once, and a re-entered
  // drain() must already see it.
  void stop(bool overCap) {
    (overCap ? m_overCap : m_writeFailed) = true;
    m_reply->abort();
  }

  QNetworkReply* m_reply;
  QFile* m_file;
  qint64 m_maxBytes;
  qint64 m_written = 0;
  bool m_overCap = false;
  bool m_writeFailed = false;
};

// Whole megabytes, rounded down: 209715200 bytes give 200.
QString HttpAttachmentDownloader::tooLargeText(qint64 maxBytes) {
  return QStringLiteral("文件超过 %1 MB，无法下载").arg(maxBytes / (1024 * 1024));
}

bool HttpAttachmentDownloader::isDownloadableAddress(const QUrl& address) {
  const QString scheme = address.scheme().toLower();
  return address.isValid() && (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) &&
         !address.host().isEmpty();
}

QCoro::Task<void> HttpAttachmentDownloader::download(QUrl address, QString filePath) {
  using Reason = AttachmentDownloadException::Reason;
  if (!isDownloadableAddress(address)) {
    throw AttachmentDownloadException(Reason::invalidAddress, QStringLiteral("Invalid attachment access url"));
  }
  // Copied before the suspension, so nothing after the co_await reads a member of the downloader.
  const qint64 maxBytes = m_maxBytes;
  auto file = std::make_unique<QFile>(filePath);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw AttachmentDownloadException(Reason::write, QStringLiteral("Cannot write ") + filePath);
  }
  auto network = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request(address);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  // A stalled transfer fails instead of hanging the open action.
  request.setTransferTimeout(60'000);
  // Declared after the manager, so it is destroyed first; the manager is its parent and would
  // otherwise delete it a second time.
  std::unique_ptr<QNetworkReply> reply(network->get(request));
  // Holds raw pointers to the reply and the file, so it is declared after both and goes away
  // before them.
  auto sink = std::make_unique<AttachmentDownloadSink>(reply.get(), file.get(), maxBytes);
  co_await qCoro(reply.get()).waitForFinished();
  sink->finish();
  const bool overCap = sink->overCap();
  // flush() brings out errors of writes that were still buffered, such as a full disk.
  const bool writeFailed = sink->writeFailed() || !file->flush();
  // An HTTP status such as 404 also sets an error, so an error page already streamed into the file
  // is removed below.
  const bool networkFailed = reply->error() != QNetworkReply::NoError;
  const QString networkError = reply->errorString();
  file->close();
  if (overCap || writeFailed || networkFailed) {
    QFile::remove(filePath);
    // The order matters: the sink's abort() also leaves a network error on the reply, so the cap
    // and write causes are tested first.
    if (overCap) throw AttachmentDownloadException(Reason::tooLarge, tooLargeText(maxBytes));
    if (writeFailed) throw AttachmentDownloadException(Reason::write, QStringLiteral("Cannot write ") + filePath);
    throw AttachmentDownloadException(Reason::network, networkError);
  }
}

}  // namespace tovan
