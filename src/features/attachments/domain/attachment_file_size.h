#pragma once

#include <QString>

namespace tovan {

// "未知大小" below 1 byte; below 1024 the byte count + " B"; from 1 MiB the MiB with one decimal + " MB";
// otherwise the KiB with one decimal + " KB".
QString formatAttachmentFileSize(qint64 bytes);

// The label of an attachment kind in meta lines: "image" → "图片", "pdf" → "PDF", "excel" → "Excel",
// "word" → "Word", anything else "文件" (exact comparison).
QString attachmentKindMetaLabel(const QString& kind);

}  // namespace tovan
