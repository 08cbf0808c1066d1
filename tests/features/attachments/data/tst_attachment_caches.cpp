/*
 * Runs the attachment image cache, the document store, the open controller and the gallery save
 * service against a fake HTTP backend, with what they write kept in a temporary directory. Each
 * test builds its own Fixture, puts bytes on the fake uploads server, starts a coroutine and
 * drives it to its end with runTask or failureOf. The outcome is then read from up to three
 * places: the returned value or exception, the files on disk, and the backend's request log. The
 * log is what tells a cache hit from a second download, so the counts hold only while one backend
 * serves one test.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_uploads_server.h"
#include "features/attachments/data/attachment_image_resolver.h"
#include "features/attachments/data/attachment_open_controller.h"
#include "features/attachments/data/image_gallery_save_service.h"
#include "features/attachments/domain/attachment_permission_coordinator.h"
#include "features/uploads/data/uploads_repository.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// A missing or unreadable file gives the same empty array as an empty file. Comparing with
// non-empty bytes therefore also proves that the file exists, while comparing with an empty array
// would prove nothing.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, because QFile does not. The file is closed when it goes out of
// scope, so the bytes can be read back as soon as this returns.
void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  // QVERIFY returns from this helper only. The calling test is marked as failed but keeps running.
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Every file under the folder, relative to it.
QStringList filesUnder(const QString& folder) {
  QStringList found;
  // Hidden files are listed too, so a leftover with a leading dot cannot go unnoticed. A folder
  // that does not exist gives an empty list, like an empty one.
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
  // QDirIterator promises no order, and callers compare the whole list.
  found.sort();
  return found;
}

// A gallery that refuses or fails as told.
class ScriptedGalleryWriter final : public ImageGalleryWriter {
 public:
  bool access = true;
  // Null lets the write succeed. Otherwise the same exception is thrown again for each write until
  // a test replaces it.
  std::exception_ptr writeError;
  QStringList written;

  QCoro::Task<bool> ensureAccess() override { co_return access; }
  QCoro::Task<QString> writeImage(QString sourcePath, QString fileName) override {
    // Thrown inside the coroutine, so it is kept in the task and reaches the caller when the task
    // is awaited, as a failure of a real asynchronous write would.
    if (writeError) std::rethrow_exception(writeError);
    // The source is read during the call, so the record holds its bytes whatever later happens to
    // that file. Bytes "p" saved as p.png would be recorded as "p|p.png".
    written << QString(QString::fromUtf8(readAll(sourcePath)) + QLatin1Char('|') + fileName);
    co_return fileName;
  }
};

// The members' order matters, since they are destroyed in reverse: the uploads server points at
// the backend and must go before it, and the temporary directory is declared first so that it is
// removed last.
struct Fixture {
  Fixture() {
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    // Started before its protection settings and base URL are read for the deployment and the
    // client below.
    backend.start();
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    // The scoped deployment needs settings that come from the running backend, so it cannot be
    // built with the other members. The optional lets it start here and still end with the
    // fixture.
    deployment.emplace(settings);
    uploadsRepository = std::make_shared<UploadsRepository>(
        UploadsApi::create(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(QStringLiteral("t-1"))));
  }
  // The body of a destructor runs before the members are destroyed, so the global preference store
  // is reset while its directory still exists.
  ~Fixture() { PreferenceStore::setInstance(nullptr); }

  QString documents() const { return dir.filePath(QStringLiteral("data")); }
  QString fileUrl(const QString& id) const { return backend.baseUrl() + QStringLiteral("/files/") + id; }
  // Counts by path prefix alone, whatever the method or the outcome. The two prefixes used below
  // do not overlap, so their counts can be added without counting a request twice.
  int requestsUnder(const QString& prefix) const {
    int count = 0;
    for (const RecordedRequest& request : backend.requests()) count += request.path.startsWith(prefix) ? 1 : 0;
    return count;
  }
  int downloads() const { return requestsUnder(QStringLiteral("/files/")); }
  int accessRequests() const { return requestsUnder(QStringLiteral("/api/v1/attachments/")); }

  std::shared_ptr<AttachmentImageCacheStore> imageStore() const {
    return std::make_shared<AttachmentImageCacheStore>(documents(), std::make_shared<HttpAttachmentDownloader>());
  }
  AttachmentImageResolver resolver(std::shared_ptr<AttachmentImageCacheStore> store) const {
    // Copied to a local so that the lambda shares ownership of the repository instead of capturing
    // the fixture's this pointer.
    const std::shared_ptr<UploadsRepository> uploads = uploadsRepository;
    return AttachmentImageResolver([uploads] { return uploads; }, std::move(store));
  }
  // Each call makes a new store over the same folder, so separate calls meet in the files on disk.
  // A test about joining downloads in progress has to keep one store. A small cap lets a modest
  // body count as too large.
  std::shared_ptr<AttachmentLocalFileStore> fileStore(qint64 cap = HttpAttachmentDownloader::kDefaultMaxBytes) const {
    return std::make_shared<AttachmentLocalFileStore>(documents(), std::make_shared<HttpAttachmentDownloader>(cap));
  }

  QTemporaryDir dir;
  FakeBackend backend;
  FakeUploadsServer uploads{&backend};
  std::optional<ScopedApiDeployment> deployment;
  std::shared_ptr<UploadsRepository> uploadsRepository;
};

// E is named by the caller and T is deduced from the task. An exception of another type passes
// through unchanged, and a task that succeeds ends in the runtime_error. That throw stands outside
// the try block, so it is not caught even when E is one of its base classes.
template <typename E, typename T>
E failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const E& failure) {
    return failure;
  }
  throw std::runtime_error("expected another failure");
}

}  // namespace

class TestAttachmentCaches : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Two bubbles of one picture: one access request, one download, one cached file; later resolutions read
  // the cache without a request.
  void twoBubblesShareOneAccessAndOneDownload() {
    Fixture f;
    const QString id = f.uploads.store(QStringLiteral("山脊.png"), "png-bytes");
    AttachmentImageResolver resolver = f.resolver(f.imageStore());
    // A QCoro task starts running when it is called, not when it is awaited. Both resolutions are
    // therefore under way before runTask waits for the first; awaiting one before creating the
    // other would test only the finished cache.
    auto first = resolver.resolve(id, QStringLiteral("山脊.png"), QString(), QStringLiteral("image/png"));
    // The leading space makes the two ids differ as strings. They can share the work only if the
    // id is trimmed before it is used as a key.
    auto second =
        resolver.resolve(QStringLiteral(" ") + id, QStringLiteral("山脊.png"), QString(), QStringLiteral("image/png"));
    const std::optional<QString> a = runTask(std::move(first));
    const std::optional<QString> b = runTask(std::move(second));
    // The file is named after the attachment id, not the display name: an id of att-1 would give
    // attachments/images/att-1.png.
    const QString expected =
        QDir(f.documents()).filePath(QStringLiteral("attachments/images/") + id + QStringLiteral(".png"));
    QCOMPARE(a, std::optional(expected));
    QCOMPARE(b, std::optional(expected));
    QCOMPARE(readAll(expected), QByteArray("png-bytes"));
    QCOMPARE(f.accessRequests(), 1);
    QCOMPARE(f.downloads(), 1);
    // The record of a resolution in progress has to go once it ends, or later calls would join a
    // finished one.
    QCOMPARE(resolver.pendingResolutions(), 0);
    // Cached under png, found by id although the message now says jpeg; no request.
    QCOMPARE(runTask(resolver.resolve(id, QStringLiteral("x"), QString(), QStringLiteral("image/jpeg"))),
             std::optional(expected));
    // One access request and one download from before make 2, so the third resolution added
    // nothing.
    QCOMPARE(f.accessRequests() + f.downloads(), 2);
  }

  // A local file that exists is the picture, without any request; a blank id gives none.
  void localFilesAndBlankIds() {
    Fixture f;
    const QString local = f.dir.filePath(QStringLiteral("mine.png"));
    writeAll(local, "x");
    AttachmentImageResolver resolver = f.resolver(f.imageStore());
    // The id was never stored on the server, so only the local path can give this answer. Its
    // leading space must be trimmed before the file is looked up, and the result is the trimmed
    // path.
    QCOMPARE(runTask(resolver.resolve(QStringLiteral("att-9"), QString(), QStringLiteral(" ") + local, QString())),
             std::optional(local));
    // The local path has to fail as well, because an existing file would be returned before the
    // blank id mattered.
    QCOMPARE(runTask(resolver.resolve(QStringLiteral("  "), QString(), QStringLiteral("/no/such/file"), QString())),
             std::nullopt);
    QCOMPARE(f.backend.requests().size(), 0);
  }

  // A failed download leaves neither the picture nor its ".tmp"; the bubble shows the access address. An
  // attachment the server no longer grants gives none.
  void failedDownloadFallsBackToTheAccessAddress() {
    Fixture f;
    const QString id = f.uploads.store(QStringLiteral("湖边.png"), "png");
    // Only the next matching GET is answered with 500. The access request is not touched, so the
    // resolver already holds an address to fall back to when the download fails.
    f.backend.scriptOnce("GET", QStringLiteral("/files/{}"), ScriptedResponse::json(QJsonObject{}, 500));
    AttachmentImageResolver resolver = f.resolver(f.imageStore());
    QCOMPARE(runTask(resolver.resolve(id, QStringLiteral("湖边.png"), QString(), QStringLiteral("image/png"))),
             std::optional(f.fileUrl(id)));
    QCOMPARE(filesUnder(f.documents()), QStringList());
    f.uploads.revoke(id);
    QCOMPARE(runTask(resolver.resolve(QStringLiteral("att-gone"), QString(), QString(), QStringLiteral("image/png"))),
             std::nullopt);
  }

  // Ids are cached under safe names; ids and addresses that cannot be used are refused.
  void imageCacheNamesAndRefusals() {
    Fixture f;
    const QString id = f.uploads.store(QStringLiteral("a.png"), "a");
    const std::shared_ptr<AttachmentImageCacheStore> store = f.imageStore();
    // Traced through, "a/b c..d" becomes a_b_c_d: the slash and the space turn into one underscore
    // each, and the two dots together into a single one. The MIME type is empty, so the .webp
    // ending can only come from the file name.
    const CachedAttachmentImageRef saved =
        runTask(store->saveRemoteImage(f.fileUrl(id), QStringLiteral("a/b c..d"), QStringLiteral("p.webp"), QString()));
    QCOMPARE(saved.path, QDir(store->cacheFolder()).filePath(QStringLiteral("a_b_c_d.webp")));
    // An id made of dots alone leaves nothing to name a file with, so it is refused instead of
    // being cached under an empty name.
    QCOMPARE(failureOf<AttachmentImageCacheStoreException>(
                 store->saveRemoteImage(f.fileUrl(id), QStringLiteral("..."), QString(), QString()))
                 .message(),
             QStringLiteral("Invalid attachment id"));
    QCOMPARE(failureOf<AttachmentImageCacheStoreException>(
                 store->saveRemoteImage(QStringLiteral("file:///etc/hostname"), id, QString(), QString()))
                 .message(),
             QStringLiteral("Invalid attachment access url"));
    // This lookup is a plain call and not a task, so it throws at once and needs no runTask.
    QVERIFY_THROWS_EXCEPTION(AttachmentImageCacheStoreException,
                             store->readCachedImageByAttachmentId(QStringLiteral(" . ")));
  }

  // Documents are kept per attachment: one name, two attachments, two files with their own content. A stored
  // document is reused without a download; what a killed download left is never taken for it.
  void documentsAreKeptPerAttachment() {
    Fixture f;
    const QString first = f.uploads.store(QStringLiteral("report.pdf"), "first");
    const QString second = f.uploads.store(QStringLiteral("report.pdf"), "second");
    const std::shared_ptr<AttachmentLocalFileStore> store = f.fileStore();
    // A killed download of the first left a partial file.
    const QString firstPath = QDir(store->filesFolder()).filePath(first + QStringLiteral("/report.pdf"));
    // "fir" is a true prefix of "first". If the store resumed or accepted the partial file, the
    // content check or the download count below would show it.
    writeAll(firstPath + QStringLiteral(".tmp"), "fir");
    const LocalAttachmentFileRef a =
        runTask(store->saveRemoteAttachment(f.fileUrl(first), first, QStringLiteral("report.pdf")));
    const LocalAttachmentFileRef b =
        runTask(store->saveRemoteAttachment(f.fileUrl(second), second, QStringLiteral("report.pdf")));
    QCOMPARE(a.path, firstPath);
    QCOMPARE(a.fileName, QStringLiteral("report.pdf"));
    QVERIFY(a.path != b.path);
    QCOMPARE(readAll(a.path), QByteArray("first"));
    QCOMPARE(readAll(b.path), QByteArray("second"));
    QCOMPARE(f.downloads(), 2);
    // The third save finds the finished file, so the count stays at 2.
    runTask(store->saveRemoteAttachment(f.fileUrl(first), first, QStringLiteral("report.pdf")));
    QCOMPARE(f.downloads(), 2);
    // The complete listing also shows that the planted .tmp file is gone. filesUnder sorts its
    // result, so the expected order relies on the first id sorting before the second.
    QCOMPARE(filesUnder(store->filesFolder()),
             (QStringList{first + QStringLiteral("/report.pdf"), second + QStringLiteral("/report.pdf")}));
  }

  // Two opens of one document at once share one download.
  void concurrentOpensShareOneDownload() {
    Fixture f;
    const QString id = f.uploads.store(QStringLiteral("清单.pdf"), "pdf");
    const std::shared_ptr<AttachmentLocalFileStore> store = f.fileStore();
    // Both tasks come from one store and are running before either is awaited, so the second finds
    // the first still in progress. Which of them the comparison below awaits first does not
    // matter.
    auto one = store->saveRemoteAttachment(f.fileUrl(id), id, QStringLiteral("清单.pdf"));
    auto two = store->saveRemoteAttachment(f.fileUrl(id), id, QStringLiteral("清单.pdf"));
    QCOMPARE(runTask(std::move(one)).path, runTask(std::move(two)).path);
    QCOMPARE(f.downloads(), 1);
  }

  // Failures leave nothing behind: a server error, a body over the size cap, an address that is not
  // http(s). Nothing is ever written outside the attachment folders.
  void failedDocumentDownloadsLeaveNothing() {
    Fixture f;
    // 4096 bytes are well over the cap of 1024 used below. The scripted 503 is spent on the first
    // attempt, so the second one meets the real body and fails on its size.
    const QString id = f.uploads.store(QStringLiteral("big.zip"), QByteArray(4096, 'z'));
    f.backend.scriptOnce("GET", QStringLiteral("/files/{}"), ScriptedResponse::json(QJsonObject{}, 503));
    QVERIFY_THROWS_EXCEPTION(AttachmentDownloadException, runTask(f.fileStore()->saveRemoteAttachment(
                                                              f.fileUrl(id), id, QStringLiteral("big.zip"))));
    const AttachmentDownloadException tooLarge = failureOf<AttachmentDownloadException>(
        f.fileStore(1024)->saveRemoteAttachment(f.fileUrl(id), id, QStringLiteral("big.zip")));
    QVERIFY(tooLarge.tooLarge());
    QCOMPARE(tooLarge.message(), HttpAttachmentDownloader::tooLargeText(1024));
    // Two schemes other than http(s), an https address without a host, and a blank string. All
    // four are refused by the store itself, with its own exception type and not the downloader's.
    for (const QString& address : {QStringLiteral("file:///etc/hostname"), QStringLiteral("ftp://h/x"),
                                   QStringLiteral("https:///nohost"), QStringLiteral(" ")}) {
      QCOMPARE(failureOf<AttachmentLocalFileStoreException>(
                   f.fileStore()->saveRemoteAttachment(address, id, QStringLiteral("x")))
                   .message(),
               QStringLiteral("Invalid attachment access url"));
    }
    // A name that tries to leave the folder stays inside it.
    const QString other = f.uploads.store(QStringLiteral("x"), "inside");
    // Both the id and the name try to climb, since each of them becomes part of the path.
    const LocalAttachmentFileRef stored = runTask(f.fileStore()->saveRemoteAttachment(
        f.fileUrl(other), QStringLiteral("../.."), QStringLiteral("../../escape.txt")));
    QVERIFY(stored.path.startsWith(f.fileStore()->filesFolder() + QLatin1Char('/')));
    // The search covers the whole temporary directory, not just the documents folder, so a file
    // written beside it would be found. section with -2 keeps the last two parts of the path, the
    // attachment's folder and the file name.
    QCOMPARE(filesUnder(f.dir.path()).filter(QStringLiteral("escape")),
             QStringList{QStringLiteral("data/attachments/files/") + stored.path.section(QLatin1Char('/'), -2)});
    // The one file is the stored document, so none of the failed attempts above left anything.
    QCOMPARE(filesUnder(f.documents()).size(), 1);
  }

  // "report.PDF" sent as octet-stream opens in the application; an archive is only stored.
  void openingStoresAndDecides() {
    Fixture f;
    const QString pdf = f.uploads.store(QStringLiteral("report.PDF"), "%PDF");
    const QString zip = f.uploads.store(QStringLiteral("photos.zip"), "PK");
    AttachmentOpenController controller(f.fileStore());
    // The declared type is generic, so the decision has to rest on the extension, compared without
    // regard to case.
    const AttachmentOpenResult opened = runTask(
        controller.open(f.fileUrl(pdf), pdf, QStringLiteral("report.PDF"), QStringLiteral("application/octet-stream")));
    QCOMPARE(opened.action, AttachmentOpenAction::preview);
    QCOMPARE(opened.kind, AttachmentPreviewKind::pdf);
    const AttachmentOpenResult stored =
        runTask(controller.open(f.fileUrl(zip), zip, QStringLiteral("photos.zip"), QStringLiteral("application/zip")));
    QCOMPARE(stored.action, AttachmentOpenAction::savedOnly);
    QCOMPARE(stored.kind, AttachmentPreviewKind::unsupported);
    // Unsupported refers to the preview only. The bytes are still on disk for the user.
    QCOMPARE(readAll(stored.file.path), QByteArray("PK"));
  }

  // Saving into the gallery: the image goes in under its safe name and the temporary copy goes away; a taken
  // name never replaces the file there.
  void gallerySavesKeepExistingPictures() {
    Fixture f;
    const QString id = f.uploads.store(QStringLiteral("山顶.png"), "summit");
    const QString gallery = f.dir.filePath(QStringLiteral("Pictures/Tovan"));
    const QString temporary = f.dir.filePath(QStringLiteral("tmp"));
    ImageGallerySaveService service(temporary, std::make_shared<HttpAttachmentDownloader>(),
                                    std::make_shared<SystemImageGalleryWriter>(gallery));
    // Takes the name before the save, so the service has to find another. The number goes before
    // the extension, giving "山顶 (2).png".
    writeAll(QDir(gallery).filePath(QStringLiteral("山顶.png")), "mine");
    const ImageGallerySaveResult saved = runTask(service.saveRemoteImage(f.fileUrl(id), QStringLiteral("山顶.png")));
    QCOMPARE(saved.path, QDir(gallery).filePath(QStringLiteral("山顶 (2).png")));
    QCOMPARE(readAll(saved.path), QByteArray("summit"));
    QCOMPARE(readAll(QDir(gallery).filePath(QStringLiteral("山顶.png"))), QByteArray("mine"));
    QCOMPARE(filesUnder(temporary), QStringList());
  }

  // Refused access takes the permission path (before the download and at the write); other failures are
  // the gallery save's own errors.
  void galleryFailuresAreMapped() {
    Fixture f;
    const QString id = f.uploads.store(QStringLiteral("p.png"), "p");
    const QString temporary = f.dir.filePath(QStringLiteral("tmp"));
    // The test and the service share this one writer, so changing its fields between saves changes
    // how the next save behaves.
    auto writer = std::make_shared<ScriptedGalleryWriter>();
    ImageGallerySaveService service(temporary, std::make_shared<HttpAttachmentDownloader>(), writer);

    writer->access = false;
    AttachmentPermissionException refused =
        failureOf<AttachmentPermissionException>(service.saveRemoteImage(f.fileUrl(id), QStringLiteral("p.png")));
    QCOMPARE(refused.scenario(), AttachmentPermissionScenario::saveImageToGallery);
    QCOMPARE(refused.status(), AttachmentPermissionStatus::denied);
    // No cause here, because the access check simply answered false and nothing was thrown. When
    // the write itself is refused, below, the gallery's error is carried as the cause.
    QVERIFY(!refused.cause());
    // No download shows that access is asked for first, so a refused user costs no traffic.
    QCOMPARE(f.downloads(), 0);

    writer->access = true;
    writer->writeError = std::make_exception_ptr(ImageGalleryAccessDeniedError(QStringLiteral("Pictures")));
    refused = failureOf<AttachmentPermissionException>(service.saveRemoteImage(f.fileUrl(id), QStringLiteral("p.png")));
    QVERIFY(refused.cause());
    // The permission coordinator reads the gallery's refusal the same way.
    QVERIFY(AttachmentPermissionCoordinator::permissionExceptionFrom(writer->writeError));

    // An error that does not speak of access must not lead to the permission path. Its text ends
    // up in brackets after the general message.
    writer->writeError = std::make_exception_ptr(Error("disk full"));
    ImageGallerySaveException failed =
        failureOf<ImageGallerySaveException>(service.saveRemoteImage(f.fileUrl(id), QStringLiteral("p.png")));
    QCOMPARE(failed.toString(), QStringLiteral("ImageGallerySaveException: Image gallery write failed (disk full)"));

    // Cleared so that the 404 is the only thing that can fail in the next save.
    writer->writeError = nullptr;
    f.backend.scriptOnce("GET", QStringLiteral("/files/{}"), ScriptedResponse::json(QJsonObject{}, 404));
    failed = failureOf<ImageGallerySaveException>(service.saveRemoteImage(f.fileUrl(id), QStringLiteral("p.png")));
    QCOMPARE(failed.message(), QStringLiteral("Image download failed"));
    QVERIFY(failed.cause());
    failed = failureOf<ImageGallerySaveException>(
        service.saveRemoteImage(QStringLiteral("/etc/passwd"), QStringLiteral("p.png")));
    QCOMPARE(failed.message(), QStringLiteral("Invalid image access url"));
    // Five saves were tried and none got as far as recording a picture: two ended at the write,
    // the others before it.
    QCOMPARE(writer->written, QStringList());
    // Also covers the two saves that failed after their download, whose temporary copies had to be
    // removed on the error path.
    QCOMPARE(filesUnder(temporary), QStringList());
  }
};

// Gives the tests a QCoreApplication, and with it an event loop, without needing a display. The
// moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAttachmentCaches)
#include "tst_attachment_caches.moc"
