/*
 * Drives the photo permission coordinator with a scripted platform and checks what it grants, what
 * it refuses and how often it asks. The coordinator reads the current state first and sends a
 * request when that state is undecided; the fake counts the requests and can also fail the read.
 * Refusals arrive as exceptions, which refusalOf turns into values so that their scenario, status
 * and cause can be compared.
 */
#include <QtTest>

#include "features/attachments/data/photo_library_permission.h"
#include "features/attachments/domain/attachment_permission_coordinator.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

using Status = AttachmentPermissionStatus;

// A platform whose state and request answers are scripted; counts the requests.
struct FakePlatform {
  Status state = Status::notDetermined;
  // Used up from the front, one answer per request.
  QList<Status> answers;
  int requests = 0;
  // When set, reading the state throws this error instead of returning the state.
  std::exception_ptr readError;

  // Both callbacks capture this, so the fake must outlive the coordinator, and the counter can be
  // read from the fake after the run.
  AttachmentPermissionCoordinator coordinator() {
    return AttachmentPermissionCoordinator(
        [this]() -> QCoro::Task<Status> {
          if (readError) std::rethrow_exception(readError);
          co_return state;
        },
        [this]() -> QCoro::Task<Status> {
          ++requests;
          // An exhausted list keeps answering notDetermined, which lets an empty list play a
          // platform that never decides.
          co_return answers.isEmpty() ? Status::notDetermined : answers.takeFirst();
        });
  }
};

// Gives the refusal, or nothing when access was granted. Exceptions of other types pass through
// and fail the test.
std::optional<AttachmentPermissionException> refusalOf(AttachmentPermissionCoordinator coordinator) {
  try {
    runTask(coordinator.ensurePhotoAccess());
  } catch (const AttachmentPermissionException& refusal) {
    return refusal;
  }
  return std::nullopt;
}

}  // namespace

class TestAttachmentPermissionCoordinator : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void outcomes_data() {
    QTest::addColumn<Status>("state");
    QTest::addColumn<QList<Status>>("answers");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<Status>("status");
    QTest::addColumn<int>("requests");
    // With a state that is already decided the expected count is 0: the user must not be asked
    // again, not even after a denial.
    QTest::newRow("authorized") << Status::authorized << QList<Status>{} << true << Status::authorized << 0;
    QTest::newRow("limited counts as granted") << Status::limited << QList<Status>{} << true << Status::limited << 0;
    QTest::newRow("denied") << Status::denied << QList<Status>{} << false << Status::denied << 0;
    QTest::newRow("restricted") << Status::restricted << QList<Status>{} << false << Status::restricted << 0;
    QTest::newRow("asked, then granted") << Status::notDetermined << QList<Status>{Status::authorized} << true
                                         << Status::authorized << 1;
    QTest::newRow("asked, then denied") << Status::notDetermined << QList<Status>{Status::denied} << false
                                        << Status::denied << 1;
    // A platform that never decides ends the asking after a bound.
    QTest::newRow("never decided") << Status::notDetermined << QList<Status>{} << false << Status::notDetermined
                                   << AttachmentPermissionCoordinator::kMaxPermissionRequests;
  }
  void outcomes() {
    QFETCH(Status, state);
    QFETCH(QList<Status>, answers);
    QFETCH(bool, granted);
    QFETCH(Status, status);
    QFETCH(int, requests);
    FakePlatform platform{state, answers};
    if (granted) {
      QCOMPARE(runTask(platform.coordinator().ensurePhotoAccess()).status, status);
    } else {
      const auto refusal = refusalOf(platform.coordinator());
      QVERIFY(refusal);
      QCOMPARE(refusal->scenario(), AttachmentPermissionScenario::chatImagePick);
      QCOMPARE(refusal->status(), status);
      // The platform answered normally here, so there is no underlying error to carry.
      QVERIFY(!refusal->cause());
    }
    QCOMPARE(platform.requests, requests);
  }

  // Platform errors that mean a refusal become the permission exception with their cause; others pass unchanged.
  void platformErrors() {
    FakePlatform platform;
    // The mixed case is deliberate: the code is recognised regardless of case, yet the text below
    // shows it as the platform spelled it.
    platform.readError = std::make_exception_ptr(PlatformPermissionError(QStringLiteral("Photo_Access_Denied")));
    const auto refusal = refusalOf(platform.coordinator());
    QVERIFY(refusal);
    QCOMPARE(refusal->status(), Status::denied);
    QCOMPARE(refusal->toString(),
             QStringLiteral("AttachmentPermissionException(AttachmentPermissionScenario.chatImagePick, "
                            "AttachmentPermissionStatus.denied, PlatformPermissionError(Photo_Access_Denied, ))"));

    platform.readError = std::make_exception_ptr(PlatformPermissionError(QStringLiteral("camera_busy")));
    QVERIFY_THROWS_EXCEPTION(PlatformPermissionError, runTask(platform.coordinator().ensurePhotoAccess()));
    // An error that is not a platform permission error gives no permission exception at all.
    QVERIFY(!AttachmentPermissionCoordinator::permissionExceptionFrom(
        std::make_exception_ptr(std::runtime_error("other"))));
  }

  // Desktop Linux has no photo library permission: the default coordinator grants at once.
  void linuxDefaultGrants() {
    QCOMPARE(runTask(defaultAttachmentPermissionCoordinator().ensurePhotoAccess()).status, Status::authorized);
  }
};

QTEST_GUILESS_MAIN(TestAttachmentPermissionCoordinator)
#include "tst_attachment_permission_coordinator.moc"
