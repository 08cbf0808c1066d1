#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace tovan::testing {

class FakeChatDelivery;
class FakeUploadsServer;

// A zip archive of the files (name, content), stored without compression, names in UTF-8.
QByteArray storedZipArchive(const QList<QPair<QString, QByteArray>>& files);

// Two more documents in the hiking group after the photos: an archive of the route files (download only) and
// the route notes as markdown (previewed in the application).
void seedConversationDocuments(FakeUploadsServer& uploads, FakeChatDelivery& delivery);

}  // namespace tovan::testing
