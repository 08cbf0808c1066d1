/*
 * Draws sample pictures and writes a small PDF in memory, stores them in the uploads fake and
 * posts them as messages in the hiking group. Storing a file gives an id, and reference turns that
 * id back into the entry a message carries, so a file has to be stored before a message can name
 * it. withAttachments joins those entries with a fixed time. At the end both fakes go on to
 * seedConversationDocuments, which adds its own messages after these.
 */
#include "seeded_attachments.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>

#include "core/json/json_value.h"
#include "fake_chat_delivery.h"
#include "fake_uploads_server.h"
#include "seeded_attachment_documents.h"

namespace tovan::testing {
namespace {

// Has to equal the id under which seededConversations lists the group, or these messages would
// belong to a conversation missing from the list.
const QString kHikingGroupConversation = QStringLiteral("conv-group-hiking");

// A small landscape: sky, a ridge and a sun, in the given tones (drawn here, no sample files).
QByteArray landscapePng(QColor sky, QColor ridge, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage starts with undefined pixels, so this fill is needed even where nothing else is
  // drawn.
  image.fill(sky);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 214, 120));
  painter.drawEllipse(QPointF(width * 0.75, height * 0.3), height * 0.1, height * 0.1);
  painter.setBrush(ridge);
  // Drawn after the sun so that the ridge hides what lies behind it: in the 640 by 960 picture the
  // right peak, at y 364.8, covers the sun's lower edge there.
  QPolygonF hills;
  hills << QPointF(0, height) << QPointF(0, height * 0.65) << QPointF(width * 0.3, height * 0.42)
        << QPointF(width * 0.55, height * 0.6) << QPointF(width * 0.8, height * 0.38) << QPointF(width, height * 0.55)
        << QPointF(width, height);
  painter.drawPolygon(hills);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A one-page PDF with one line of text.
QByteArray packingListPdf() {
  const QByteArray text = "BT /F1 18 Tf 72 720 Td (Hiking packing list) Tj ET";
  QList<QByteArray> objects{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  QByteArray pdf = "%PDF-1.4\n";
  QList<int> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs byte offsets from the start of the file, so each is taken
    // before its object is appended. The 9-byte header puts object 1 at 9, and its 49 bytes put
    // object 2 at 58.
    offsets << int(pdf.size());
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const int xref = int(pdf.size());
  // Five objects give six entries, because entry 0 heads the list of free objects. Each entry has
  // to be exactly 20 bytes, counting the space before the line break, so 58 is padded to
  // 0000000058.
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (int offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

// The size is counted from the stored bytes, so it stays right when a drawing or the PDF changes.
JsonObject reference(const FakeUploadsServer& uploads, const QString& id) {
  const FakeUploadsServer::StoredFile file = uploads.file(id);
  return JsonObject{{QStringLiteral("attachment_id"), file.id},
                    {QStringLiteral("name"), file.name},
                    {QStringLiteral("mime_type"), file.mimeType},
                    {QStringLiteral("kind"), file.kind},
                    {QStringLiteral("size_bytes"), qint64(file.bytes.size())}};
}

JsonObject withAttachments(const QString& createdAt, const JsonArray& attachments) {
  return JsonObject{{QStringLiteral("created_at"), createdAt}, {QStringLiteral("attachments"), attachments}};
}

}  // namespace

void seedConversationAttachments(FakeUploadsServer& uploads, FakeChatDelivery& delivery) {
  const QString ridge =
      uploads.store(QStringLiteral("山脊.png"), landscapePng(QColor(140, 190, 235), QColor(70, 120, 80), 960, 640));
  const QString lake =
      uploads.store(QStringLiteral("湖边.png"), landscapePng(QColor(250, 200, 160), QColor(60, 90, 130), 800, 800));
  const QString trail =
      uploads.store(QStringLiteral("步道.png"), landscapePng(QColor(200, 225, 240), QColor(120, 100, 70), 640, 960));
  const QString list = uploads.store(QStringLiteral("徒步装备清单.pdf"), packingListPdf());
  const QString summit =
      uploads.store(QStringLiteral("山顶.png"), landscapePng(QColor(90, 140, 210), QColor(230, 235, 240), 1200, 800));
  const QString user = QStringLiteral("user");
  delivery.storeMessage(
      kHikingGroupConversation, QStringLiteral("u-1002"), QStringLiteral("[图片]"), user,
      withAttachments(QStringLiteral("2026-03-07T01:06:00Z"),
                      JsonArray{reference(uploads, ridge), reference(uploads, lake), reference(uploads, trail)}));
  delivery.storeMessage(kHikingGroupConversation, QStringLiteral("u-1001"), QStringLiteral("装备按这个清单准备"), user,
                        withAttachments(QStringLiteral("2026-03-07T01:08:00Z"), JsonArray{reference(uploads, list)}));
  // Text, sender and time agree with the last message shown for this group in seededConversations;
  // change them together.
  delivery.storeMessage(kHikingGroupConversation, QStringLiteral("u-1003"), QStringLiteral("上次在山顶拍的"), user,
                        withAttachments(QStringLiteral("2026-03-07T01:10:00Z"), JsonArray{reference(uploads, summit)}));
  seedConversationDocuments(uploads, delivery);
}

}  // namespace tovan::testing
