/*
 * Tests the profile edit page with its real navigation and crop page, while picking, reading,
 * uploading and saving are faked. EditHost wires the fakes into the page: a chosen avatar goes
 * through the viewer, the crop page and the fake upload, and the resulting address goes to
 * fakeSave. The script there records each save and decides how it ends. Much of this runs in
 * coroutines, so the tests wait for a toast, a recorded call or a page change before they check
 * the rest. Outcomes must be set before the save that uses them.
 */
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "async_gate.h"
#include "core/network/api_exception.h"
#include "features/profile/data/avatar_upload_service.h"
#include "features/profile/presentation/pages/avatar_crop_page.h"
#include "features/profile/presentation/pages/profile_edit_page.h"
#include "features/profile/presentation/pages/profile_name_edit_page.h"
#include "features/profile/presentation/providers/avatar_crop_view_model.h"
#include "features/profile/presentation/providers/avatar_image_workflow_view_model.h"
#include "features/profile/presentation/widgets/profile_avatar_editor.h"
#include "features/profile/presentation/widgets/profile_edit_panel.h"
#include "features/profile/presentation/widgets/profile_setting_row.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// The bytes must be a real PNG, because the crop page decodes them before its editor becomes
// ready.
QByteArray pngOf(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The arguments of one save as the page passed them, so trimming and the choice of index can be
// checked.
struct SaveCall {
  QString nickname;
  int avatarIndex;
  QString avatarUrl;
};

// What the fake save does next: succeed, refuse with the server's message, fail otherwise, or wait for a gate.
struct SaveScript {
  // Filled when a save starts, so refused and waiting saves are listed too.
  QList<SaveCall> calls;
  // Taken from the front, one for each save; once the list is empty, saves succeed.
  QList<QString> outcomes;  // "ok", "api:<message>", "error", "gate"
  AsyncGate gate;
};

// The arguments are taken by value because the coroutine may be suspended at the gate; its own
// reference keeps the script and the gate alive meanwhile. The call is recorded first, so a test
// can see a save that has started but not finished.
QCoro::Task<void> fakeSave(std::shared_ptr<SaveScript> script, QString nickname, int index, QString url) {
  script->calls.append({nickname, index, url});
  const QString outcome = script->outcomes.isEmpty() ? QStringLiteral("ok") : script->outcomes.takeFirst();
  // After the gate opens the text matches neither failure below, so a gated save ends in success.
  if (outcome == QLatin1StringView("gate")) co_await script->gate.wait();
  // mid(4) drops the four characters of "api:", so "api:头像审核未通过" throws with just the message
  // after the colon.
  if (outcome.startsWith(QLatin1StringView("api:"))) throw ApiException(outcome.mid(4));
  if (outcome == QLatin1StringView("error")) throw std::runtime_error("offline");
}

// An empty optional is how a cancelled picker is reported. The path needs no file on disk, since
// the host's reader ignores the file it is given and returns fileBytes().
QCoro::Task<std::optional<LocalAttachmentFile>> pickedFile(bool cancelled) {
  if (cancelled) co_return std::nullopt;
  co_return LocalAttachmentFile{QStringLiteral("/photos/a.png"), QStringLiteral("a.png"), QStringLiteral("image/png"),
                                10, ChatAttachmentKind::image};
}
// 30 × 20 is not square on purpose: a real crop must turn it into 20 × 20, which shows whether the
// page uploads the crop or the picked picture.
QCoro::Task<QByteArray> fileBytes() { co_return pngOf(QSize(30, 20)); }
// A failure text makes the task throw when it is awaited; an empty one lets it return the address
// unchanged, spaces included.
QCoro::Task<QString> uploadedAddress(QString address, QString failure) {
  if (!failure.isEmpty()) throw AvatarUploadException(failure);
  co_return address;
}

// The fakes read `uploadFailure` and the script when they are called, so a test can set both after
// building the host. `pickCancelled` is copied into the picker at construction and must be passed
// in.
struct EditHost {
  explicit EditHost(QString nickname = QStringLiteral("小满"), QString avatarUrl = QString(),
                    bool pickCancelled = false) {
    window = std::make_unique<QWidget>();
    window->resize(700, 760);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(window.get());
    layout->addWidget(navigator);
    new OverlayLayer(window.get());
    navigator->setFirstRoute(new QWidget);
    // These lambdas are no coroutines themselves; they pass copies to coroutine functions, so a
    // suspended task does not depend on the lambda's captures.
    auto* workflow = new AvatarImageWorkflowViewModel(
        [pickCancelled] { return pickedFile(pickCancelled); }, [](LocalAttachmentFile) { return fileBytes(); },
        [this](QByteArray bytes) {
          // The bytes are added before the address is built, so the first upload gets number 1 and
          // a refused upload is recorded as well. The spaces around the address let the tests see
          // that it is trimmed before saving.
          uploads.append(bytes);
          const QString address = QStringLiteral("  https://cdn.test/avatar-%1.png ").arg(uploads.size());
          return uploadedAddress(address, uploadFailure);
        });
    ProfileEditPage::Inputs inputs;
    inputs.nickname = nickname;
    // Different from 0, so a test can tell a kept index (3) from the one saved with a new avatar
    // (0).
    inputs.avatarIndex = 3;
    inputs.avatarUrl = avatarUrl;
    // The save callback holds the script itself and not the host, so its data stays valid for as
    // long as the callback or a running save exists.
    const std::shared_ptr<SaveScript> saves = script;
    inputs.onSave = [saves](QString name, int index, QString url) {
      return fakeSave(saves, std::move(name), index, std::move(url));
    };
    page = new ProfileEditPage(std::move(inputs), workflow);
    navigator->pushPage(page);
    window->show();
  }

  // Searches the whole window by object name and gives null when nothing of that type is found.
  // The tests use that null to see that a dialog has closed.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    return window->findChild<T*>(name);
  }
  // Gives an empty string when no toast is shown, so it can be polled at any time. The toast is
  // read through a static call and does not belong to one host.
  QString toast() const { return AppToast::current() ? AppToast::current()->accessibleName() : QString(); }

  // Runs the avatar road through the viewer and a real crop.
  bool changeAvatarThroughViewer() {
    // Each step needs the one before it, and a missing button or a timeout returns false so that
    // the caller's QVERIFY fails. True means only that the crop was started: upload and save are
    // still to come, and callers must wait for them.
    page->panel()->avatarRow()->click();
    auto* change = find<QPushButton>(QStringLiteral("profileAvatarPreviewChange"));
    if (!change) return false;
    change->click();
    // Picking and reading run as tasks, so the crop page need not be there yet when the click
    // returns.
    if (!waitUntil([&] { return qobject_cast<AvatarCropPage*>(navigator->currentPage()); })) return false;
    auto* crop = qobject_cast<AvatarCropPage*>(navigator->currentPage());
    // The crop page ignores Enter until its editor is ready; a key sent earlier would be lost and
    // no upload would follow.
    if (!waitUntil([&] { return crop->viewModel()->state().isEditorReady; })) return false;
    QTest::keyClick(crop, Qt::Key_Return);
    return true;
  }

  std::unique_ptr<QWidget> window;
  Navigator* navigator = nullptr;
  // Becomes null if the page is deleted after leaving, so comparing it with the current page still
  // tells that the page is gone.
  QPointer<ProfileEditPage> page;
  std::shared_ptr<SaveScript> script = std::make_shared<SaveScript>();
  QList<QByteArray> uploads;
  QString uploadFailure;
};

}  // namespace

class TestProfileEditPage : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QTest calls this after each test; a turn of the event loop lets events left over from one test
  // be handled before the next starts.
  void cleanup() { QTest::qWait(0); }

  // Viewer, crop, upload, save: the trimmed address with index 0 and the nickname as saved; the viewer closes
  // and "头像已保存" is shown; leaving needs no confirmation afterwards.
  void newAvatarIsSavedAtOnce() {
    EditHost host;
    QVERIFY(host.changeAvatarThroughViewer());
    // The call is recorded when the save starts and the toast comes after it succeeds, so both are
    // awaited before the saved state is checked.
    QVERIFY(waitUntil([&] { return host.script->calls.size() == 1 && host.toast() == QStringLiteral("头像已保存"); }));
    QCOMPARE(host.uploads.size(), 1);
    QCOMPARE(QImage::fromData(host.uploads.first()).size(), QSize(20, 20));
    const SaveCall call = host.script->calls.first();
    QCOMPARE(call.nickname, QStringLiteral("小满"));
    // The page began with index 3; a new uploaded avatar replaces it with 0.
    QCOMPARE(call.avatarIndex, 0);
    QCOMPARE(call.avatarUrl, QStringLiteral("https://cdn.test/avatar-1.png"));
    QCOMPARE(host.navigator->currentPage(), host.page.data());
    QVERIFY(!host.page->viewModel()->hasUnsavedAvatarDraft());
    host.page->handleBackPressed();
    QVERIFY(waitUntil([&] { return host.navigator->currentPage() != host.page.data(); }));
  }

  // A refused save keeps the new avatar unsaved: leaving asks "头像尚未保存"; "继续编辑" stays, "放弃并退出" leaves.
  void failedSaveAsksBeforeLeaving() {
    EditHost host;
    // The script is asked when the save runs, so setting the outcome after building the host is
    // early enough.
    host.script->outcomes = {QStringLiteral("api:头像审核未通过")};
    QVERIFY(host.changeAvatarThroughViewer());
    QVERIFY(waitUntil([&] { return host.toast() == QStringLiteral("头像审核未通过"); }));
    // The upload had succeeded, so the new address stays as a draft although the save was refused.
    QVERIFY(host.page->viewModel()->hasUnsavedAvatarDraft());

    QCOMPARE(host.navigator->currentPage(), host.page.data());
    QVERIFY(!host.navigator->pop());  // a refused pop asks too
    QVERIFY(waitUntil([&] { return host.find(QStringLiteral("profileAvatarDiscardDialog")); }));
    QCOMPARE(host.find<QLabel>(QStringLiteral("profileAvatarDiscardDialog-title"))->text(),
             QStringLiteral("头像尚未保存"));
    host.find<QPushButton>(QStringLiteral("profileAvatarDiscardDialog-cancel"))->click();
    QVERIFY(waitUntil([&] { return !host.find(QStringLiteral("profileAvatarDiscardDialog")); }));
    QCOMPARE(host.navigator->currentPage(), host.page.data());

    // The first answer is taken on a later turn; asking again until then opens no second dialog.
    QVERIFY(waitUntil([&] {
      // This condition is polled, so it asks again only while no dialog is found.
      if (!host.find(QStringLiteral("profileAvatarDiscardDialog"))) host.page->handleBackPressed();
      return host.find(QStringLiteral("profileAvatarDiscardDialog")) != nullptr;
    }));
    host.find<QPushButton>(QStringLiteral("profileAvatarDiscardDialog-confirm"))->click();
    QVERIFY(waitUntil([&] { return host.navigator->currentPage() != host.page.data(); }));
  }

  // Cancelling the picker ends the road silently; an upload refusal shows its message and changes nothing.
  void cancelledPickAndRefusedUpload() {
    EditHost cancelled(QStringLiteral("小满"), QString(), /*pickCancelled=*/true);
    // Calls the page's task directly, without the viewer, to get its return value: an empty
    // optional for a cancelled pick, with no upload and no save.
    const std::optional<QString> none = runTask(cancelled.page->pickCropAndUploadAvatar());
    QVERIFY(!none);
    QCOMPARE(cancelled.navigator->currentPage(), cancelled.page.data());
    QVERIFY(cancelled.uploads.isEmpty());
    QVERIFY(cancelled.script->calls.isEmpty());

    EditHost refused;
    // The upload fails before there is an address, so no save is tried and no draft is left. The
    // busy mark must also be cleared, or the editor would stay blocked.
    refused.uploadFailure = QStringLiteral("头像上传结果缺少有效的长期地址");
    QVERIFY(refused.changeAvatarThroughViewer());
    QVERIFY(waitUntil([&] { return refused.toast() == QStringLiteral("头像上传结果缺少有效的长期地址"); }));
    QVERIFY(refused.script->calls.isEmpty());
    QVERIFY(!refused.page->viewModel()->hasUnsavedAvatarDraft());
    QVERIFY(!refused.page->avatarEditor()->isBusy());
  }

  // Two avatars chosen while the first save runs: the saves run in order and only the last one is marked
  // saved.
  void lastChosenAvatarWins() {
    EditHost host;
    // The first save takes "gate" and hangs until the test opens it; the second takes "ok".
    host.script->outcomes = {QStringLiteral("gate"), QStringLiteral("ok")};
    QVERIFY(host.changeAvatarThroughViewer());
    // One recorded call means the first save has already taken its outcome, as nothing suspends
    // between the two steps. The second avatar can then be chosen without mixing up the script.
    QVERIFY(waitUntil([&] { return host.script->calls.size() == 1; }));
    QVERIFY(host.changeAvatarThroughViewer());
    QVERIFY(waitUntil(
        [&] { return host.page->viewModel()->avatarUrl() == QStringLiteral("https://cdn.test/avatar-2.png"); }));
    // The page already shows avatar-2 while still one save has started: the second waits for the
    // first to end.
    QCOMPARE(host.script->calls.size(), 1);
    host.script->gate.open();
    QVERIFY(waitUntil([&] { return host.script->calls.size() == 2 && host.toast() == QStringLiteral("头像已保存"); }));
    QCOMPARE(host.script->calls.at(1).avatarUrl, QStringLiteral("https://cdn.test/avatar-2.png"));
    QCOMPARE(host.page->viewModel()->savedAvatarUrl(), QStringLiteral("https://cdn.test/avatar-2.png"));
    QVERIFY(!host.page->viewModel()->hasUnsavedAvatarDraft());
  }

  // "完成" stays off for the saved nickname with spaces around it and for a blank one; the nickname is sent
  // trimmed with the avatar shown; after the save the page closes and reopening starts from the new name.
  void nicknamePage() {
    // The stored address has spaces around it, so the save below also shows that an unchanged
    // avatar address is sent trimmed.
    EditHost host(QStringLiteral("小满"), QStringLiteral(" https://cdn.test/old.png "));
    host.page->openNameEditPage();
    auto* namePage = qobject_cast<ProfileNameEditPage*>(host.navigator->currentPage());
    QVERIFY(namePage);
    QCOMPARE(namePage->field()->text(), QStringLiteral("小满"));
    QVERIFY(!namePage->doneButton()->isEnabled());
    // The text is compared after trimming, so spaces alone do not count as a new name.
    namePage->field()->setText(QStringLiteral("  小满  "));
    QVERIFY(!namePage->doneButton()->isEnabled());
    namePage->field()->setText(QStringLiteral("   "));
    QVERIFY(!namePage->doneButton()->isEnabled());
    namePage->field()->setText(QStringLiteral(" 小满同学 "));
    QVERIFY(namePage->doneButton()->isEnabled());
    // The panel behind follows the typing at once, trimmed, before anything is saved.
    QCOMPARE(host.page->panel()->nicknameText(), QStringLiteral("小满同学"));

    // Return in the field saves just as the done button does.
    QTest::keyClick(namePage->field(), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return host.navigator->currentPage() == host.page.data(); }));
    QCOMPARE(host.toast(), QStringLiteral("资料已保存"));
    // A longer name than before is shown whole where the row has room for it.
    auto* value = host.find<ElidedLabel>(QStringLiteral("profileEditNickname"));
    // The second argument puts the text really shown into the failure message.
    QVERIFY2(waitUntil([&] { return value->shownText() == QStringLiteral("小满同学"); }),
             qPrintable(value->shownText()));
    QCOMPARE(host.script->calls.size(), 1);
    QCOMPARE(host.script->calls.first().nickname, QStringLiteral("小满同学"));
    // The avatar was not touched, so its index stays 3 instead of becoming 0.
    QCOMPARE(host.script->calls.first().avatarIndex, 3);
    QCOMPARE(host.script->calls.first().avatarUrl, QStringLiteral("https://cdn.test/old.png"));

    host.page->openNameEditPage();
    namePage = qobject_cast<ProfileNameEditPage*>(host.navigator->currentPage());
    // The field comes back with the text as typed, spaces included, while the saved nickname is
    // trimmed. The two still count as equal, so there is nothing to save.
    QCOMPARE(namePage->field()->text(), QStringLiteral(" 小满同学 "));
    QVERIFY(!namePage->doneButton()->isEnabled());
    namePage->field()->setText(QStringLiteral("别的名字"));
    // Cancelling drops the unsaved text: the view model and the panel both go back to the saved
    // name.
    namePage->cancelButton()->click();
    QVERIFY(waitUntil([&] { return host.navigator->currentPage() == host.page.data(); }));
    QCOMPARE(host.page->viewModel()->nickname(), QStringLiteral("小满同学"));
    QCOMPARE(host.page->panel()->nicknameText(), QStringLiteral("小满同学"));
  }

  // A refused nickname keeps the page open with the text as typed.
  void refusedNicknameStaysOpen() {
    EditHost host;
    // "error" throws something other than an ApiException, so the page shows its general message
    // and not the exception's text "offline".
    host.script->outcomes = {QStringLiteral("error")};
    host.page->openNameEditPage();
    auto* namePage = qobject_cast<ProfileNameEditPage*>(host.navigator->currentPage());
    namePage->field()->setText(QStringLiteral("新名字"));
    namePage->doneButton()->click();
    QVERIFY(waitUntil([&] { return host.toast() == QStringLiteral("资料保存失败，请稍后重试"); }));
    QCOMPARE(host.navigator->currentPage(), namePage);
    QCOMPARE(namePage->field()->text(), QStringLiteral("新名字"));
    // The button stays usable so that the same text can be sent again.
    QVERIFY(namePage->doneButton()->isEnabled());
  }

  // Empty, default and ftp addresses must fall back to the built-in picture. The https row has
  // spaces around it, so it passes only if the address is trimmed before its scheme is checked.
  void previewSource_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("network");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("default name") << QStringLiteral("default_avatar") << false;
    QTest::newRow("default file") << QStringLiteral("default_avatar.png") << false;
    QTest::newRow("default asset") << QStringLiteral("assets/images/default_avatars/user_icon/default_avatar.png")
                                   << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://cdn.test/a.png") << false;
    QTest::newRow("https") << QStringLiteral(" https://cdn.test/a.png ") << true;
  }
  void previewSource() {
    QFETCH(QString, address);
    QFETCH(bool, network);
    const AvatarImageSource source = ProfileAvatarEditor::previewSource(address);
    QCOMPARE(source.kind == AvatarImageSource::Kind::network, network);
    // The asset path is checked just for the fallback rows, as a network source is not drawn from
    // it.
    if (!network) QCOMPARE(source.assetPath, avatar_assets::kDefaultUser);
  }
};

QTEST_MAIN(TestProfileEditPage)
#include "tst_profile_edit_page.moc"
