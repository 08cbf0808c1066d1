/*
 * Runs UploadsRepository against a local fake backend and checks both what the caller receives and
 * what the server recorded. A test builds a Fixture, which puts the process-wide preference store
 * and deployment settings in place, then gets a repository whose client points at the fake
 * backend. Calls are coroutine tasks, which runTask drives to their end before the assertions run.
 * The server side is either the fake uploads server, which keeps real files, or an answer scripted
 * for a route before the call is made.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include "core/errors/argument_error.h"
#include "core/errors/file_system_error.h"
#include "core/errors/type_error.h"
#include "core/network/api_config.h"
#include "core/network/api_exception.h"
#include "core/network/http_client_factory.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_uploads_server.h"
#include "features/uploads/data/uploads_repository.h"
#include "features/uploads/data/uploads_repository_gateway.h"
#include "scoped_network_settings.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

const QString kPrepare = QStringLiteral("/api/v1/uploads/prepare");

// Builds JSON objects inline for the test tables. Keys are decoded as UTF-8, and a repeated key
// keeps its last value, because QJsonObject::insert replaces.
QJsonObject obj(std::initializer_list<std::pair<const char*, QJsonValue>> members) {
  QJsonObject object;
  for (const auto& [key, value] : members) object.insert(QString::fromUtf8(key), value);
  return object;
}
// Decodes the literal as UTF-8, so that Chinese texts such as 太大 reach the JSON intact.
QJsonValue txt(const char* text) { return QString::fromUtf8(text); }

// Holds the environment of one test. The member order matters: uploads is built with the address
// of backend, so backend comes first, and destruction runs backwards, with deployment gone before
// the backend and the directory last.
struct Fixture {
  Fixture() {
    // The store's file lives in the fixture's temporary directory, so preferences don't carry over
    // from one test to the next.
    PreferenceStore::setInstance(new PreferenceStore(dir.filePath(QStringLiteral("preferences.sqlite"))));
    backend.start();
    // The protection value is read from the backend after start() and before the settings take
    // effect. That is why deployment is an optional filled here rather than a plain member.
    ApiDeployment settings = testDeployment();
    settings.nonProductionProtection = backend.protection();
    deployment.emplace(settings);
  }
  // The destructor body runs before the members are destroyed, so the process-wide instance is
  // reset while the directory with its file still exists.
  ~Fixture() { PreferenceStore::setInstance(nullptr); }

  // Every call builds a new client and a new repository. Tests about repeated or concurrent access
  // therefore keep one repository in a local variable, since separate calls here would give them
  // unrelated objects.
  std::shared_ptr<UploadsRepository> repository() const {
    auto client = HttpClientFactory(ApiConfig::resolve(backend.baseUrl()))
                      .create(QStringLiteral("t-1"), HttpTimeoutConfig::uploads());
    return std::make_shared<UploadsRepository>(UploadsApi::create(std::move(client)));
  }

  // Opening with WriteOnly truncates, so a second call with the same name replaces the content
  // under the same path. The QFile closes on return, so the bytes are written out before the
  // caller uses the path.
  QString writeFile(const QString& name, const QByteArray& bytes) const {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
  }

  QTemporaryDir dir;
  FakeBackend backend;
  FakeUploadsServer uploads{&backend};
  std::optional<ScopedApiDeployment> deployment;
};

// Runs the task and hands back the ApiException it ended with. Other exception types pass through
// unchanged, and a task that succeeds raises runtime_error, so a missing failure can't be mistaken
// for an expected one.
template <typename T>
ApiException apiFailureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiException& failure) {
    return failure;
  }
  throw std::runtime_error("expected ApiException");
}

QJsonObject attachment(const QString& id) {
  return {{QStringLiteral("attachment_id"), id},
          {QStringLiteral("name"), QStringLiteral("a.png")},
          {QStringLiteral("mime_type"), QStringLiteral("image/png")},
          {QStringLiteral("kind"), QStringLiteral("image")}};
}

ScriptedResponse batch(const QJsonArray& files) {
  return ScriptedResponse::envelope(QJsonObject{{QStringLiteral("files"), files}});
}

// An undefined expiry leaves the key out, whereas a default QJsonValue() is null and is sent as
// "expires_at": null. The tests below that pass QJsonValue() thus exercise the explicit null.
QJsonObject accessData(const QString& id, const QJsonValue& expiresAt) {
  QJsonObject data{{QStringLiteral("attachment_id"), id},
                   {QStringLiteral("access_url"), QString(QStringLiteral("http://files.test/") + id)}};
  if (!expiresAt.isUndefined()) data.insert(QStringLiteral("expires_at"), expiresAt);
  return data;
}

}  // namespace

// Qt Test runs every private slot as a test. Where a slot has a partner ending in _data, it runs
// once per row of that table, so the QFETCH names and types must match the columns.
class TestUploadsRepository : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The files travel as one multipart form: "purpose", then one "file" part per input with the trimmed name;
  // the server's per-file results come back split, with its indexes; progress reaches the whole body.
  void batchUploadsFilesAndSplitsResults() {
    Fixture f;
    // The rule names the second input, so the rejected file sits between two accepted ones and the
    // returned indexes can't be a plain count.
    f.uploads.rejectFileNamed(QStringLiteral("坏.pdf"), QStringLiteral("文件被拒绝"));
    // The explicit length of 8 takes the prefix bytes without the terminating zero; the file is
    // 70,008 bytes long.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(70'000, 'p');
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.4 rejected");
    const QByteArray quoted = QByteArrayLiteral("name with a quote");
    QList<qint64> sent;
    qint64 total = 0;
    // The purposes differ in their surrounding blanks alone, so the batch passes as having one
    // purpose. The lambda captures locals by reference, which holds because runTask returns after
    // the task has ended.
    const PreparedUploadBatchResult result = runTask(f.repository()->prepareAndUploadLocalFiles(
        {{f.writeFile(QStringLiteral("one.png"), png), QStringLiteral("  照片.png "), QStringLiteral("chat_file")},
         {f.writeFile(QStringLiteral("two.pdf"), pdf), QStringLiteral("坏.pdf"), QStringLiteral(" chat_file")},
         {f.writeFile(QStringLiteral("three.md"), quoted), QStringLiteral("say \"hi\".md"),
          QStringLiteral("chat_file ")}},
        [&](qint64 bytes, qint64 all) {
          sent.append(bytes);
          total = all;
        }));

    QCOMPARE(result.successes.size(), 2);
    QCOMPARE(result.successes[0].index, 0);
    // The second success keeps its input position 2, not its position 1 in the success list.
    QCOMPARE(result.successes[1].index, 2);
    QCOMPARE(result.failures, (QList<PreparedUploadFailure>{{4001, QStringLiteral("文件被拒绝")}}));
    const auto stored = f.uploads.files();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored[0].name, QStringLiteral("照片.png"));
    QCOMPARE(stored[0].bytes, png);
    QCOMPARE(stored[0].purpose, QStringLiteral("chat_file"));
    QCOMPARE(stored[1].name, QStringLiteral("say \"hi\".md"));
    QCOMPARE(result.successes[0].upload.attachmentId, stored[0].id);
    QCOMPARE(result.successes[0].upload.sizeBytes, std::optional<qint64>(png.size()));

    // value(0) yields a default record if no request arrived, so the header check below fails
    // instead of the list access.
    const RecordedRequest request = f.backend.requestsTo(kPrepare).value(0);
    QVERIFY(request.header("content-type").startsWith("multipart/form-data; boundary="));
    QVERIFY(request.body.indexOf("name=\"purpose\"") < request.body.indexOf("name=\"file\""));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer t-1"));
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.last(), total);
    // The three files add up to 70,008 + 17 + 17 = 70,042 bytes. The total is compared with >=
    // because the form's boundaries, part headers and purpose field are counted too.
    QVERIFY(total >= png.size() + pdf.size() + quoted.size());
    // Progress may repeat a value but must not go back.
    QVERIFY(std::is_sorted(sent.begin(), sent.end()));
  }

  // Purposes are compared after trimming: " avatar" and "avatar " agree, while two blank ones are
  // refused although they are equal. The first row is the accepted counterpart.
  void refusedBeforeAnyRequest_data() {
    QTest::addColumn<QStringList>("purposes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("blanks around one purpose")
        << QStringList{QStringLiteral(" avatar"), QStringLiteral("avatar ")} << true;
    QTest::newRow("two purposes") << QStringList{QStringLiteral("chat_file"), QStringLiteral("avatar")} << false;
    QTest::newRow("blank first purpose") << QStringList{QStringLiteral("  "), QStringLiteral("  ")} << false;
  }
  void refusedBeforeAnyRequest() {
    QFETCH(QStringList, purposes);
    QFETCH(bool, ok);
    Fixture f;
    QList<UploadLocalFileInput> inputs;
    for (const QString& purpose : purposes) {
      // Both inputs use the name a.png and so share one path; the accepted row shows that the same
      // file may appear twice in a batch.
      inputs.append({f.writeFile(QStringLiteral("a.png"), "png"), QStringLiteral("a.png"), purpose});
    }
    if (ok) {
      QCOMPARE(runTask(f.repository()->prepareAndUploadLocalFiles(inputs)).successes.size(), 2);
      QCOMPARE(f.uploads.files().value(0).purpose, QStringLiteral("avatar"));
      return;
    }
    // The refusal is an ApiException like a server failure, but it carries the client's own code
    // "-1", as no server answer exists to take one from.
    const ApiException failure = apiFailureOf(f.repository()->prepareAndUploadLocalFiles(inputs));
    QCOMPARE(failure.message(), QStringLiteral("上传用途不一致，请重新选择文件。"));
    QCOMPARE(failure.code(), std::optional<QString>(QStringLiteral("-1")));
    QVERIFY(f.backend.requestsTo(kPrepare).isEmpty());
  }

  // An empty list is a normal empty result, while an unreadable path raises FileSystemError rather
  // than ApiException. Both calls use one backend, so the final check covers them together.
  void emptyListAndMissingFileSendNothing() {
    Fixture f;
    const PreparedUploadBatchResult empty = runTask(f.repository()->prepareAndUploadLocalFiles({}));
    QVERIFY(empty.successes.isEmpty() && empty.failures.isEmpty());
    QVERIFY_THROWS_EXCEPTION(FileSystemError, runTask(f.repository()->prepareAndUploadLocalFile(
                                                  f.dir.filePath(QStringLiteral("gone.png")),
                                                  QStringLiteral("gone.png"), QStringLiteral("chat_file"))));
    QVERIFY(f.backend.requestsTo(kPrepare).isEmpty());
  }

  // How the server's file results read: the flag reader's forms, a success without attachment, error records.
  void fileResultsMapping_data() {
    QTest::addColumn<QJsonObject>("file");
    QTest::addColumn<bool>("success");
    QTest::addColumn<std::optional<qint64>>("code");
    QTest::addColumn<QString>("message");
    const QJsonObject att = attachment(QStringLiteral("x"));
    const QString uploadFailed = QStringLiteral("文件上传失败，请稍后重试。");
    // The code and message columns of the success rows are placeholders, as the test compares them
    // for failures alone.
    QTest::newRow("number 1") << obj({{"success", 1}, {"attachment", att}}) << true << std::optional<qint64>()
                              << QString();
    QTest::newRow("text 1") << obj({{"success", txt("1")}, {"attachment", att}}) << true << std::optional<qint64>()
                            << QString();
    // The text form is trimmed and compared without regard to case, so " TRUE " counts as success;
    // "yes" in the next row does not.
    QTest::newRow("text TRUE") << obj({{"success", txt(" TRUE ")}, {"attachment", att}}) << true
                               << std::optional<qint64>() << QString();
    QTest::newRow("text yes") << obj({{"success", txt("yes")}, {"attachment", att}}) << false << std::optional<qint64>()
                              << uploadFailed;
    // A success flag isn't enough: without an attachment the file turns into a failure with the
    // general message and no code.
    QTest::newRow("no attachment") << obj({{"success", true}}) << false << std::optional<qint64>() << uploadFailed;
    // The text code "4100" becomes the number 4100. The empty message is kept as the server sent
    // it; the general text stands in where there is no error record.
    QTest::newRow("empty error message") << obj({{"success", false},
                                                 {"error", obj({{"code", txt("4100")}, {"message", txt("")}})}})
                                         << false << std::optional<qint64>(4100) << QString();
  }
  void fileResultsMapping() {
    QFETCH(QJsonObject, file);
    QFETCH(bool, success);
    QFETCH(std::optional<qint64>, code);
    QFETCH(QString, message);
    Fixture f;
    // A stored second file keeps the batch successful, so the first one's outcome shows in the lists.
    f.backend.script(
        "POST", kPrepare,
        batch({file, obj({{"index", 1}, {"success", true}, {"attachment", attachment(QStringLiteral("y"))}})}));
    const PreparedUploadBatchResult result = runTask(f.repository()->prepareAndUploadLocalFiles(
        {{f.writeFile(QStringLiteral("a.png"), "a"), QStringLiteral("a.png"), QStringLiteral("chat_file")},
         {f.writeFile(QStringLiteral("b.png"), "b"), QStringLiteral("b.png"), QStringLiteral("chat_file")}}));
    QCOMPARE(result.successes.size(), success ? 2 : 1);
    if (!success) QCOMPARE(result.failures, (QList<PreparedUploadFailure>{{code, message}}));
  }

  void failuresOfTheWholeBatch_data() {
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    // With no file stored the call throws instead of returning lists. The first result supplies
    // both message and code, and the numeric 4001 comes out as the text "4001".
    QTest::newRow("none stored") << batch({obj({{"success", false},
                                                {"error", obj({{"code", 4001}, {"message", txt("太大")}})}}),
                                           obj({{"success", false}})})
                                 << QStringLiteral("太大") << QStringLiteral("4001");
    // A valid answer with no results has neither message nor code to pass on, so the general
    // upload text and "-1" are expected.
    QTest::newRow("empty file list") << batch({}) << QStringLiteral("文件上传失败，请稍后重试。")
                                     << QStringLiteral("-1");
    QTest::newRow("envelope code") << ScriptedResponse::envelope(QJsonValue::Null, 4300, QStringLiteral("配额已满"))
                                   << QStringLiteral("配额已满") << QStringLiteral("4300");
    // The server's code survives a missing message; the request text replaces the message alone.
    QTest::newRow("envelope code without message")
        << ScriptedResponse::json(obj({{"code", 4300}})) << QStringLiteral("请求失败，请稍后重试。")
        << QStringLiteral("4300");
  }
  void failuresOfTheWholeBatch() {
    QFETCH(ScriptedResponse, answer);
    QFETCH(QString, message);
    QFETCH(QString, code);
    Fixture f;
    f.backend.script("POST", kPrepare, answer);
    const ApiException failure = apiFailureOf(f.repository()->prepareAndUploadLocalFile(
        f.writeFile(QStringLiteral("a.png"), "a"), QStringLiteral("a.png"), QStringLiteral("chat_file")));
    QCOMPARE(failure.message(), message);
    QCOMPARE(failure.code(), std::optional<QString>(code));
  }

  void transportErrorsAreMappedAndEmptyBodyIsATypeError() {
    Fixture f;
    const QString path = f.writeFile(QStringLiteral("a.png"), "a");
    // scriptOnce serves a single request, so the later upload meets the answer scripted just
    // before it.
    f.backend.scriptOnce("POST", kPrepare, ScriptedResponse::json(obj({{"code", 500}, {"message", txt("boom")}}), 500));
    const ApiException failure = apiFailureOf(
        f.repository()->prepareAndUploadLocalFile(path, QStringLiteral("a.png"), QStringLiteral("chat_file")));
    QCOMPARE(failure.statusCode(), std::optional<int>(500));
    f.backend.scriptOnce("POST", kPrepare, ScriptedResponse{});
    QVERIFY_THROWS_EXCEPTION(TypeError, runTask(f.repository()->prepareAndUploadLocalFile(
                                            path, QStringLiteral("a.png"), QStringLiteral("chat_file"))));
  }

  // Through the gateway, a stored file's access comes back from the server and its bytes can be fetched.
  void uploadedFileIsServedBack() {
    Fixture f;
    const auto repository = f.repository();
    UploadsRepositoryGateway gateway(repository);
    const PreparedUpload upload = runTask(gateway.prepareAndUploadLocalFile(
        f.writeFile(QStringLiteral("n.md"), "# 笔记"), QStringLiteral("n.md"), QStringLiteral("chat_file")));
    // The leading blank shows that the id is trimmed: the returned id equals the stored one.
    const AttachmentAccess access = runTask(repository->getAttachmentAccess(QStringLiteral(" ") + upload.attachmentId));
    QCOMPARE(access.attachmentId, upload.attachmentId);
    QVERIFY(access.expiresAt.has_value());
    QNetworkAccessManager network;
    // The URL is fetched with a bare request outside the repository's client, so it must work
    // without headers from that client.
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(access.accessUrl)));
    QVERIFY(waitUntil([reply] { return reply->isFinished(); }));
    QCOMPARE(reply->readAll(), QByteArray("# 笔记"));
    reply->deleteLater();
  }

  // The id comes from other users' messages: it is one percent-encoded path segment, and ids that would leave
  // the resource are refused before sending.
  void accessIdIsPercentEncoded() {
    Fixture f;
    f.backend.script("GET", QStringLiteral("/api/v1/attachments/{}/access"),
                     ScriptedResponse::envelope(accessData(QStringLiteral("a/b c"), QJsonValue())));
    // The id becomes a%2Fb%20c%3Fx%23. Without the encoding, the slash would add a path segment,
    // and ? and # would start a query and a fragment.
    runTask(f.repository()->getAttachmentAccess(QStringLiteral("a/b c?x#")));
    QCOMPARE(f.backend.requests().value(0).path, QStringLiteral("/api/v1/attachments/a%2Fb%20c%3Fx%23/access"));
    // Dots are left as they are by percent-encoding, so ".." would still mean the parent path and
    // has to be refused outright.
    QVERIFY_THROWS_EXCEPTION(ArgumentError, runTask(f.repository()->getAttachmentAccess(QStringLiteral(".."))));
  }

  // The second column counts the requests made by two calls for the same id: 1 means the second
  // was answered from the cache, 2 that it asked the server again. A null or unparsable expiry
  // leaves the entry usable.
  void accessCacheFreshness_data() {
    QTest::addColumn<QJsonValue>("expiresAt");
    QTest::addColumn<int>("requests");
    QTest::newRow("no expiry") << QJsonValue() << 1;
    QTest::newRow("unparsable expiry") << QJsonValue(QStringLiteral("soon")) << 1;
    QTest::newRow("future expiry") << QJsonValue(QStringLiteral("2999-01-01T00:00:00+08:00")) << 1;
    QTest::newRow("past expiry") << QJsonValue(QStringLiteral("2020-01-01T00:00:00Z")) << 2;
  }
  void accessCacheFreshness() {
    QFETCH(QJsonValue, expiresAt);
    QFETCH(int, requests);
    Fixture f;
    f.backend.script("GET", QStringLiteral("/api/v1/attachments/{}/access"),
                     ScriptedResponse::envelope(accessData(QStringLiteral("a1"), expiresAt)));
    const auto repository = f.repository();
    runTask(repository->getAttachmentAccess(QStringLiteral("a1")));
    runTask(repository->getAttachmentAccess(QStringLiteral("a1")));
    QCOMPARE(f.backend.requests().size(), requests);
  }

  // Callers waiting for one id share one request and its failure; the next call asks again.
  void concurrentAccessSharesOneRequest() {
    Fixture f;
    const QString route = QStringLiteral("/api/v1/attachments/{}/access");
    // The gate holds back the first answer, which keeps the first request pending while the second
    // caller joins it.
    auto gate = std::make_shared<AsyncGate>();
    f.backend.scriptOnce("GET", route,
                         ScriptedResponse::envelope(QJsonValue::Null, 5000, QStringLiteral("稍后再试")).heldBy(gate));
    f.backend.script("GET", route, ScriptedResponse::envelope(accessData(QStringLiteral("a1"), QJsonValue())));
    const auto repository = f.repository();
    std::optional<QString> first;
    std::optional<QString> second;
    // Turns a task's outcome into text, so that a failure can be compared after both tasks have
    // ended. The lambda captures nothing, because a coroutine lambda reaches its captures through
    // the lambda object; parameters live in the coroutine's own frame.
    auto watch = [](QCoro::Task<AttachmentAccess> task, std::optional<QString>* out) -> QCoro::Task<void> {
      try {
        co_await std::move(task);
        *out = QStringLiteral("ok");
      } catch (const ApiException& error) {
        *out = error.message();
      }
    };
    // QCoro tasks start running when called, so both accesses are under way before the wait below.
    // The tasks are declared after first and second and are destroyed before them, which keeps the
    // out pointers valid.
    auto a = watch(repository->getAttachmentAccess(QStringLiteral("a1")), &first);
    auto b = watch(repository->getAttachmentAccess(QStringLiteral("a1")), &second);
    QVERIFY(waitUntil([&] { return f.backend.requests().size() == 1; }));
    gate->open();
    QVERIFY(waitUntil([&] { return first && second; }));
    QCOMPARE(*first, QStringLiteral("稍后再试"));
    QCOMPARE(*second, QStringLiteral("稍后再试"));
    QCOMPARE(f.backend.requests().size(), 1);
    // The shared failure isn't remembered: this call sends request number two and gets the lasting
    // scripted answer.
    QCOMPARE(runTask(repository->getAttachmentAccess(QStringLiteral("a1"))).attachmentId, QStringLiteral("a1"));
    QCOMPARE(f.backend.requests().size(), 2);
  }

  void accessFailures() {
    Fixture f;
    const QString route = QStringLiteral("/api/v1/attachments/{}/access");
    f.backend.scriptOnce("GET", route, ScriptedResponse::envelope(QJsonValue::Null));
    QCOMPARE(apiFailureOf(f.repository()->getAttachmentAccess(QStringLiteral("a1"))).message(),
             QStringLiteral("附件访问响应缺少 data。"));
    // The scripted null answer was used up by the call above, so this access reaches the fake
    // uploads server, which answers for the revoked file with code 2051.
    const QString revoked = f.uploads.store(QStringLiteral("r.png"), "png");
    f.uploads.revoke(revoked);
    QCOMPARE(apiFailureOf(f.repository()->getAttachmentAccess(revoked)).code(),
             std::optional<QString>(QStringLiteral("2051")));
  }
};

// Supplies an application object with an event loop but no GUI. The .moc include below is needed
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestUploadsRepository)
#include "tst_uploads_repository.moc"
