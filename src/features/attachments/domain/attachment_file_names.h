#pragma once

#include <QString>

namespace tovan {

// The extension of a file name: the trimmed name's text after the last dot, lower case; "" when the name has
// no dot or ends with one.
QString attachmentFileExtension(const QString& fileName);

// The last segment of a path ("\" read as "/"); the whole trimmed path when it has no "/" or ends with one.
QString attachmentFileNameFromPath(const QString& path);

// The image MIME type a file name's extension suggests; "application/octet-stream" for anything else.
QString attachmentImageMimeTypeFromFileName(const QString& fileName);

// The trimmed name with the text from its last dot cut (when that dot is not the first character), then "."
// and the extension.
QString attachmentFileNameWithExtension(const QString& fileName, const QString& extension);

}  // namespace tovan
