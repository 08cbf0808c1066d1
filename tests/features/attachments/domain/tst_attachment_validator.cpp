/*
 * Checks which attachments may be sent in a chat or used as an avatar, and which message a refusal
 * carries. The validator works from name, MIME type and size alone, so no file is created. Both
 * purposes go through the same call and differ in allowed formats and size limits. The last test
 * covers the helpers that take names, extensions and image types out of paths.
 */
#include <QtTest>

#include "features/attachments/domain/attachment_file_names.h"
#include "features/attachments/domain/attachment_validator.h"

using namespace tovan;

class TestAttachmentValidator : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void chatRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");  // empty: accepted
    const QString image = QStringLiteral("暂不支持该图片格式");
    const QString file = QStringLiteral("暂不支持该文件格式");
    const QString imageTooLarge = QStringLiteral("图片过大，无法发送");
    const QString fileTooLarge = QStringLiteral("文件过大，无法发送");
    // Case and outer blanks do not matter, in the name or in the type.
    QTest::newRow("upper-case image") << QStringLiteral("Photo.JPG") << QStringLiteral("IMAGE/JPEG ") << 10LL
                                      << QString();
    QTest::newRow("upper-case markdown") << QStringLiteral("notes.MD") << QStringLiteral("text/markdown") << 10LL
                                         << QString();
    // The last extension alone counts, so "gz" is judged and refused as a file format.
    QTest::newRow("tar.gz") << QStringLiteral("archive.tar.gz") << QStringLiteral("application/gzip") << 10LL << file;
    QTest::newRow("webp") << QStringLiteral("shot.webp") << QStringLiteral("image/webp") << 10LL << image;
    // The extension is unknown, but the image type makes the refusal speak of an image and not of
    // a file.
    QTest::newRow("unknown extension, image type")
        << QStringLiteral("x.raw") << QStringLiteral("image/x-raw") << 10LL << image;
    // A permitted extension is not enough: a type outside the allowed image types still causes a
    // refusal.
    QTest::newRow("png named jpg, bad type")
        << QStringLiteral("a.jpg") << QStringLiteral("image/webp") << 10LL << image;
    // The limit is inclusive: 10 × 1024 × 1024 = 10,485,760 bytes pass, and one byte more is
    // refused.
    QTest::newRow("image at limit") << QStringLiteral("a.png") << QStringLiteral("image/png") << 10'485'760LL
                                    << QString();
    QTest::newRow("image one over") << QStringLiteral("a.png") << QStringLiteral("image/png") << 10'485'761LL
                                    << imageTooLarge;
    // An empty file shares the message for one that is too large, so that text does not prove a
    // big file.
    QTest::newRow("empty image") << QStringLiteral("a.gif") << QStringLiteral("image/gif") << 0LL << imageTooLarge;
    // Other files have a limit of their own, 50 × 1024 × 1024 = 52,428,800 bytes, also inclusive.
    QTest::newRow("file at limit") << QStringLiteral("a.pdf") << QStringLiteral("application/pdf") << 52'428'800LL
                                   << QString();
    QTest::newRow("file one over") << QStringLiteral("a.zip") << QStringLiteral("application/zip") << 52'428'801LL
                                   << fileTooLarge;
    QTest::newRow("empty file") << QStringLiteral("a.doc") << QString() << 0LL << fileTooLarge;
    // A name ending in a point has no extension, and the valid PDF type does not make up for it.
    QTest::newRow("trailing point") << QStringLiteral("report.") << QStringLiteral("application/pdf") << 10LL << file;
    // Here the text after a leading point counts as the extension, so ".png" is accepted as an
    // image.
    QTest::newRow("only point and png") << QStringLiteral(".png") << QStringLiteral("image/png") << 10LL << QString();
  }
  void chatRule() {
    QFETCH(QString, name);
    QFETCH(QString, mimeType);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    const AttachmentValidationResult result =
        AttachmentValidator::validate(name, mimeType, size, AttachmentPurpose::chatFile);
    QCOMPARE(result.ok, message.isEmpty());
    QCOMPARE(result.message, message);
    // The kind is compared on acceptance alone, and it must agree with what the resolver finds
    // from the name.
    if (result.ok) QCOMPARE(result.kind, AttachmentValidator::resolveChatAttachmentKind(name));
  }

  void avatarRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");
    const QString tooLarge = QStringLiteral("头像图片过大或损坏，请重新选择");
    // The avatar limit is 5 × 1024 × 1024 = 5,242,880 bytes, half that of a chat image, and again
    // inclusive.
    QTest::newRow("ok") << QStringLiteral("me.jpeg") << QStringLiteral("image/jpg") << 5'242'880LL << QString();
    QTest::newRow("over") << QStringLiteral("me.png") << QStringLiteral("image/png") << 5'242'881LL << tooLarge;
    QTest::newRow("empty") << QStringLiteral("me.png") << QStringLiteral("image/png") << 0LL << tooLarge;
    // An image type cannot rescue a name with a document extension; the next row shows the
    // opposite case, where the type is at fault.
    QTest::newRow("pdf") << QStringLiteral("me.pdf") << QStringLiteral("image/png") << 10LL
                         << QStringLiteral("暂不支持该图片格式");
    QTest::newRow("bad type") << QStringLiteral("me.png") << QStringLiteral("image/webp") << 10LL
                              << QStringLiteral("暂不支持该图片格式");
  }
  void avatarRule() {
    QFETCH(QString, name);
    QFETCH(QString, mimeType);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    const AttachmentValidationResult result =
        AttachmentValidator::validate(name, mimeType, size, AttachmentPurpose::avatar);
    QCOMPARE(result.message, message);
    // An accepted avatar is an image, and a refusal carries no kind at all.
    QCOMPARE(result.kind, result.ok ? std::optional(ChatAttachmentKind::image) : std::nullopt);
  }

  void fileNameHelpers() {
    QCOMPARE(attachmentFileNameFromPath(QStringLiteral(" C:\\Users\\me\\照片.png ")), QStringLiteral("照片.png"));
    // A path that ends in a separator has no last segment, so the whole path comes back, with its
    // backslashes turned into slashes.
    QCOMPARE(attachmentFileNameFromPath(QStringLiteral("C:\\Users\\me\\")), QStringLiteral("C:/Users/me/"));
    QCOMPARE(attachmentFileNameFromPath(QStringLiteral("plain.md")), QStringLiteral("plain.md"));
    QCOMPARE(attachmentImageMimeTypeFromFileName(QStringLiteral("IMG_1.HEIC")), QStringLiteral("image/heic"));
    QCOMPARE(attachmentImageMimeTypeFromFileName(QStringLiteral("raw.DNG")), QStringLiteral("image/x-adobe-dng"));
    // Without an extension there is nothing to look up, so the generic binary type is returned
    // instead of an empty string.
    QCOMPARE(attachmentImageMimeTypeFromFileName(QStringLiteral("noext")), QStringLiteral("application/octet-stream"));
    QCOMPARE(attachmentFileExtension(QStringLiteral(".png")), QStringLiteral("png"));
  }
};

QTEST_GUILESS_MAIN(TestAttachmentValidator)
#include "tst_attachment_validator.moc"
