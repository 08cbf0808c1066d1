#pragma once

#include <QString>

class QTextDocument;

namespace tovan {

class DocumentPreviewEngine;
struct PreviewDocumentStyle;
struct PreviewReadLimits;

// Reads the body of a DOCX package (paragraphs with their runs, headings, numbered and bulleted lists, tables)
// into the document, opening the package with the engine. Each part is read with the entry and total caps of the
// limits, whatever its header claims. Images, fields and embedded objects are left out. Throws PreviewReadFailure.
void readDocxDocument(DocumentPreviewEngine& engine, const QString& path, QTextDocument& document,
                      const PreviewDocumentStyle& style, const PreviewReadLimits& limits);

}  // namespace tovan
