/*
 * Opens real files in the attachment preview page and checks what a reader sees: the state, the
 * message, the text and structure, copying, and closing with Escape. Helpers write small PDF,
 * DOCX, Markdown and text files into a temporary folder, some of them broken or too large on
 * purpose. Loading finishes in the event loop, so each test waits for the page to leave its
 * loading state before it looks inside. PDF and DOCX depend on a separately loaded module, and two
 * further tests give the page a module object of their own to see when it loads and what happens
 * when it can't.
 */
#include <zip.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/attachments/domain/attachment_preview_capability.h"
#include "features/attachments/presentation/attachment_document_opener.h"
#include "features/attachments/presentation/previews/attachment_preview_page.h"
#include "features/attachments/presentation/previews/document_preview_module.h"
#include "features/attachments/presentation/previews/pdf_preview_view.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_icon_button.h"

using namespace tovan;

namespace {

// Names the file to write for a row. previewsEachKind switches on it twice, first to create the
// file and later to check its contents, so a new value needs a case in the first switch and may
// need one in the second.
enum class Fixture {
  pdf,
  damagedPdf,
  markdown,
  untrustedMarkdown,
  nonUtf8Markdown,
  plainText,
  nonUtf8Text,
  docx,
  zipBomb,
  docxOverTotal,
  notAZip,
  unsupported
};

QString writeBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  // A fixture that could not be written stops the whole program, since the page would otherwise
  // report a failed read, which some rows expect, and the test would pass for the wrong reason.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write fixture");
  return path;
}

// A zip package of the entries; libzip reads the buffers when the archive is closed.
QString writeZip(const QTemporaryDir& dir, const QString& name, const QList<QPair<QByteArray, QByteArray>>& entries) {
  const QString path = dir.filePath(name);
  int error = 0;
  // Creates the archive, or empties one that already has this name, so that no earlier entries are
  // left in it.
  zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) qFatal("cannot create zip");
  for (const auto& [entry, data] : entries) {
    // The final 0 tells libzip not to free the buffer. The bytes still belong to entries, which
    // has to stay alive and unchanged until zip_close; as a parameter of this function it does.
    zip_source_t* source = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
    if (!source || zip_file_add(zip, entry.constData(), source, ZIP_FL_ENC_UTF_8) < 0) qFatal("cannot add entry");
  }
  if (zip_close(zip) != 0) qFatal("cannot close zip");
  return path;
}

// The smallest body that covers what the DOCX test looks at: a heading, two items of the same
// list, a table of two by two, and a paragraph after the table that shows whether list and table
// have ended properly.
QByteArray docxBody() {
  return QByteArrayLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>装备清单</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
      "<w:r><w:t>帐篷</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
      "<w:r><w:rPr><w:b/></w:rPr><w:t>炉头</w:t></w:r></w:p>"
      "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>"
      "<w:tr><w:tc><w:p><w:r><w:t>物品</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>数量</w:t></w:r></w:p></w:tc></"
      "w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>水</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>2</w:t></w:r></w:p></w:tc></w:tr>"
      "</w:tbl><w:p><w:r><w:t>出发前再检查一遍</w:t></w:r></w:p></w:body></w:document>");
}

// List items name numId 1, which points to abstract numbering 7, and only that one says decimal.
// The two ids differ, so a reader that skips the step in between finds no format.
QByteArray docxNumbering() {
  return QByteArrayLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:abstractNum w:abstractNumId=\"7\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"7\"/></w:num></w:numbering>");
}

QString writePdf(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A6));
  // At 72 dots per inch one painter unit is one point. Page size and resolution are set before the
  // painter starts, because they shape the first page.
  writer.setResolution(72);
  QPainter painter(&writer);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(14);
  painter.setFont(font);
  painter.drawText(QPointF(30, 60), QStringLiteral("Packing list: tent and stove"));
  writer.newPage();
  painter.drawText(QPointF(30, 60), QStringLiteral("Second page: water"));
  // Ending the painter completes the PDF, so this has to happen before the path is handed to a
  // reader.
  painter.end();
  return path;
}

QTextTable* firstTable(QTextDocument* document) {
  // Looks only at the direct children of the root frame, so a table inside another table would not
  // be found. The answer is null when there is none.
  for (QTextFrame* frame : document->rootFrame()->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(frame)) return table;
  }
  return nullptr;
}

QTextBlock blockWithText(QTextDocument* document, const QString& text) {
  // Walks all blocks in document order, those in table cells included, and wants the whole text to
  // match. Without a match the block is invalid and has no list, so the callers' checks fail
  // cleanly.
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block.text() == text) return block;
  }
  return {};
}

QString cellText(QTextTable* table, int row, int column) {
  const QTextTableCell cell = table->cellAt(row, column);
  // The cell is read by selecting from its first to its last cursor position. Several paragraphs
  // would come back joined by a separator character, but the cells here hold one each.
  QTextCursor cursor = cell.firstCursorPosition();
  cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return cursor.selectedText();
}

// Does nothing unless TOVAN_SHOTS names a folder. Otherwise it grabs the window in both themes and
// leaves the light one set, so later rows don't depend on whether pictures were taken.
void saveShots(QWidget& window, const QString& name) {
  if (!qEnvironmentVariableIsSet("TOVAN_SHOTS")) return;
  QDir().mkpath(qEnvironmentVariable("TOVAN_SHOTS"));
  const QString ratio = QStringLiteral("-x%1").arg(qRound(window.devicePixelRatioF()));
  for (const bool dark : {false, true}) {
    Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
    // Gives the event loop time to restyle and repaint before the grab, which would otherwise show
    // the previous theme.
    QTest::qWait(50);
    window.grab().save(qEnvironmentVariable("TOVAN_SHOTS") + QLatin1Char('/') + name +
                       (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + ratio + QStringLiteral(".png"));
  }
  Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
}

}  // namespace

// What lies in the module's folder: nothing, a file that is no library, or a genuine library that
// is not a plugin. Each stops the loading at a different point.
enum class ModuleFolder { empty, notALibrary, notAPlugin };

// Column values travel through QVariant, so these types are registered at global scope before the
// test class uses them in its tables.
Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(ModuleFolder)
Q_DECLARE_METATYPE(AttachmentPreviewKind)
Q_DECLARE_METATYPE(AttachmentPreviewPage::State)

class TestAttachmentPreviewPage : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The opener is shared by the whole process. It is set before each test and row and emptied
  // again in cleanup, so no test relies on one left behind by another.
  void init() { AttachmentPreviewPage::registerAsDocumentOpener(); }
  void cleanup() { AttachmentDocumentOpener::setOpener({}); }

  void previewsEachKind_data() {
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<AttachmentPreviewPage::State>("state");
    QTest::addColumn<QString>("message");
    using State = AttachmentPreviewPage::State;
    const QString octets = QStringLiteral("application/octet-stream");
    const QString failed = QStringLiteral("文件读取失败");
    // The capital suffix and a MIME type that says nothing show that the kind is found from the
    // name, without regard to case.
    QTest::newRow("pdf text is copied") << Fixture::pdf << QStringLiteral("report.PDF") << octets << State::ready
                                        << QString();
    QTest::newRow("damaged pdf") << Fixture::damagedPdf << QStringLiteral("broken.pdf") << octets << State::failed
                                 << failed;
    QTest::newRow("markdown") << Fixture::markdown << QStringLiteral("readme.md") << QString() << State::ready
                              << QString();
    QTest::newRow("remote and local images are not loaded")
        << Fixture::untrustedMarkdown << QStringLiteral("trap.md") << QString() << State::ready << QString();
    QTest::newRow("non-UTF-8 markdown") << Fixture::nonUtf8Markdown << QStringLiteral("gbk.md") << QString()
                                        << State::failed << failed;
    // The opposite case: the name has no suffix, so only the MIME type can tell that this is text.
    QTest::newRow("plain text") << Fixture::plainText << QStringLiteral("notes") << QStringLiteral("text/plain")
                                << State::ready << QString();
    QTest::newRow("non-UTF-8 text") << Fixture::nonUtf8Text << QStringLiteral("notes.txt") << octets << State::failed
                                    << failed;
    QTest::newRow("docx table and list") << Fixture::docx << QStringLiteral("清单.docx") << octets << State::ready
                                         << QString();
    QTest::newRow("zip bomb") << Fixture::zipBomb << QStringLiteral("bomb.docx") << octets << State::failed
                              << QStringLiteral("文件过大，无法预览");
    QTest::newRow("docx parts over the total") << Fixture::docxOverTotal << QStringLiteral("big.docx") << octets
                                               << State::failed << QStringLiteral("文件过大，无法预览");
    QTest::newRow("docx that is no zip") << Fixture::notAZip << QStringLiteral("fake.docx") << octets << State::failed
                                         << failed;
    QTest::newRow("archive") << Fixture::unsupported << QStringLiteral("photos.zip") << octets << State::unsupported
                             << QStringLiteral("暂不支持预览该文件");
  }
  void previewsEachKind() {
    QFETCH(Fixture, fixture);
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QFETCH(AttachmentPreviewPage::State, state);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path;
    QString localImage;
    switch (fixture) {
      // Written under a lower-case name while the row's name is report.PDF. The title compared
      // later therefore has to come from the document's name, not from its path.
      case Fixture::pdf: path = writePdf(dir, QStringLiteral("report.pdf")); break;
      // The header is that of a PDF and only the body is broken, so the file gets past a glance at
      // its first bytes and has to fail while being parsed.
      case Fixture::damagedPdf: path = writeBytes(dir, name, QByteArray("%PDF-1.4\n1 0 obj broken")); break;
      case Fixture::markdown:
        path = writeBytes(dir, name, QStringLiteral("# 标题\n\n- 一\n- 二\n\n**粗体** <b>原样</b>\n").toUtf8());
        break;
      case Fixture::untrustedMarkdown: {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        localImage = dir.filePath(QStringLiteral("secret.png"));
        // The image really exists and can be read, so if it is absent from the document later, the
        // page did not load it; a wrong path is not the reason.
        image.save(localImage);
        const QString local = QUrl::fromLocalFile(localImage).toString();
        // Holds a remote image, the local image once in Markdown and once as an HTML tag, and a
        // link. One arg() call fills both places marked %1.
        path = writeBytes(dir, name,
                          QStringLiteral("![远程](http://127.0.0.1:9/x.png)\n\n![本地](%1)\n\n<img src=\"%1\">\n\n"
                                         "[链接](https://example.test)\n")
                              .arg(local)
                              .toUtf8());
        break;
      }
      // The first byte after the space can only continue a character in UTF-8, never begin one, so
      // strict decoding must fail.
      case Fixture::nonUtf8Markdown: path = writeBytes(dir, name, QByteArray("# \xb1\xea\xcc\xe2\n")); break;
      case Fixture::plainText: path = writeBytes(dir, name, QStringLiteral("第一行\n第二行").toUtf8()); break;
      // The text starts out valid, and 0xff never occurs in UTF-8, so the whole input has to be
      // checked and not just its beginning.
      case Fixture::nonUtf8Text: path = writeBytes(dir, name, QByteArray("abc\xff\xfe")); break;
      case Fixture::docx:
        path = writeZip(dir, name, {{"word/document.xml", docxBody()}, {"word/numbering.xml", docxNumbering()}});
        break;
      case Fixture::zipBomb:
        // 40 MiB of one byte packs into a few kilobytes.
        path = writeZip(dir, name, {{"word/document.xml", QByteArray(40 << 20, ' ')}});
        break;
      case Fixture::docxOverTotal:
        // Each part is a little over 500 KiB, under the limit of 600 KiB per entry set below, but
        // together they exceed the 900 KiB total. Spaces after the closing tag keep the XML
        // well-formed, so size is the only ground for refusing.
        path = writeZip(dir, name,
                        {{"word/document.xml", docxBody() + QByteArray(500 << 10, ' ')},
                         {"word/numbering.xml", docxNumbering() + QByteArray(500 << 10, ' ')}});
        break;
      // Starts with the letters of a zip file, so a check of the first two bytes alone would let
      // it through.
      case Fixture::notAZip: path = writeBytes(dir, name, QByteArray("PK not really")); break;
      case Fixture::unsupported: path = writeZip(dir, name, {{"a.txt", "a"}}); break;
    }

    QWidget window;
    new OverlayLayer(&window);
    window.resize(640, 820);
    window.show();
    // Focus, mouse and grab checks further down need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AttachmentPreviewPage* page = nullptr;
    // The opener call below takes no limits, so this row builds the page directly, and then has to
    // size and show it too.
    if (fixture == Fixture::docxOverTotal) {
      PreviewReadLimits limits;
      limits.maxEntryBytes = 600 << 10;
      limits.maxTotalBytes = 900 << 10;
      page = new AttachmentPreviewPage(name, path, AttachmentPreviewKind::docx, &window, limits);
      page->setGeometry(window.rect());
      page->show();
    } else {
      // The way the home shows a downloaded document.
      const AttachmentDocument document{path, name, mime, AttachmentPreviewCapability::resolve(name, mime).kind};
      QVERIFY(AttachmentDocumentOpener::open(&window, document));
      // The page can be found this way only because the opener puts it somewhere below the window.
      // The pointer is checked right after both branches.
      page = window.findChild<AttachmentPreviewPage*>();
    }
    QVERIFY(page);
    QCOMPARE(page->title(), name);
    // Reading and parsing end in the event loop, so state, message and views mean nothing before
    // loading is over.
    QTRY_VERIFY(page->state() != AttachmentPreviewPage::State::loading);
    QCOMPARE(page->state(), state);
    QCOMPARE(page->messageText(), message);

    switch (fixture) {
      case Fixture::pdf: {
        PdfPreviewView* view = page->pdfView();
        QVERIFY(view);
        QTRY_COMPARE(view->pageCount(), 2);
        // Knowing the page count is not enough for the drag below. A real height shows that the
        // pages have been laid out and their rectangles can be used.
        QTRY_VERIFY(view->pageRect(0).height() > 100);
        // Nothing is selected yet, and the copy button is only available with a selection.
        QVERIFY(!page->copyButton()->isEnabled());
        // A drag from margin to margin selects the page's text.
        const QRect first = view->pageRect(0);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, first.topLeft() + QPoint(2, 2));
        // The move through the middle makes this a drag and not two clicks. Press and release lie
        // 2 pixels inside the page, so the selection should stop at its edge and leave the second
        // page out.
        QTest::mouseMove(view->viewport(), first.center());
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, first.bottomRight() - QPoint(2, 2));
        QVERIFY(view->selectedText().contains(QStringLiteral("Packing list")));
        QVERIFY(!view->selectedText().contains(QStringLiteral("Second page")));
        QVERIFY(page->copyButton()->isEnabled());
        // Emptied first, so that the text found below can only come from this copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("tent and stove")));
        // Select all reaches beyond the page that was dragged over, which the text of the second
        // page in the next copy proves.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        page->copyButton()->click();
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("Second page: water")));
        break;
      }
      case Fixture::markdown: {
        QTextDocument* document = page->documentView()->document();
        QCOMPARE(blockWithText(document, QStringLiteral("标题")).blockFormat().headingLevel(), 1);
        const QTextBlock item = blockWithText(document, QStringLiteral("一"));
        // The list is checked before its count is read, because a block outside a list gives a
        // null pointer.
        QVERIFY(item.textList());
        QCOMPARE(item.textList()->count(), 2);
        // Raw HTML is shown as the text it is.
        QVERIFY(document->toPlainText().contains(QStringLiteral("<b>原样</b>")));
        break;
      }
      case Fixture::untrustedMarkdown: {
        QTextEdit* view = page->documentView();
        // Images are requested when the text is laid out and painted, so the view is painted once
        // before looking. Otherwise an empty result would prove nothing.
        view->grab();
        QTextDocument* document = view->document();
        QVERIFY(document->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/x.png")))
                    .isNull());
        QVERIFY(document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(localImage)).isNull());
        // The same file is asked for twice, as a file URL and as a bare path, since a resource
        // could be stored under either form.
        QVERIFY(document->resource(QTextDocument::ImageResource, QUrl(localImage)).isNull());
        // Links can be opened by mouse and by keyboard through separate flags, so both have to be
        // off.
        QVERIFY(!(view->textInteractionFlags() & Qt::LinksAccessibleByMouse));
        QVERIFY(!(view->textInteractionFlags() & Qt::LinksAccessibleByKeyboard));
        break;
      }
      case Fixture::plainText: {
        QCOMPARE(page->textView()->toPlainText(), QStringLiteral("第一行\n第二行"));
        page->textView()->selectAll();
        QVERIFY(page->copyButton()->isEnabled());
        page->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("第一行\n第二行"));
        break;
      }
      case Fixture::docx: {
        QTextDocument* document = page->documentView()->document();
        QCOMPARE(blockWithText(document, QStringLiteral("装备清单")).blockFormat().headingLevel(), 1);
        const QTextBlock tent = blockWithText(document, QStringLiteral("帐篷"));
        QVERIFY(tent.textList());
        QCOMPARE(tent.textList()->count(), 2);
        // The decimal style appears nowhere in the body, so it shows that the numbering part was
        // read and its two steps followed.
        QCOMPARE(tent.textList()->format().style(), QTextListFormat::ListDecimal);
        // The same list object and not just an equal one: two lists would each start at 1 again.
        QCOMPARE(blockWithText(document, QStringLiteral("炉头")).textList(), tent.textList());
        QTextTable* table = firstTable(document);
        QVERIFY(table);
        QCOMPARE(table->rows(), 2);
        QCOMPARE(table->columns(), 2);
        QCOMPARE(cellText(table, 0, 1), QStringLiteral("数量"));
        QCOMPARE(cellText(table, 1, 0), QStringLiteral("水"));
        const QTextBlock after = blockWithText(document, QStringLiteral("出发前再检查一遍"));
        QVERIFY(after.isValid());
        QVERIFY(!after.textList());
        // A paragraph written while the cursor was still in the last cell would also have the
        // right text, so its frame is checked as well.
        QVERIFY(!document->frameAt(after.position())->inherits("QTextTable"));
        break;
      }
      // The failed and unsupported rows are complete with state and message, which were compared
      // above.
      default: break;
    }
    // The row's name becomes part of the file name with dashes for spaces, for example
    // attachment-preview-damaged-pdf.
    saveShots(window, QStringLiteral("attachment-preview-") +
                          QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));

    // Escape closes the page wherever the focus is inside it.
    QSignalSpy closed(page, &AttachmentPreviewPage::closed);
    QWidget* focus = QApplication::focusWidget();
    // The key goes to the widget that has the focus, as it would from a keyboard, and to the page
    // itself if the focus is missing or elsewhere. The spy is attached before this, or the signal
    // would be missed.
    QTest::keyClick(focus && page->isAncestorOf(focus) ? focus : page, Qt::Key_Escape);
    QCOMPARE(closed.count(), 1);
  }

  // The program loads its document module on the first PDF or DOCX, never for the other kinds.
  void loadsTheModuleOnlyForDocuments();
  // Without a loadable module, PDF and DOCX previews say so and nothing else breaks.
  void reportsAModuleThatCannotBeLoaded_data();
  void reportsAModuleThatCannotBeLoaded();
};

void TestAttachmentPreviewPage::loadsTheModuleOnlyForDocuments() {
  QTemporaryDir dir;
  const QString text = writeBytes(dir, QStringLiteral("notes.md"), QByteArray("# 标题\n"));
  const QString docx = writeZip(dir, QStringLiteral("a.docx"), {{"word/document.xml", docxBody()}});
  const QString pdf = writePdf(dir, QStringLiteral("a.pdf"));
  // A module object of its own, so isLoaded tells about this test alone and not about PDFs opened
  // earlier in the process. It is declared before the window, so the pages, which belong to the
  // window, are gone before it is.
  DocumentPreviewModule module(DocumentPreviewModule::defaultFolders());
  QWidget window;
  window.resize(480, 640);
  // Builds a page on the shared module and waits until it is done. The result of the wait is
  // dropped because callers compare the state, and a page still loading fails there with a clearer
  // message.
  const auto show = [&](const QString& path, AttachmentPreviewKind kind) {
    auto* page = new AttachmentPreviewPage(QStringLiteral("文件"), path, kind, &window, {}, &module);
    (void)QTest::qWaitFor([page] { return page->state() != AttachmentPreviewPage::State::loading; });
    return page;
  };
  // Markdown has to come first: after a DOCX has loaded the module, isLoaded could no longer show
  // that Markdown does without it.
  QCOMPARE(show(text, AttachmentPreviewKind::markdown)->state(), AttachmentPreviewPage::State::ready);
  QVERIFY(!module.isLoaded());
  QCOMPARE(show(docx, AttachmentPreviewKind::docx)->state(), AttachmentPreviewPage::State::ready);
  QVERIFY(module.isLoaded());
  // The PDF uses the module that the DOCX loaded, so one loaded module serves both kinds.
  AttachmentPreviewPage* page = show(pdf, AttachmentPreviewKind::pdf);
  QCOMPARE(page->state(), AttachmentPreviewPage::State::ready);
  QCOMPARE(page->pdfView()->pageCount(), 2);
}

void TestAttachmentPreviewPage::reportsAModuleThatCannotBeLoaded_data() {
  QTest::addColumn<ModuleFolder>("folder");
  QTest::addColumn<AttachmentPreviewKind>("kind");
  // Three folder states times two document kinds give six rows.
  for (const auto& [folder, name] :
       {std::pair{ModuleFolder::empty, "missing"}, std::pair{ModuleFolder::notALibrary, "not a library"},
        std::pair{ModuleFolder::notAPlugin, "a library but no plugin"}}) {
    QTest::addRow("%s, pdf", name) << folder << AttachmentPreviewKind::pdf;
    QTest::addRow("%s, docx", name) << folder << AttachmentPreviewKind::docx;
  }
}

void TestAttachmentPreviewPage::reportsAModuleThatCannotBeLoaded() {
  QFETCH(ModuleFolder, folder);
  QFETCH(AttachmentPreviewKind, kind);
  QTemporaryDir files;
  QTemporaryDir modules;
  const QString target = QDir(modules.path()).filePath(DocumentPreviewModule::fileName());
  switch (folder) {
    case ModuleFolder::empty: break;
    case ModuleFolder::notALibrary:
      // The literal is split because a hex escape takes in all hex digits that follow, and the E
      // of ELF is one. The result has the signature of a Linux library with nothing usable behind
      // it.
      writeBytes(modules, DocumentPreviewModule::fileName(),
                 "\x7f"
                 "ELF broken");
      break;
    case ModuleFolder::notAPlugin: {
      // A real shared library of the system, without the module's entry point.
      const QString library = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Test.so.6");
      // Copied under the module's own file name so that the loader picks it up. If the copy fails,
      // the test stops and names the library, since an empty folder would give the same message as
      // the first case.
      QVERIFY2(QFile::copy(library, target), qPrintable(library));
      break;
    }
  }
  // The document itself is a good one, so the failure expected below can only come from the
  // module.
  const QString path = kind == AttachmentPreviewKind::pdf
                           ? writePdf(files, QStringLiteral("a.pdf"))
                           : writeZip(files, QStringLiteral("a.docx"), {{"word/document.xml", docxBody()}});
  // Two folders are searched, and the second holds just the document, so the search must end
  // without success and not stop at the first folder.
  DocumentPreviewModule module({modules.path(), files.path()});
  QWidget window;
  window.resize(480, 640);
  window.show();
  auto* page = new AttachmentPreviewPage(QStringLiteral("文件"), path, kind, &window, {}, &module);
  page->setGeometry(window.rect());
  page->show();
  // Attached only after show() and still expected to count one, so the page must settle later from
  // the event loop and not during construction or show().
  QSignalSpy settled(page, &AttachmentPreviewPage::settled);
  QTRY_COMPARE(page->state(), AttachmentPreviewPage::State::failed);
  QCOMPARE(settled.count(), 1);
  QCOMPARE(page->messageText(), QStringLiteral("文档预览组件加载失败，无法预览该文件"));
  // No view is created for a failed preview, so code that uses these pointers has to allow for
  // null.
  QVERIFY(!page->pdfView());
  QVERIFY(!page->documentView());
  QVERIFY(!page->copyButton()->isEnabled());
  // A failed attempt must not leave the module marked as loaded, not even when the file was a
  // genuine library.
  QVERIFY(!module.isLoaded());
  // The page still closes as usual.
  QSignalSpy closed(page, &AttachmentPreviewPage::closed);
  QTest::keyClick(page, Qt::Key_Escape);
  QCOMPARE(closed.count(), 1);
}

// Widgets, focus and the clipboard need the full QApplication that this macro sets up.
QTEST_MAIN(TestAttachmentPreviewPage)
#include "tst_attachment_preview_page.moc"
