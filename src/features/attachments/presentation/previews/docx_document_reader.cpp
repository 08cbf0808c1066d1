/*
 * Turns the XML of a DOCX package into the blocks, lists and tables of a QTextDocument.
 * readDocxDocument takes the body and numbering parts through DocxPackage, which charges both
 * against one byte total, reduces the numbering to a lookup table and runs DocxBodyWriter once
 * over the body. The writer descends recursively over one forward-only XML reader, so a method
 * must consume its element to the end before it returns, or its caller loses its place. DocxPlace
 * carries the insertion point through that recursion. Exceeded limits and an unreadable body end
 * the work with an exception, which can leave the document partly filled.
 */
#include "features/attachments/presentation/previews/docx_document_reader.h"

#include <QFile>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QXmlStreamReader>
#include <optional>

#include "features/attachments/presentation/previews/document_preview_engine.h"
#include "features/attachments/presentation/previews/preview_document_loader.h"

namespace tovan {
namespace {

// Bounds of what one package may build, beyond the byte caps: nesting, table width and the number of blocks.
constexpr int kDocxMaxDepth = 32;
constexpr int kDocxMaxColumns = 64;
constexpr int kDocxMaxBlocks = 200000;

// Both helpers throw, and [[noreturn]] lets callers use them where a value or a break would
// otherwise be needed, as in the switch of DocxPackage::read.
[[noreturn]] void docxFailed() { throw PreviewReadFailure{previewReadFailedText()}; }
[[noreturn]] void docxTooLarge() { throw PreviewReadFailure{previewTooLargeText()}; }

// The parts of a package, read with the entry cap and what is left of the total cap.
class DocxPackage {
 public:
  DocxPackage(DocumentPreviewEngine& engine, const QString& path, const PreviewReadLimits& limits)
      : m_package(engine.openPackage(path)), m_limits(limits) {
    // A null package ends the construction here, so read can use m_package without a check.
    if (!m_package) docxFailed();
  }

  // The uncompressed part, or nothing when the package has no such part.
  std::optional<QByteArray> read(const char* name) {
    // The smaller cap wins: with an entry cap of 10 bytes, a total cap of 25 and 18 bytes already
    // read, the next part may have min(10, 7) = 7 bytes.
    const qint64 allowed = std::min(m_limits.maxEntryBytes, m_limits.maxTotalBytes - m_total);
    QByteArray bytes;
    switch (m_package->read(name, std::max<qint64>(allowed, 0), bytes)) {
      case PreviewPackage::Part::read: break;
      case PreviewPackage::Part::missing: return std::nullopt;
      case PreviewPackage::Part::tooLarge: docxTooLarge();
      case PreviewPackage::Part::failed: docxFailed();
    }
    // Reached only by a part that was read in full; a missing part costs nothing.
    m_total += bytes.size();
    return bytes;
  }

 private:
  std::unique_ptr<PreviewPackage> m_package;
  PreviewReadLimits m_limits;
  qint64 m_total = 0;
};

// Compares local names, so the w: prefix plays no part. A missing attribute gives an empty view,
// which toInt turns into 0: a lvl without ilvl counts as level 0, and a gridSpan without val is
// then clamped to 1.
QStringView docxAttribute(const QXmlStreamReader& xml, QLatin1StringView name) {
  for (const QXmlStreamAttribute& attribute : xml.attributes()) {
    if (attribute.name() == name) return attribute.value();
  }
  return {};
}

// A toggle property (<w:b/>, <w:i w:val="0"/>): on unless its value turns it off.
bool docxToggle(const QXmlStreamReader& xml) {
  // The word "none" matters for underlining, where the value names a line style: "single" is on,
  // "none" is off.
  const QStringView value = docxAttribute(xml, QLatin1StringView("val"));
  return !(value == u"0" || value == u"false" || value == u"off" || value == u"none");
}

// numId → abstract numbering, and each abstract numbering's format per level.
struct DocxNumbering {
  QHash<QString, QString> abstractOfNum;
  QHash<QString, QHash<int, QString>> formats;

  // An unknown numId or level falls through the lookups to an empty format and counts as
  // unordered, so the paragraph still gets a bullet. Any format besides bullet and none, such as
  // lowerRoman, counts as ordered.
  bool ordered(const QString& numId, int level) const {
    const QString format = formats.value(abstractOfNum.value(numId)).value(level);
    return !format.isEmpty() && format != QLatin1String("bullet") && format != QLatin1String("none");
  }
};

// One flat pass instead of nested loops: abstractId, numId and level are set on a start tag and
// reset on its end tag, so a numFmt knows which level of which abstract numbering surrounds it.
// atEnd also turns true on an XML error, which ends the loop with what was gathered so far.
DocxNumbering readDocxNumbering(const QByteArray& xmlBytes) {
  DocxNumbering numbering;
  QXmlStreamReader xml(xmlBytes);
  QString abstractId;
  QString numId;
  int level = -1;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) {
      if (xml.name() == u"abstractNum") abstractId.clear();
      if (xml.name() == u"num") numId.clear();
      if (xml.name() == u"lvl") level = -1;
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    const QStringView name = xml.name();
    if (name == u"abstractNum") {
      abstractId = docxAttribute(xml, QLatin1StringView("abstractNumId")).toString();
    } else if (name == u"num") {
      numId = docxAttribute(xml, QLatin1StringView("numId")).toString();
    } else if (name == u"abstractNumId" && !numId.isEmpty()) {
      // As an element inside num, abstractNumId links the two: num 5 with the value 2 stores "5" →
      // "2".
      numbering.abstractOfNum.insert(numId, docxAttribute(xml, QLatin1StringView("val")).toString());
    } else if (name == u"lvl" && numId.isEmpty()) {
      // A lvl inside a num is an override and is passed over: level stays -1 there, so its numFmt
      // is not recorded either.
      level = docxAttribute(xml, QLatin1StringView("ilvl")).toInt();
    } else if (name == u"numFmt" && !abstractId.isEmpty() && level >= 0) {
      numbering.formats[abstractId].insert(level, docxAttribute(xml, QLatin1StringView("val")).toString());
    }
  }
  // A broken numbering part only costs the list markers their kind.
  return numbering;
}

// Where the next paragraph goes: fresh while the cursor's block is still the empty one a container starts with.
struct DocxPlace {
  QTextCursor cursor;
  bool fresh = true;
};

// Good for one write, which uses up the reader. Document, numbering and style are held by
// reference and must outlive the writer, as they do in readDocxDocument.
class DocxBodyWriter {
 public:
  DocxBodyWriter(const QByteArray& xmlBytes, QTextDocument& document, const DocxNumbering& numbering,
                 const PreviewDocumentStyle& style)
      : m_xml(xmlBytes), m_document(document), m_numbering(numbering), m_style(style) {}

  void write() {
    if (!m_xml.readNextStartElement() || m_xml.name() != u"document") docxFailed();
    DocxPlace place{QTextCursor(&m_document), true};
    while (m_xml.readNextStartElement()) {
      if (m_xml.name() == u"body") {
        readBlocks(place);
      } else {
        m_xml.skipCurrentElement();
      }
    }
    // The loops below stop quietly on malformed XML, because readNextStartElement returns false
    // for an error just as it does for an end tag. The two are told apart here, once the recursion
    // has unwound.
    if (m_xml.hasError()) docxFailed();
  }

 private:
  struct ParagraphProps {
    int headingLevel = 0;
    QString numId;
    int listLevel = 0;
    Qt::Alignment alignment = Qt::AlignLeading;
  };

  // Bounds the recursion, and with it the call stack. The body takes one level and each nested
  // table two (table and cell), so 15 tables inside each other reach 1 + 30 = 31; a 16th still
  // opens at 32, but its first cell fails.
  void enter() {
    if (++m_depth > kDocxMaxDepth) docxFailed();
  }
  void leave() { --m_depth; }
  // Paragraphs, table rows and cells count alike: 3 rows of 4 cells with one paragraph each cost 3
  // + 12 + 12 = 27.
  void countBlock() {
    if (++m_blocks > kDocxMaxBlocks) docxTooLarge();
  }

  // The children of a body, cell or content control, up to the end of the element.
  void readBlocks(DocxPlace& place) {
    enter();
    while (m_xml.readNextStartElement()) {
      const QStringView name = m_xml.name();
      if (name == u"p") {
        readParagraph(place);
      } else if (name == u"tbl") {
        readTable(place);
      } else if (name == u"sdt" || name == u"sdtContent" || name == u"customXml") {
        // These are only wrappers: their blocks go to the same place as their siblings, and each
        // wrapper costs one nesting level.
        readBlocks(place);
      } else {
        m_xml.skipCurrentElement();
      }
    }
    leave();
  }

  void readParagraph(DocxPlace& place) {
    countBlock();
    // The empty formats keep the new block from taking over the heading, alignment or list of the
    // one before. A fresh block is used as it stands, so a container does not begin with a blank
    // line.
    if (!place.fresh) place.cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    place.fresh = false;
    QTextCharFormat base;
    while (m_xml.readNextStartElement()) {
      if (m_xml.name() == u"pPr") {
        // Fills base for the runs that follow; a run ahead of pPr would get the plain format.
        applyParagraphProps(place.cursor, readParagraphProps(), base);
      } else {
        readInline(place.cursor, base);
      }
    }
  }

  ParagraphProps readParagraphProps() {
    ParagraphProps props;
    while (m_xml.readNextStartElement()) {
      const QStringView name = m_xml.name();
      if (name == u"pStyle") {
        props.headingLevel = headingLevelOf(docxAttribute(m_xml, QLatin1StringView("val")).toString());
        m_xml.skipCurrentElement();
      } else if (name == u"numPr") {
        while (m_xml.readNextStartElement()) {
          if (m_xml.name() == u"numId") props.numId = docxAttribute(m_xml, QLatin1StringView("val")).toString();
          if (m_xml.name() == u"ilvl") {
            // The clamp keeps the level fit for its later use: a negative one would give kBullets
            // a negative index.
            props.listLevel = std::clamp(docxAttribute(m_xml, QLatin1StringView("val")).toInt(), 0, 8);
          }
          // Each child has to be skipped to its end tag, or the next readNextStartElement would
          // step into it instead of moving to its sibling.
          m_xml.skipCurrentElement();
        }
      } else if (name == u"jc") {
        const QStringView value = docxAttribute(m_xml, QLatin1StringView("val"));
        // Other values, such as left or start, keep the leading alignment.
        if (value == u"center") props.alignment = Qt::AlignHCenter;
        if (value == u"right" || value == u"end") props.alignment = Qt::AlignTrailing;
        if (value == u"both" || value == u"distribute") props.alignment = Qt::AlignJustify;
        m_xml.skipCurrentElement();
      } else {
        m_xml.skipCurrentElement();
      }
    }
    return props;
  }

  // Goes by the style id, without case and spaces: "Heading 2" becomes "heading2", whose eighth
  // character gives level 2. "Heading10" has nine characters and gives 0, which means body text.
  static int headingLevelOf(const QString& styleId) {
    const QString id = styleId.toLower().remove(QLatin1Char(' '));
    if (id == QLatin1String("title")) return 1;
    if (id.startsWith(QLatin1String("heading")) && id.size() == 8 && id[7] >= QLatin1Char('1') &&
        id[7] <= QLatin1Char('6')) {
      return id[7].unicode() - '0';
    }
    return 0;
  }

  void applyParagraphProps(QTextCursor& cursor, const ParagraphProps& props, QTextCharFormat& base) {
    QTextBlockFormat block;
    block.setAlignment(props.alignment);
    block.setBottomMargin(6);
    if (props.headingLevel > 0) {
      block.setHeadingLevel(props.headingLevel);
      block.setTopMargin(8);
      base.setFontWeight(QFont::Bold);
      // Level 1 raises the size by 2 steps and level 2 by 1; levels 3 to 6 get 0 and stand out by
      // weight and margin.
      base.setProperty(QTextFormat::FontSizeAdjustment, std::max(0, 3 - props.headingLevel));
    }
    // Has to come before the list code: it replaces the whole block format, and membership in a
    // list is part of that format.
    cursor.setBlockFormat(block);
    // numId 0 means "no numbering".
    if (props.numId.isEmpty() || props.numId == QLatin1String("0")) return;
    // There is one QTextList per numbering and level, so paragraphs with the key "5/0" go on
    // counting after other text has come between them.
    const QString key = props.numId + QLatin1Char('/') + QString::number(props.listLevel);
    if (QTextList* list = m_lists.value(key)) {
      list->add(cursor.block());
      return;
    }
    QTextListFormat format;
    if (m_numbering.ordered(props.numId, props.listLevel)) {
      format.setStyle(QTextListFormat::ListDecimal);
    } else {
      static constexpr QTextListFormat::Style kBullets[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                            QTextListFormat::ListSquare};
      // Levels 0, 1 and 2 give disc, circle and square; level 3 starts over with disc.
      format.setStyle(kBullets[props.listLevel % 3]);
    }
    format.setIndent(props.listLevel + 1);
    m_lists.insert(key, cursor.createList(format));
  }

  // Runs, possibly inside hyperlinks, insertions, fields and other wrappers. Deleted text is left out.
  void readInline(QTextCursor& cursor, const QTextCharFormat& base) {
    const QStringView name = m_xml.name();
    if (name == u"r") {
      readRun(cursor, base);
      return;
    }
    if (name == u"del" || name == u"moveFrom" || name == u"rPr" || name == u"sectPr") {
      m_xml.skipCurrentElement();
      return;
    }
    // Any other element is entered rather than skipped, which keeps the text inside a hyperlink or
    // an insertion. An element without runs passes through the same loop and adds nothing.
    enter();
    while (m_xml.readNextStartElement()) readInline(cursor, base);
    leave();
  }

  void readRun(QTextCursor& cursor, const QTextCharFormat& base) {
    // Working on a copy keeps one run's properties from reaching the next. rPr changes only what
    // it names, so a run in a heading stays bold unless its own b turns that off.
    QTextCharFormat format = base;
    while (m_xml.readNextStartElement()) {
      const QStringView name = m_xml.name();
      if (name == u"rPr") {
        readRunProps(format);
      } else if (name == u"t") {
        cursor.insertText(m_xml.readElementText(QXmlStreamReader::SkipChildElements), format);
      } else if (name == u"tab") {
        cursor.insertText(QStringLiteral("\t"), format);
        m_xml.skipCurrentElement();
      } else if (name == u"br" || name == u"cr") {
        // A line separator stays within the block, so the paragraph keeps a single list marker and
        // one block format.
        cursor.insertText(QString(QChar::LineSeparator), format);
        m_xml.skipCurrentElement();
      } else if (name == u"noBreakHyphen") {
        cursor.insertText(QStringLiteral("-"), format);
        m_xml.skipCurrentElement();
      } else {
        m_xml.skipCurrentElement();
      }
    }
  }

  void readRunProps(QTextCharFormat& format) {
    while (m_xml.readNextStartElement()) {
      const QStringView name = m_xml.name();
      if (name == u"b") format.setFontWeight(docxToggle(m_xml) ? QFont::Bold : QFont::Normal);
      if (name == u"i") format.setFontItalic(docxToggle(m_xml));
      if (name == u"u") format.setFontUnderline(docxToggle(m_xml));
      if (name == u"strike" || name == u"dstrike") format.setFontStrikeOut(docxToggle(m_xml));
      if (name == u"vertAlign") {
        const QStringView value = docxAttribute(m_xml, QLatin1StringView("val"));
        if (value == u"superscript") format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        if (value == u"subscript") format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
      }
      m_xml.skipCurrentElement();
    }
  }

  QTextTableFormat tableFormat() const {
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(m_style.tableBorder);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(6);
    format.setTopMargin(6);
    format.setBottomMargin(6);
    return format;
  }

  // The table is made at its first row, when the grid has been counted; without rows the place is
  // left untouched. A missing grid gives one column, and readCell widens the table as cells turn
  // up.
  void readTable(DocxPlace& place) {
    enter();
    QTextTable* table = nullptr;
    int gridColumns = 0;
    int row = -1;
    while (m_xml.readNextStartElement()) {
      const QStringView name = m_xml.name();
      if (name == u"tblGrid") {
        while (m_xml.readNextStartElement()) {
          if (m_xml.name() == u"gridCol") ++gridColumns;
          m_xml.skipCurrentElement();
        }
      } else if (name == u"tr") {
        countBlock();
        ++row;
        if (!table) {
          table = place.cursor.insertTable(1, std::clamp(gridColumns, 1, kDocxMaxColumns), tableFormat());
        } else {
          table->appendRows(1);
        }
        readRow(table, row);
      } else {
        m_xml.skipCurrentElement();
      }
    }
    if (table) {
      // Qt keeps an empty block after every table: the next paragraph goes there.
      place.cursor = table->lastCursorPosition();
      place.cursor.movePosition(QTextCursor::NextBlock);
      place.fresh = true;
    }
    leave();
  }

  void readRow(QTextTable* table, int row) {
    int column = 0;
    while (m_xml.readNextStartElement()) {
      // Cells past the column limit are skipped with their content. The test also keeps the upper
      // bound of readCell's span clamp, kDocxMaxColumns - column, at 1 or more.
      if (m_xml.name() == u"tc" && column < kDocxMaxColumns) {
        column += readCell(table, row, column);
      } else {
        m_xml.skipCurrentElement();
      }
    }
  }

  // Returns how many grid columns the cell spans.
  int readCell(QTextTable* table, int row, int column) {
    countBlock();
    // Rows may hold more cells than the grid announced: column 2 in a table of one column adds 2 +
    // 1 - 1 = 2 columns.
    if (column >= table->columns()) table->appendColumns(column + 1 - table->columns());
    // The cell gets a place of its own, so the caller's insertion point does not move while the
    // cell is filled.
    DocxPlace place{table->cellAt(row, column).firstCursorPosition(), true};
    int span = 1;
    enter();
    while (m_xml.readNextStartElement()) {
      const QStringView name = m_xml.name();
      if (name == u"tcPr") {
        while (m_xml.readNextStartElement()) {
          if (m_xml.name() == u"gridSpan") {
            span = std::clamp(docxAttribute(m_xml, QLatin1StringView("val")).toInt(), 1, kDocxMaxColumns - column);
          }
          m_xml.skipCurrentElement();
        }
      } else if (name == u"p") {
        readParagraph(place);
      } else if (name == u"tbl") {
        readTable(place);
      } else if (name == u"sdt" || name == u"sdtContent" || name == u"customXml") {
        readBlocks(place);
      } else {
        m_xml.skipCurrentElement();
      }
    }
    leave();
    // The cells swallowed by the merge are still empty, since a row is filled from left to right.
    // The table must be wide enough first: column 2 with span 3 in 4 columns adds 2 + 3 - 4 = 1.
    if (span > 1) {
      if (column + span > table->columns()) table->appendColumns(column + span - table->columns());
      table->mergeCells(row, column, 1, span);
    }
    return span;
  }

  QXmlStreamReader m_xml;
  QTextDocument& m_document;
  const DocxNumbering& m_numbering;
  const PreviewDocumentStyle& m_style;
  // Not owned: the lists belong to the document.
  QHash<QString, QTextList*> m_lists;
  int m_depth = 0;
  int m_blocks = 0;
};

}  // namespace

void readDocxDocument(DocumentPreviewEngine& engine, const QString& path, QTextDocument& document,
                      const PreviewDocumentStyle& style, const PreviewReadLimits& limits) {
  DocxPackage package(engine, path, limits);
  const std::optional<QByteArray> body = package.read("word/document.xml");
  if (!body) docxFailed();
  // A package without numbering is normal and its lists get bullets, but a numbering part that is
  // over the cap or unreadable in the package still throws.
  const std::optional<QByteArray> numberingXml = package.read("word/numbering.xml");
  const DocxNumbering numbering = numberingXml ? readDocxNumbering(*numberingXml) : DocxNumbering{};
  DocxBodyWriter writer(*body, document, numbering, style);
  writer.write();
}

}  // namespace tovan
