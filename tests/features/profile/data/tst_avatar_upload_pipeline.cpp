/*
 * Tests the way of an avatar from cropped bytes to its public address, along with the rotation
 * service and the address check by themselves. The upload tests run the real cropping,
 * compression, repository and HTTP classes against a fake backend, then look at what that backend
 * received and at the user's temporary folder. A fixture supplies the preference store, the
 * deployment settings and the folder, and must outlive the service built from it, because the
 * service sends its requests to the fixture's backend.
 */
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_uploads_server.h"
#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/domain/image_compression_service.h"
#include "features/profile/data/avatar_image_rotation_service.h"
#include "features/profile/data/avatar_upload_service.h"
#include "features/profile/data/cropped_avatar_upload_service.h"
#include "features/uploads/data/uploads_api.h"
#include "features/uploads/data/uploads_repository.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// PNG is the default because it is lossless: the rotation test compares exact pixel colours, which
// JPEG would alter.
QByteArray encodedImage(const QImage& image, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Two pixels side by side: red at the left, blue at the right.
QByteArray redBlue() {
  QImage image(2, 1, QImage::Format_RGB32);
  image.setPixelColor(0, 0, Qt::red);
  image.setPixelColor(1, 0, Qt::blue);
  return encodedImage(image);
}

// Everything an upload needs, set up for one test. Members are destroyed in reverse order, so dir
// goes last, after everything that may still use files in it.
struct UploadFixture {
  // The deployment comes after the backend has started, because its protection settings are taken
  // from the backend. That is also why it is an optional filled here and not an initialised
  // member.
  UploadFixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
    QDir().mkpath(folder());
  }
  // Runs before the members are destroyed, so the preference store is replaced while its directory
  // still exists.
  ~UploadFixture() { PreferenceStore::setInstance(nullptr); }

  QString folder() const { return dir.filePath(QStringLiteral("own")); }

  // Wires the production classes together, from the HTTP client up to the cropped avatar service.
  // Each call builds a new service, but all of them use the same backend and folder, so requests
  // and leftover files add up over a test.
  std::shared_ptr<CroppedAvatarUploadService> service() const {
    auto client = HttpClientFactory(ApiConfig::resolve(backend.baseUrl()))
                      .create(QStringLiteral("t-1"), HttpTimeoutConfig::uploads());
    auto repository = std::make_shared<UploadsRepository>(UploadsApi::create(std::move(client)));
    const QString own = folder();
    // Captures the path by value: the provider is kept by the services after this method has
    // returned, when the local string is gone.
    const TemporaryFolderProvider provider = [own] { return own; };
    auto uploader = std::make_shared<AvatarUploadService>(
        std::make_shared<UploadsRepositoryAvatarGateway>(repository),
        std::make_shared<ImageCompressionService>(std::make_shared<PlatformImageCompressorAdapter>(), provider));
    return std::make_shared<CroppedAvatarUploadService>(provider, uploader, std::make_shared<PlatformImageProcessor>());
  }

  QTemporaryDir dir;
  FakeBackend backend;
  // Is given the address of backend, so it has to be declared after it.
  FakeUploadsServer uploads{&backend};
  std::optional<ScopedApiDeployment> deployment;
};

// Yields the message of an avatar failure. A successful upload gives the fallback text, and other
// exceptions pass through and fail the test.
QString avatarFailureOf(QCoro::Task<QString> task) {
  try {
    runTask(std::move(task));
  } catch (const AvatarUploadException& failure) {
    return failure.message();
  }
  return QStringLiteral("<no AvatarUploadException>");
}

}  // namespace

class TestAvatarUploadPipeline : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // No turn hands the very bytes back (not even decoded); one left turn of red|blue stands blue over red;
  // any integer maps to its quarter turns.
  void rotationTurnsCounterClockwise() {
    BuiltInAvatarImageRotationService rotation;
    const QByteArray notAnImage("not an image");
    QCOMPARE(runTask(rotation.rotate(notAnImage, 0)), notAnImage);
    // Four quarter turns come to none, so bytes that are no image pass here too, which shows that
    // the count is reduced before decoding.
    QCOMPARE(runTask(rotation.rotate(notAnImage, 4)), notAnImage);

    const QImage left = QImage::fromData(runTask(rotation.rotate(redBlue(), 1)));
    // A quarter turn swaps width and height: 2 by 1 becomes 1 by 2.
    QCOMPARE(left.size(), QSize(1, 2));
    QCOMPARE(left.pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(left.pixelColor(0, 1), QColor(Qt::red));

    const QImage right = QImage::fromData(runTask(rotation.rotate(redBlue(), -1)));
    QCOMPARE(right.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(right.pixelColor(0, 1), QColor(Qt::blue));

    // Six turns leave 6 - 4 = 2, a half turn, so the colours swap sides and the size stays 2 by 1.
    const QImage half = QImage::fromData(runTask(rotation.rotate(redBlue(), 6)));
    QCOMPARE(half.pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(half.pixelColor(1, 0), QColor(Qt::red));

    // One turn has to decode the image, so the same bytes that passed with 0 turns now raise.
    QVERIFY_THROWS_EXCEPTION(AvatarImageRotationException, runTask(rotation.rotate(notAnImage, 1)));
  }

  // An invalid QVariant stands for an upload without any address, which is a different case from a
  // blank one.
  void publicAvatarUrl_data() {
    QTest::addColumn<QVariant>("accessUrl");
    QTest::addColumn<QString>("expected");
    const QString refused = QStringLiteral("refused");
    QTest::newRow("missing") << QVariant() << refused;
    QTest::newRow("blank") << QVariant(QStringLiteral("   ")) << refused;
    QTest::newRow("ftp") << QVariant(QStringLiteral("ftp://cdn.test/a.png")) << refused;
    QTest::newRow("file") << QVariant(QStringLiteral("file:///tmp/a.png")) << refused;
    QTest::newRow("no host") << QVariant(QStringLiteral("https:///a.png")) << refused;
    QTest::newRow("relative") << QVariant(QStringLiteral("/files/a.png")) << refused;
    // Only the white space at the ends goes. The next row shows that the scheme is matched without
    // regard to case and that the address is returned as written, with capitals and port.
    QTest::newRow("https trimmed") << QVariant(QStringLiteral("  https://cdn.test/a.png \n"))
                                   << QStringLiteral("https://cdn.test/a.png");
    QTest::newRow("http") << QVariant(QStringLiteral("HTTP://cdn.test:8080/a.png"))
                          << QStringLiteral("HTTP://cdn.test:8080/a.png");
  }
  void publicAvatarUrl() {
    QFETCH(QVariant, accessUrl);
    QFETCH(QString, expected);
    PreparedUpload upload;
    if (accessUrl.isValid()) upload.accessUrl = accessUrl.toString();
    QString answer;
    try {
      answer = AvatarUploadService::requirePublicAvatarUrl(upload);
    } catch (const AvatarUploadException& error) {
      QCOMPARE(error.message(), QStringLiteral("头像上传结果缺少有效的长期地址"));
      // The marker lets accepted and refused rows share the final comparison, once the message has
      // been checked.
      answer = QStringLiteral("refused");
    }
    QCOMPARE(answer, expected);
  }

  // The cropped bytes go up as one PNG part "avatar.png" with the purpose "avatar"; the answer's address comes
  // back, and no file is left in the user's folder.
  void uploadsCroppedAvatarAsPngAndCleansUp() {
    UploadFixture fixture;
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    // JPEG goes in and PNG must come out, so the file really is encoded again; the size of 64 by
    // 48 is kept.
    const QString address = runTask(fixture.service()->uploadCroppedAvatar(encodedImage(photo, "JPEG")));

    const QList<FakeUploadsServer::StoredFile> stored = fixture.uploads.files();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().name, QStringLiteral("avatar.png"));
    QCOMPARE(stored.first().purpose, QStringLiteral("avatar"));
    QCOMPARE(stored.first().mimeType, QStringLiteral("image/png"));
    QCOMPARE(QImage::fromData(stored.first().bytes, "PNG").size(), QSize(64, 48));
    QCOMPARE(address, fixture.backend.baseUrl() + QStringLiteral("/files/") + stored.first().id);
    QVERIFY(QDir(fixture.folder()).entryList(QDir::Files).isEmpty());
  }

  // Nothing to upload: empty or undecodable bytes are refused before any request.
  void refusesBrokenCrops() {
    UploadFixture fixture;
    const QString broken = QStringLiteral("头像图片过大或损坏，请重新选择");
    // Empty and undecodable bytes give the same message, and the request check below covers both
    // attempts because they share one backend.
    QCOMPARE(avatarFailureOf(fixture.service()->uploadCroppedAvatar(QByteArray())), broken);
    QCOMPARE(avatarFailureOf(fixture.service()->uploadCroppedAvatar(QByteArray("garbage"))), broken);
    QVERIFY(fixture.backend.requestsTo(QStringLiteral("/api/v1/uploads/prepare")).isEmpty());
  }

  // A server that stores the avatar but answers without a usable address: refused, and the temporary file is
  // still removed.
  void refusesAnswerWithoutAddress() {
    UploadFixture fixture;
    // Everything here reports success except the scheme of the address, so the refusal can only
    // come from the address check after the upload.
    const QJsonObject attachment{{QStringLiteral("attachment_id"), QStringLiteral("att-9")},
                                 {QStringLiteral("name"), QStringLiteral("avatar.png")},
                                 {QStringLiteral("access_url"), QStringLiteral("ftp://cdn.test/att-9")}};
    fixture.backend.script(
        "POST", QStringLiteral("/api/v1/uploads/prepare"),
        ScriptedResponse::envelope(QJsonObject{
            {QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                             {QStringLiteral("success"), true},
                                                             {QStringLiteral("attachment"), attachment}}}}}));
    QCOMPARE(avatarFailureOf(fixture.service()->uploadCroppedAvatar(redBlue())),
             QStringLiteral("头像上传结果缺少有效的长期地址"));
    // Exactly one request shows that the image passed the local checks and that the refusal was
    // not followed by another try.
    QCOMPARE(fixture.backend.requestsTo(QStringLiteral("/api/v1/uploads/prepare")).size(), 1);
    QVERIFY(QDir(fixture.folder()).entryList(QDir::Files).isEmpty());
  }
};

// QImage works without a GUI application, so the core application is enough; it also provides the
// event loop for the network calls.
QTEST_GUILESS_MAIN(TestAvatarUploadPipeline)
#include "tst_avatar_upload_pipeline.moc"
