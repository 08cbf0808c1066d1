#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace tovan::testing {

class FakeBackend;

// The upload side of the server over a FakeBackend, kept in memory: POST "/api/v1/uploads/prepare" stores the
// "file" parts of a multipart form under the ids "att-1", ..., GET "/api/v1/attachments/{id}/access" grants
// a 10-minute address, and GET "/files/{id}" serves the stored bytes.
class FakeUploadsServer : public QObject {
 public:
  static constexpr int kAccessRevokedCode = 2051;
  static constexpr int kBadPurposeCode = 4000;
  static constexpr int kRejectedFileCode = 4001;

  struct StoredFile {
    QString id;
    QString name;
    QString mimeType;
    QString kind;
    QString purpose;
    QByteArray bytes;
  };

  explicit FakeUploadsServer(FakeBackend* backend, QObject* parent = nullptr);

  // Later uploads of a file of this name are refused with kRejectedFileCode and the message.
  void rejectFileNamed(const QString& fileName, const QString& message = QStringLiteral("文件被拒绝"));
  // Stores a file as an upload would (for access tests).
  QString store(const QString& name, const QByteArray& bytes, const QString& purpose = QStringLiteral("chat_file"));
  // Access to the attachment is refused with kAccessRevokedCode from now on.
  void revoke(const QString& id);

  QList<StoredFile> files() const;
  StoredFile file(const QString& id) const { return m_files.value(id); }

 private:
  void serve();

  FakeBackend* m_backend;
  QHash<QString, StoredFile> m_files;
  QStringList m_order;
  QHash<QString, QString> m_rejected;
  int m_next = 0;
};

}  // namespace tovan::testing
