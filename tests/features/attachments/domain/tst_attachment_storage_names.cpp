/*
 * Pins down the rules that turn outside text into names for storage, and the choice of preview for
 * an attachment. The tables feed plain functions without touching the disk. Ids and file names are
 * cleaned differently: an id with nothing usable becomes empty, while a file name falls back to
 * "attachment". Cache extensions and previews are worked out from the name and the MIME type
 * together.
 */
#include <QtTest>

#include "features/attachments/domain/attachment_preview_capability.h"
#include "features/attachments/domain/attachment_storage_names.h"

using namespace tovan;

// Lets the enum serve as a column type in a test table, whose values are handled through Qt's
// meta-type system.
Q_DECLARE_METATYPE(tovan::AttachmentPreviewMode)
Q_DECLARE_METATYPE(tovan::AttachmentPreviewKind)

class TestAttachmentStorageNames : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void safeIds_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << QStringLiteral("att-1") << QStringLiteral("att-1");
    QTest::newRow("slashes blanks dots") << QStringLiteral("a/b c..d") << QStringLiteral("a_b_c_d");
    // Leading dots are dropped, then each slash and the inner pair of dots give one underscore:
    // "../../etc/passwd" loses "..", and "/", ".." and "/" become "___". No path separator is left
    // to climb with.
    QTest::newRow("traversal") << QStringLiteral("../../etc/passwd") << QStringLiteral("___etc_passwd");
    QTest::newRow("leading dots") << QStringLiteral("..x") << QStringLiteral("x");
    // Nothing usable remains, so the result is empty; a caller has to deal with that before
    // building a path from it.
    QTest::newRow("only dots") << QStringLiteral("...") << QStringLiteral("");
    QTest::newRow("only separators") << QStringLiteral(" / \\ ") << QStringLiteral("");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("");
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc") << QStringLiteral("a_b_c");
  }
  void safeIds() {
    QFETCH(QString, id);
    QFETCH(QString, safe);
    QCOMPARE(safeAttachmentId(id), safe);
  }

  void safeFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("reserved characters") << QStringLiteral("report:final?.pdf") << QStringLiteral("report_final_.pdf");
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringLiteral("attachment");
    // A file name keeps a mark where an id drops the dot: ".env" becomes "_env", so the stored
    // file is not hidden.
    QTest::newRow("dot file") << QStringLiteral(".env") << QStringLiteral("_env");
    QTest::newRow("blanks inside kept") << QStringLiteral(" 周末 计划.md ") << QStringLiteral("周末 计划.md");
    // The leading "../" shrinks to a single underscore, and the later slash becomes one of its
    // own.
    QTest::newRow("path") << QStringLiteral("../secret/x.txt") << QStringLiteral("_secret_x.txt");
    QTest::newRow("dot then separator") << QStringLiteral("./x") << QStringLiteral("_x");
    QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("attachment");
    QTest::newRow("separators only") << QStringLiteral("//") << QStringLiteral("attachment");
  }
  void safeFileNames() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeAttachmentFileName(name), safe);
  }

  // A name longer than a file system takes is cut, keeping its extension.
  void longNamesKeepTheirExtension() {
    // The limit counts bytes, not characters. This character takes 3 bytes in UTF-8, so the name
    // has 300 × 3 + 4 = 904 bytes, and a cut at 255 characters would still be far too long.
    const QString safe = safeAttachmentFileName(QString(300, QChar(0x6587)) + QStringLiteral(".pdf"));
    QVERIFY(safe.toUtf8().size() <= 255);
    QVERIFY(safe.endsWith(QStringLiteral(".pdf")));
  }

  void imageExtensions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("extension");
    // A known image type wins over the name: "x.png" is stored as jpg. Case, outer blanks and the
    // parameter after the semicolon do not count.
    QTest::newRow("jpeg with parameter") << QStringLiteral("x.png") << QStringLiteral(" Image/JPEG; q=1")
                                         << QStringLiteral("jpg");
    QTest::newRow("png") << QStringLiteral("x") << QStringLiteral("image/png") << QStringLiteral("png");
    QTest::newRow("gif") << QStringLiteral("x") << QStringLiteral("image/gif") << QStringLiteral("gif");
    // A generic type says nothing about the format, so the extension of the name is used, in lower
    // case.
    QTest::newRow("name decides") << QStringLiteral("photo.HEIC") << QStringLiteral("application/octet-stream")
                                  << QStringLiteral("heic");
    // The dot belongs to the folder "a.b", and the last segment "photo" has no extension, so the
    // fallback "img" applies.
    QTest::newRow("last path segment") << QStringLiteral("a.b/photo") << QStringLiteral("") << QStringLiteral("img");
    QTest::newRow("no extension") << QStringLiteral("photo") << QStringLiteral("") << QStringLiteral("img");
    // The hyphen disqualifies the extension. In the next row its length of 11 characters does,
    // which keeps odd text out of cache file names.
    QTest::newRow("odd extension") << QStringLiteral("photo.we-b") << QStringLiteral("") << QStringLiteral("img");
    QTest::newRow("too long") << QStringLiteral("photo.abcdefghijk") << QStringLiteral("") << QStringLiteral("img");
  }
  void imageExtensions() {
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(QString, extension);
    QCOMPARE(attachmentImageCacheExtension(name, mime), extension);
  }

  void previewCapabilities_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<AttachmentPreviewMode>("mode");
    QTest::addColumn<AttachmentPreviewKind>("kind");
    const auto inApp = AttachmentPreviewMode::inApp;
    const auto only = AttachmentPreviewMode::downloadOnly;
    // With a generic type the extension decides, regardless of case; the next row shows the
    // reverse, where the type decides for a name without one.
    QTest::newRow("upper-case pdf, octet-stream")
        << QStringLiteral("report.PDF") << QStringLiteral("application/octet-stream") << inApp
        << AttachmentPreviewKind::pdf;
    QTest::newRow("pdf by type") << QStringLiteral("report") << QStringLiteral(" Application/PDF ") << inApp
                                 << AttachmentPreviewKind::pdf;
    QTest::newRow("docx") << QStringLiteral("report.docx") << QStringLiteral("") << inApp
                          << AttachmentPreviewKind::docx;
    QTest::newRow("markdown") << QStringLiteral("notes.markdown") << QStringLiteral("") << inApp
                              << AttachmentPreviewKind::markdown;
    QTest::newRow("markdown type") << QStringLiteral("notes") << QStringLiteral("text/markdown") << inApp
                                   << AttachmentPreviewKind::markdown;
    QTest::newRow("text") << QStringLiteral("notes.txt") << QStringLiteral("") << inApp
                          << AttachmentPreviewKind::plainText;
    // The older .doc format is not treated like .docx: it can be downloaded but not shown in the
    // app.
    QTest::newRow("doc") << QStringLiteral("old.doc") << QStringLiteral("application/msword") << only
                         << AttachmentPreviewKind::unsupported;
    QTest::newRow("zip") << QStringLiteral("photos.zip") << QStringLiteral("application/zip") << only
                         << AttachmentPreviewKind::unsupported;
    // Nothing follows the dot, so there is no extension, and the "pdf" before it is not taken for
    // one.
    QTest::newRow("final dot") << QStringLiteral("pdf.") << QStringLiteral("") << only
                               << AttachmentPreviewKind::unsupported;
  }
  void previewCapabilities() {
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(AttachmentPreviewMode, mode);
    QFETCH(AttachmentPreviewKind, kind);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(AttachmentPreviewCapability::resolve(name, mime), (AttachmentPreviewCapability{mode, kind}));
  }
};

QTEST_GUILESS_MAIN(TestAttachmentStorageNames)
#include "tst_attachment_storage_names.moc"
