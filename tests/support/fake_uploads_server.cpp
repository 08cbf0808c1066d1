/*
 * Answers uploads, access requests and downloads from files held in memory. An upload body is
 * split by parseForm(), each accepted file part goes through store(), and the id given there is
 * the key for the two GET handlers. The handlers, store(), revoke() and files() share a hash of
 * files by id and a list of ids that remembers the upload order, and both must change together.
 * Refusing one file does not fail the upload: its entry in the answer carries the error while the
 * others are stored.
 */
#include "fake_uploads_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QUrl>

#include "fake_backend.h"

namespace tovan::testing {
namespace {

// An absent fileName marks a plain form field. An empty but present one still makes the part a
// file.
struct FormPart {
  QByteArray name;
  std::optional<QByteArray> fileName;
  QByteArray body;
};

// A quoted parameter of a Content-Disposition header.
std::optional<QByteArray> dispositionParameter(const QByteArray& header, const QByteArray& key) {
  const QByteArray marker = key + "=\"";
  qsizetype start = -1;
  // The character before a hit decides whether it is a whole parameter name. In form-data;
  // filename="a.txt"; name="file" the first hit for name=" lies inside filename=" after an "e" and
  // is passed over; the second follows a space and yields file.
  for (qsizetype at = header.indexOf(marker); at >= 0; at = header.indexOf(marker, at + 1)) {
    if (at == 0 || header.at(at - 1) == ' ' || header.at(at - 1) == ';') {
      start = at + marker.size();
      break;
    }
  }
  if (start < 0) return std::nullopt;
  const qsizetype end = header.indexOf('"', start);
  if (end < 0) return std::nullopt;
  // The value ends at the first quote, so a quote inside a name has to arrive as %22, which is
  // decoded here.
  return QByteArray::fromPercentEncoding(header.mid(start, end - start));
}

// The parts of a "multipart/form-data" body; empty when the body does not parse.
QList<FormPart> parseForm(const QByteArray& contentType, const QByteArray& body) {
  const qsizetype at = contentType.indexOf("boundary=");
  if (!contentType.startsWith("multipart/form-data") || at < 0) return {};
  QByteArray boundary = contentType.mid(at + 9);
  // Takes the text between the quotes: for "abc" the closing quote is at 4, so 3 characters are
  // taken from position 1.
  if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
  const QByteArray delimiter = "--" + boundary;
  QList<FormPart> parts;
  qsizetype cursor = body.indexOf(delimiter);
  while (cursor >= 0) {
    cursor += delimiter.size();
    // Two dashes straight after the delimiter mark the end of the form.
    if (body.mid(cursor, 2) == "--") break;
    cursor += 2;  // CRLF after the delimiter
    const qsizetype headEnd = body.indexOf("\r\n\r\n", cursor);
    // Gives up the parts already read too, so a body cut short never passes for a smaller form.
    if (headEnd < 0) return {};
    FormPart part;
    for (const QByteArray& line : body.mid(cursor, headEnd - cursor).split('\n')) {
      // Splitting at the line feed leaves a carriage return on each line, which trimming removes.
      // Lower case serves the comparison only; the values keep their case.
      const QByteArray trimmed = line.trimmed();
      if (trimmed.toLower().startsWith("content-disposition:")) {
        part.name = dispositionParameter(trimmed, "name").value_or(QByteArray());
        part.fileName = dispositionParameter(trimmed, "filename");
      }
    }
    // The body runs to the next delimiter, so line breaks and binary data inside it survive. With
    // headEnd at 50 and next at 60 it starts at 54 and has 6 bytes. An empty body has next at
    // headEnd + 4 and length 0.
    const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headEnd + 4);
    if (next < 0) return {};
    part.body = body.mid(headEnd + 4, next - headEnd - 4);
    parts.append(part);
    // Steps over the line break only, leaving the cursor on the delimiter that the top of the loop
    // skips.
    cursor = next + 2;
  }
  return parts;
}

ScriptedResponse failure(int code, const QString& message) {
  return ScriptedResponse::envelope(QJsonValue::Null, code, message);
}

// Leaves out the bytes and any address; the handlers add access_url where they grant one.
QJsonObject attachmentJson(const FakeUploadsServer::StoredFile& file) {
  return {{QStringLiteral("attachment_id"), file.id},       {QStringLiteral("name"), file.name},
          {QStringLiteral("mime_type"), file.mimeType},     {QStringLiteral("kind"), file.kind},
          {QStringLiteral("purpose"), file.purpose},        {QStringLiteral("status"), QStringLiteral("ready")},
          {QStringLiteral("size_bytes"), file.bytes.size()}};
}

}  // namespace

FakeUploadsServer::FakeUploadsServer(FakeBackend* backend, QObject* parent) : QObject(parent), m_backend(backend) {
  serve();
}

// Names are compared exactly, and a second call for the same name replaces the message. The
// message must not be empty, since the upload handler takes an empty refusal as acceptance.
void FakeUploadsServer::rejectFileNamed(const QString& fileName, const QString& message) {
  m_rejected.insert(fileName, message);
}

QString FakeUploadsServer::store(const QString& name, const QByteArray& bytes, const QString& purpose) {
  const QString mimeType = QMimeDatabase().mimeTypeForFileNameAndData(name, bytes).name();
  // The counter only grows, so an id that was revoked is not given out again: after att-1 is
  // revoked the next file is att-2.
  StoredFile file{QStringLiteral("att-%1").arg(++m_next),
                  name,
                  mimeType,
                  mimeType.startsWith(QLatin1StringView("image/")) ? QStringLiteral("image") : QStringLiteral("file"),
                  purpose,
                  bytes};
  m_files.insert(file.id, file);
  m_order.append(file.id);
  return file.id;
}

void FakeUploadsServer::revoke(const QString& id) {
  m_files.remove(id);
  m_order.removeAll(id);
}

QList<FakeUploadsServer::StoredFile> FakeUploadsServer::files() const {
  QList<StoredFile> out;
  // The hash has no order of its own, so the list supplies it.
  for (const QString& id : m_order) out.append(m_files.value(id));
  return out;
}

void FakeUploadsServer::serve() {
  m_backend->handle("POST", QStringLiteral("/api/v1/uploads/prepare"), [this](const RecordedRequest& request) {
    // The purpose is looked up in a pass of its own because its field may come after the files in
    // the form. A body that does not parse has no parts and so ends in the bad purpose answer.
    const QList<FormPart> parts = parseForm(request.header("content-type"), request.body);
    QString purpose;
    for (const FormPart& part : parts) {
      if (part.name == "purpose" && !part.fileName) purpose = QString::fromUtf8(part.body);
    }
    if (purpose != QLatin1StringView("chat_file") && purpose != QLatin1StringView("avatar")) {
      return failure(kBadPurposeCode, QStringLiteral("上传用途无效"));
    }
    QJsonArray results;
    int index = 0;
    int stored = 0;
    for (const FormPart& part : parts) {
      if (part.name != "file" || !part.fileName) continue;
      const QString name = QString::fromUtf8(*part.fileName);
      // Counts file parts only, refused ones included, so it ends as the total. Three files of
      // which one is empty give total 3, succeeded 2 and failed 1.
      QJsonObject result{{QStringLiteral("index"), index++}, {QStringLiteral("file_name"), name}};
      QString refusal;
      if (m_rejected.contains(name)) refusal = m_rejected.value(name);
      // Comes second, so an empty file reports this message even when its name is also on the
      // rejected list.
      if (part.body.isEmpty()) refusal = QStringLiteral("文件为空");
      if (refusal.isEmpty()) {
        const QString id = store(name, part.body, purpose);
        result.insert(QStringLiteral("success"), true);
        QJsonObject attachment = attachmentJson(m_files.value(id));
        // An avatar is public: its answer carries the long-term address.
        if (purpose == QLatin1StringView("avatar")) {
          attachment.insert(QStringLiteral("access_url"), QString(m_backend->baseUrl() + QStringLiteral("/files/") +
                                                                  QString::fromUtf8(QUrl::toPercentEncoding(id))));
        }
        result.insert(QStringLiteral("attachment"), attachment);
        ++stored;
      } else {
        result.insert(QStringLiteral("success"), false);
        result.insert(QStringLiteral("error"),
                      QJsonObject{{QStringLiteral("code"), kRejectedFileCode}, {QStringLiteral("message"), refusal}});
      }
      results.append(result);
    }
    return ScriptedResponse::envelope(
        QJsonObject{{QStringLiteral("files"), results},
                    {QStringLiteral("summary"), QJsonObject{{QStringLiteral("total"), index},
                                                            {QStringLiteral("succeeded"), stored},
                                                            {QStringLiteral("failed"), index - stored}}}});
  });

  m_backend->handle("GET", QStringLiteral("/api/v1/attachments/{}/access"), [this](const RecordedRequest& request) {
    // The leading slash makes section 0 empty, so in /api/v1/attachments/att-1/access the id is
    // section 4.
    const QString id = QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), 4, 4).toUtf8());
    if (!m_files.contains(id)) return failure(kAccessRevokedCode, QStringLiteral("附件不可访问"));
    QJsonObject access = attachmentJson(m_files.value(id));
    access.remove(QStringLiteral("status"));
    access.insert(QStringLiteral("access_url"), QString(m_backend->baseUrl() + QStringLiteral("/files/") +
                                                        QString::fromUtf8(QUrl::toPercentEncoding(id))));
    // The expiry is only reported: the download handler looks at the id and not at the time.
    access.insert(QStringLiteral("expires_at"),
                  QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODateWithMs));
    return ScriptedResponse::envelope(access);
  });

  m_backend->handle("GET", QStringLiteral("/files/{}"), [this](const RecordedRequest& request) {
    const QString id = QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), 2, 2).toUtf8());
    // A plain 404 rather than an envelope with a code, unlike the refusals of the API paths.
    if (!m_files.contains(id)) return ScriptedResponse::json(QJsonObject{}, 404);
    const StoredFile file = m_files.value(id);
    ScriptedResponse response;
    response.body = file.bytes;
    response.withHeader("Content-Type", file.mimeType.toUtf8());
    return response;
  });
}

}  // namespace tovan::testing
