#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace tovan {

// One part of a "multipart/form-data" body: a text field, or a file streamed from disk when it is sent.
struct HttpMultipartPart {
  QString name;
  // The value of a text field.
  QByteArray value;
  // The local file of a file part (empty for a text field) and the file name the part carries.
  QString filePath;
  QString fileName;

  bool isFile() const { return !filePath.isEmpty(); }

  static HttpMultipartPart field(QString name, QByteArray value) { return {std::move(name), std::move(value), {}, {}}; }
  static HttpMultipartPart file(QString name, QString filePath, QString fileName) {
    return {std::move(name), {}, std::move(filePath), std::move(fileName)};
  }
};

// A "multipart/form-data" request body, parts in order. Files are opened when the request is sent, so a
// retried request streams them again.
struct HttpMultipartBody {
  QList<HttpMultipartPart> parts;
};

// Reports the bytes of a request body sent so far and the body's total size, on the client's thread.
using HttpSendProgress = std::function<void(qint64 sentBytes, qint64 totalBytes)>;

}  // namespace tovan
