#pragma once

#include <QString>

namespace tovan {

// File names for attachments stored on this machine. None of them can hold a folder separator, so a stored
// file always lands in the folder it was meant for.

// The attachment id as a file name: each run of \ / : * ? " < > | or white space (control characters
// included) becomes one "_", leading dots go, each run of dots becomes one "_". Empty when the id is blank or
// leaves nothing but underscores.
QString safeAttachmentId(const QString& attachmentId);

// A document's name as a file name: trimmed; \ / : * ? " < > | and control characters become "_" (blanks
// stay); leading dots go, and a name that began with a dot gets a leading "_" ("".env" → "_env"); "attachment"
// when nothing usable is left. Names too long for the file system are shortened, keeping the extension.
QString safeAttachmentFileName(const QString& fileName);

// The extension of a cached image: jpg, png or gif from the MIME type (up to its ";"), else the name's own
// extension when it is 1 to 10 lower-case letters or digits, else "img".
QString attachmentImageCacheExtension(const QString& fileName, const QString& mimeType);

}  // namespace tovan
