/*
 * Runs the notifications feature end to end: dependencies bind a view model to a real repository,
 * which talks to a fake server and keeps its list cache and operation journal in one preference
 * file. Calling bind() again on the same Harness stands for a restart, since the view model and
 * repository are new while the file and the server keep their state. The tests follow a list from
 * loading through caching to bulk operations, then the recovery after an invalid result, and
 * finally the user checks and disposal of a binding.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "advancing_task_runner.h"
#include "core/errors/argument_error.h"
#include "core/errors/state_error.h"
#include "core/network/http_client_factory.h"
#include "core/network/operations/preferences_account_operation_store.h"
#include "core/storage/preference_store.h"
#include "fake_backend.h"
#include "fake_notifications_server.h"
#include "features/notifications/data/notifications_feature_dependencies.h"
#include "features/notifications/data/preferences_notification_list_local_store.h"
#include "features/notifications/data/remote_notifications_repository.h"
#include "scoped_network_settings.h"

using namespace tovan;
using namespace Qt::StringLiterals;
using namespace tovan::testing;

namespace {

using OutcomeStatus = NotificationOperationOutcomeStatus;

// The feature over the fake server and a preference file of its own, as the home binds it.
struct Harness {
  // The factory copies the store pointer, base URL and clock pointer, but also captures the
  // harness itself to record lastRepository. The harness must therefore outlive every copy of the
  // factory and must not be moved.
  explicit Harness(const QString& prefsPath) : prefs(new PreferenceStore(prefsPath)) {
    backend.start();
    PreferenceStore* store = prefs;
    const QString baseUrl = backend.baseUrl();
    Clock* manual = &clock;
    // The list store handed to the factory is left unnamed and ignored. Cache and journal are both
    // built on the harness's own PreferenceStore, so what one binding writes is there for the
    // next.
    dependencies.repositoryFactory = std::make_shared<const NotificationsFeatureDependencies::RepositoryFactory>(
        [store, baseUrl, manual, this](const QString& userId, std::shared_ptr<NotificationListLocalStore>,
                                       const std::optional<QString>& token) {
          auto repository = std::make_shared<RemoteNotificationsRepository>(
              userId, NotificationsApi::create(HttpClientFactory(ApiConfig::resolve(baseUrl)).create(token)),
              std::make_shared<PreferencesNotificationListLocalStore>(store),
              std::make_shared<PreferencesAccountOperationStore>(store), AccountOperationCoordinator::IdGenerator(),
              manual);
          lastRepository = repository;
          return repository;
        });
  }
  // The binding is released before prefs is deleted, because its repository keeps cache and
  // journal in that store.
  ~Harness() {
    binding.reset();
    delete prefs;
  }

  // The earlier binding is released before the new one is made, so two never work on the same file
  // at once. A reference returned by an earlier call must not be used after this.
  NotificationsViewModel& bind() {
    binding.reset();
    binding = dependencies.bind(QStringLiteral("u1"), QStringLiteral("tok"));
    return *binding->viewModel();
  }
  template <typename T>
  T run(QCoro::Task<T> task) {
    return runAdvancing(std::move(task), clock);
  }

  ScopedApiDeployment deployment;
  ManualClock clock;
  FakeBackend backend;
  FakeNotificationsServer server{&backend, QStringLiteral("u1")};
  PreferenceStore* prefs;
  NotificationsFeatureDependencies dependencies;
  std::shared_ptr<RemoteNotificationsRepository> lastRepository;
  std::unique_ptr<NotificationsFeatureBinding> binding;
};

}  // namespace

class NotificationsFeatureBindingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { m_path = m_dir.filePath(QStringLiteral("prefs-%1.db").arg(++m_round)); }

  void listCacheReadThroughAndBulkOperationsEndToEnd() {
    Harness h(m_path);
    NotificationsViewModel& first = h.bind();
    // Loading also fills the cache in the preference file, which the second binding reads back
    // below.
    h.run(first.loadFirstPage());
    QCOMPARE(first.state().items().size(), FakeNotificationsServer::seededNotifications().size());
    QCOMPARE(first.state().unreadCount(), 6);
    // Reporting the page as displayed, with the token that came with it, is what sends the
    // read-through request. Loading alone is not enough.
    h.run(first.firstPageDisplayed(first.state().readThrough()));
    QCOMPARE(h.backend.requests().last().path, QStringLiteral("/api/v1/notifications/read-through"));

    // The next binding (a restart) shows the cached first page before the server answers.
    NotificationsViewModel& second = h.bind();
    h.run(second.hydrateFromCache());
    QCOMPARE(second.state().items().size(), FakeNotificationsServer::seededNotifications().size());
    // The items come from the cache, so they must not count as a current result. This flag is what
    // separates them from a server answer.
    QVERIFY(!second.state().hasCurrentResult());

    // Replaces the seeded list with two unread entries, so the counts of 2 below can come only
    // from the server and not from the cached page.
    h.server.setNotifications({FakeNotificationsServer::notification(u"a"_s, u"friend_request"_s),
                               FakeNotificationsServer::notification(u"b"_s, u"agent_access_request"_s)});
    h.run(second.loadFirstPage());
    QCOMPARE(second.state().items().size(), 2);
    QCOMPARE(second.state().unreadCount(), 2);

    QCOMPARE(h.run(second.markAllRead()).status, OutcomeStatus::applied);
    // The view model's own state changes with the applied outcome; no reload is made between the
    // operation and these checks.
    QCOMPARE(second.state().unreadCount(), 0);
    QVERIFY(second.state().items()[0].read);
    const NotificationOperationOutcome deleted = h.run(second.deleteAll());
    QCOMPARE(deleted.deletedCount, 2);
    QVERIFY(second.state().items().isEmpty());
    // After an applied delete-all neither key may remain: a leftover cache would show deleted
    // entries at the next start, and a leftover journal record would be recovered again.
    QVERIFY(!h.prefs->containsKey(PreferencesNotificationListLocalStore::storageKey(QStringLiteral("u1"))));
    QVERIFY(!h.prefs->containsKey(PreferencesAccountOperationStore::storageKey(QStringLiteral("u1"))));
  }

  // A bulk result that never validates is shown once as a failure and blocks neither later calls nor start-ups.
  void invalidBulkResultDoesNotBlockLaterRunsOrStartUps() {
    Harness h(m_path);
    // read_all is true, but the additional entry makes the result invalid.
    h.server.setReadAllResult(QJsonObject{{u"read_all"_s, true}, {u"extra"_s, 1}});
    NotificationsViewModel& first = h.bind();
    const NotificationOperationOutcome failed = h.run(first.markAllRead());
    QCOMPARE(failed.status, OutcomeStatus::failed);
    QCOMPARE(first.state().readAllOperation().status, NotificationBulkOperationStatus::failed);
    QVERIFY(first.state().readAllOperation().error);

    NotificationsViewModel& restarted = h.bind();
    // The failed run has already removed its record, so recovery in the new binding returns no
    // outcomes, and the refresh that goes with it leaves no error.
    QVERIFY(h.run(restarted.recoverPendingAndRefresh()).isEmpty());
    QVERIFY(!restarted.state().error());
    // The failure belonged to the first view model's state. It is not stored, so the new one
    // starts idle.
    QCOMPARE(restarted.state().readAllOperation().status, NotificationBulkOperationStatus::idle);

    h.server.setReadAllResult(std::nullopt);
    QCOMPARE(h.run(restarted.markAllRead()).status, OutcomeStatus::applied);
  }

  void bindingChecksTheUserAndDisposesInOrder() {
    Harness h(m_path);
    NotificationsViewModel& bound = h.bind();
    // Holds the repository beyond the binding's disposal, so that the test can show it refuses new
    // operations and is not merely gone.
    const std::shared_ptr<RemoteNotificationsRepository> repository = h.lastRepository;
    // Disposes without releasing the binding object, which keeps the view model reference usable
    // for the next check.
    h.binding->dispose();
    QVERIFY(bound.isDisposed());
    QVERIFY_THROWS_EXCEPTION(StateError, h.run(repository->markAllReadOperation()));

    NotificationsFeatureDependencies other = h.dependencies;
    // Copies the function itself, so the wrapper below does not depend on the dependencies object
    // it came from.
    const auto factory = *h.dependencies.repositoryFactory;
    other.repositoryFactory = std::make_shared<const NotificationsFeatureDependencies::RepositoryFactory>(
        [factory](const QString&, std::shared_ptr<NotificationListLocalStore> store,
                  const std::optional<QString>& token) { return factory(QStringLiteral("u2"), store, token); });
    // Both sets hold working factories. They compare unequal because the factory pointer was
    // replaced.
    QVERIFY(!(other == h.dependencies));
    try {
      // The wrapper builds the repository for "u2" whatever user is asked for, so the bind must be
      // refused. The message quotes the argument untrimmed, hence the two spaces in "must match
      // u1 ".
      other.bind(QStringLiteral(" u1 "), QStringLiteral("tok"));
      QFAIL("bound another user's repository");
    } catch (const ArgumentError& error) {
      QCOMPARE(error.name(), QStringLiteral("repository.currentUserId"));
      QCOMPARE(error.message(), QStringLiteral("must match  u1 "));
    }
    // The factory ran before the check failed, so lastRepository is now the rejected one. Its
    // StateError shows that a refused bind also disposes what it had created.
    QVERIFY_THROWS_EXCEPTION(StateError, h.run(h.lastRepository->markAllReadOperation()));

    try {
      // An id made only of blanks counts as empty. The error names currentUserId and not the
      // repository, so the argument is checked before the factory's result.
      NotificationsFeatureDependencies{}.bind(QStringLiteral("  "), QStringLiteral("tok"));
      QFAIL("bound a blank user");
    } catch (const ArgumentError& error) {
      QCOMPARE(error.name(), QStringLiteral("currentUserId"));
      QCOMPARE(error.message(), QStringLiteral("must not be empty"));
    }
  }

 private:
  QTemporaryDir m_dir;
  QString m_path;
  int m_round = 0;
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(NotificationsFeatureBindingTest)
#include "tst_notifications_feature_binding.moc"
