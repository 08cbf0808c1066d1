/*
 * Puts two documents into the hiking group's chat, a ZIP archive with a track and a Markdown note.
 * The archive is assembled byte by byte without compression, so its content is the same on every
 * run and no ZIP library is needed. Each file goes to the uploads fake first, because the message
 * that follows refers to it by the id the store returns.
 */
#include "seeded_attachment_documents.h"

#include <QtEndian>

#include "core/json/json_value.h"
#include "fake_chat_delivery.h"
#include "fake_uploads_server.h"

namespace tovan::testing {
namespace {

// The hiking group must be listed under this same id for the documents to show up in it.
const QString kRouteDocumentsConversation = QStringLiteral("conv-group-hiking");

// The CRC-32 that ZIP uses, worked out bit by bit without a table. Empty input gives 0.
quint32 zipCrc32(const QByteArray& bytes) {
  quint32 crc = 0xffffffffu;
  for (const char byte : bytes) {
    // The cast keeps a byte such as 0x80 from being sign-extended, which would disturb the upper
    // 24 bits.
    crc ^= quint8(byte);
    // Subtracting the low bit from 0 gives a mask: a 1 becomes 0xffffffff and lets the polynomial
    // through, a 0 stays 0 and leaves only the shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void appendLe16(QByteArray& out, quint16 value) {
  // ZIP numbers are little-endian on every platform: 0x0800 is written as the bytes 00 08.
  const quint16 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), 2);
}

void appendLe32(QByteArray& out, quint32 value) {
  const quint32 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), 4);
}

JsonObject documentReference(const FakeUploadsServer& uploads, const QString& id) {
  // Read back from the store, so the name, type and size in the message match what a download
  // delivers. The id must come from an earlier store call.
  const FakeUploadsServer::StoredFile file = uploads.file(id);
  return JsonObject{{QStringLiteral("attachment_id"), file.id},
                    {QStringLiteral("name"), file.name},
                    {QStringLiteral("mime_type"), file.mimeType},
                    {QStringLiteral("kind"), file.kind},
                    {QStringLiteral("size_bytes"), qint64(file.bytes.size())}};
}

QByteArray routeNotes() {
  return QStringLiteral(
             "# 周末徒步路线\n\n"
             "## 集合\n\n"
             "- 时间：周六 **07:30**\n"
             "- 地点：地铁站 B 口\n\n"
             "## 路线\n\n"
             "1. 山脚停车场 → 山脊\n"
             "2. 山脊 → 湖边（午餐）\n"
             "3. 湖边 → 步道下山\n\n"
             "| 路段 | 距离 | 用时 |\n"
             "| --- | --- | --- |\n"
             "| 上山 | 5 公里 | 2 小时 |\n"
             "| 下山 | 7 公里 | 2.5 小时 |\n\n"
             "> 全程约 12 公里，每人带够 2 升水。\n")
      .toUtf8();
}

}  // namespace

// Writes a header and the content for each file while collecting the matching directory entries,
// then appends the directory and the end record. An empty list gives just the 22-byte end record.
// Sizes and offsets are 32-bit and the count and name lengths 16-bit, so larger values would be
// cut off.
QByteArray storedZipArchive(const QList<QPair<QString, QByteArray>>& files) {
  QByteArray archive;
  QByteArray directory;
  // Bit 11 of the flags marks the names as UTF-8; without it, readers may garble the Chinese file
  // names.
  const quint16 utf8Names = 0x0800;
  // Hours start at bit 11 and minutes at bit 5, with seconds in steps of two below: 18432 + 960 =
  // 0x4bc0.
  const quint16 time = (9 << 11) | (30 << 5);                // 09:30:00
  // Years count from 1980, so 2026 is stored as 46: 23552 + 96 + 7 = 0x5c67.
  const quint16 date = ((2026 - 1980) << 9) | (3 << 5) | 7;  // 2026-03-07
  for (const auto& [name, content] : files) {
    const QByteArray fileName = name.toUtf8();
    const quint32 crc = zipCrc32(content);
    // Taken before the header is written, since the directory must point at its start. A header is
    // 30 bytes plus the name, so after a first file with a 16-byte name the second starts at 46
    // plus the first content's size.
    const quint32 offset = quint32(archive.size());
    appendLe32(archive, 0x04034b50);
    appendLe16(archive, 20);
    appendLe16(archive, utf8Names);
    appendLe16(archive, 0);  // stored
    appendLe16(archive, time);
    appendLe16(archive, date);
    appendLe32(archive, crc);
    // Compressed and uncompressed size, equal because the content is stored as it is.
    appendLe32(archive, quint32(content.size()));
    appendLe32(archive, quint32(content.size()));
    appendLe16(archive, quint16(fileName.size()));
    appendLe16(archive, 0);
    archive += fileName + content;

    appendLe32(directory, 0x02014b50);
    // The version that made the entry, then the version needed to read it; 20 stands for 2.0.
    appendLe16(directory, 20);
    appendLe16(directory, 20);
    appendLe16(directory, utf8Names);
    appendLe16(directory, 0);
    appendLe16(directory, time);
    appendLe16(directory, date);
    appendLe32(directory, crc);
    appendLe32(directory, quint32(content.size()));
    appendLe32(directory, quint32(content.size()));
    appendLe16(directory, quint16(fileName.size()));
    appendLe16(directory, 0);  // extra
    appendLe16(directory, 0);  // comment
    appendLe16(directory, 0);  // disk
    appendLe16(directory, 0);  // internal attributes
    appendLe32(directory, 0);  // external attributes
    appendLe32(directory, offset);
    directory += fileName;
  }
  // Must be read before the directory is appended, or it would point past it.
  const quint32 directoryOffset = quint32(archive.size());
  archive += directory;
  appendLe32(archive, 0x06054b50);
  appendLe16(archive, 0);
  appendLe16(archive, 0);
  // The entries on this disk and in total, the same because the archive is a single piece.
  appendLe16(archive, quint16(files.size()));
  appendLe16(archive, quint16(files.size()));
  appendLe32(archive, quint32(directory.size()));
  appendLe32(archive, directoryOffset);
  appendLe16(archive, 0);
  return archive;
}

void seedConversationDocuments(FakeUploadsServer& uploads, FakeChatDelivery& delivery) {
  const QByteArray track = QStringLiteral(
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<gpx version=\"1.1\" creator=\"tovan\"><trk><name>周末徒步</name><trkseg>\n"
                               "<trkpt lat=\"30.2741\" lon=\"120.1551\"/>\n<trkpt lat=\"30.2803\" lon=\"120.1412\"/>\n"
                               "</trkseg></trk></gpx>\n")
                               .toUtf8();
  const QString archive = uploads.store(
      QStringLiteral("路线轨迹.zip"),
      storedZipArchive({{QStringLiteral("路线轨迹.gpx"), track},
                        {QStringLiteral("集合地点.txt"), QStringLiteral("地铁站 B 口，周六 07:30\n").toUtf8()}}));
  const QString notes = uploads.store(QStringLiteral("路线说明.md"), routeNotes());
  const QString user = QStringLiteral("user");
  // Sent by another member, and the note by the demo user follows two minutes later; the fixed
  // times keep this order on every run.
  delivery.storeMessage(kRouteDocumentsConversation, QStringLiteral("u-1002"), QStringLiteral("[文件] 路线轨迹.zip"),
                        user,
                        JsonObject{{QStringLiteral("created_at"), QStringLiteral("2026-03-07T01:12:00Z")},
                                   {QStringLiteral("attachments"), JsonArray{documentReference(uploads, archive)}}});
  delivery.storeMessage(kRouteDocumentsConversation, QStringLiteral("u-1001"), QStringLiteral("路线和集合时间都在这里"),
                        user,
                        JsonObject{{QStringLiteral("created_at"), QStringLiteral("2026-03-07T01:14:00Z")},
                                   {QStringLiteral("attachments"), JsonArray{documentReference(uploads, notes)}}});
}

}  // namespace tovan::testing
