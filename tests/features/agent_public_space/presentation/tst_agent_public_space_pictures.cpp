/*
 * Renders the agent public space screens against a fake HTTP backend and saves each as a PNG, in a
 * light pass and then a dark one. Data runs from the seeded backend through the remote repository
 * into the view models, and the pages are pushed onto one navigator in a 420 by 760 window. Each
 * pass builds its own window and view models, while the backend and repository are shared, so a
 * pass must leave the backend's data as it found it. The checks wait for data before a grab; the
 * pixels are compared with nothing.
 */
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "core/network/api_config.h"
#include "core/network/http_client_factory.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_agent_public_space.h"
#include "fake_backend.h"
#include "features/agent_public_space/data/remote_agent_public_space_repository.h"
#include "features/agent_public_space/presentation/pages/agent_public_permission_page.h"
#include "features/agent_public_space/presentation/providers/agent_public_profile_view_model.h"
#include "features/agent_public_space/presentation/providers/agent_public_space_view_model.h"
#include "features/agent_public_space/presentation/providers/agent_publication_view_model.h"
#include "features/agent_public_space/presentation/widgets/agent_public_profile_view.h"
#include "features/agent_public_space/presentation/widgets/agent_public_space_content.h"
#include "features/agent_public_space/presentation/widgets/agent_publication_entry_row.h"
#include "scoped_network_settings.h"
#include "seeded_public_space.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_page_background.h"
#include "shared/widgets/v4_search_box.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

class AgentPublicSpacePicturesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Pictures for looking at by eye: set TOVAN_GRAB_DIR (and QT_SCALE_FACTOR=2 for the 2x ones).
  void grabs() {
    const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (out.isEmpty()) QSKIP("TOVAN_GRAB_DIR not set");
    // Goes into the file name as the dpr part. A factor of 3 is also written as 2, while an unset
    // value or a fraction such as 1.5 reads as 0 and gives 1.
    const QString ratio = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 1 ? u"2"_s : u"1"_s;
    ScopedApiDeployment deployment;
    FakeBackend backend;
    backend.start();
    seedPublicSpace(backend);
    const auto repository = std::make_shared<RemoteAgentPublicSpaceRepository>(
        AgentPublicSpaceApi::overHttp(HttpClientFactory(ApiConfig::resolve(backend.baseUrl())).create(u"token-1"_s)));
    for (const bool dark : {false, true}) {
      // Set before any widget of this pass exists, so all of them are built under the theme that
      // the suffix names.
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      const QString suffix = (dark ? u"_dark_dpr"_s : u"_light_dpr"_s) + ratio + u".png"_s;
      QWidget window;
      window.resize(420, 760);
      auto* navigator = new Navigator(&window);
      navigator->setGeometry(0, 0, 420, 760);
      new OverlayLayer(&window);
      AgentPublicSpaceViewModel space(repository);
      auto* content = new AgentPublicSpaceContent(&space, {});
      navigator->setFirstRoute(new V4PageBackground(content));
      window.show();
      // Nothing here calls load(): the content has to start it, and the list is ready once 20
      // cards are in.
      QTRY_COMPARE(space.state().items.size(), 20);
      QTest::qWait(300);
      window.grab().save(out + u"/space_list"_s + suffix);
      content->searchBox()->lineEdit()->setText(u"code"_s);
      // Both conditions are needed, because isLoading can still be false from the earlier load
      // just after the text changes.
      QTRY_VERIFY(!space.state().isLoading && space.state().query == u"code"_s);
      QTest::qWait(200);
      window.grab().save(out + u"/space_search"_s + suffix);
      content->searchBox()->lineEdit()->setText(u"没有这个"_s);
      // The previous cards stay in the state until the answer arrives, so an empty list means this
      // search was answered.
      QTRY_VERIFY(!space.state().isLoading && space.state().items.isEmpty());
      QTest::qWait(200);
      window.grab().save(out + u"/space_empty"_s + suffix);

      for (const QString& id : {u"agent-pub-translate"_s, u"agent-demo"_s}) {
        auto* view = new AgentPublicProfileView(new AgentPublicProfileViewModel({}, id, repository), {});
        navigator->pushPage(view);
        QTRY_VERIFY(view->viewModel()->state().profile);
        QTest::qWait(300);
        window.grab().save(out + u"/profile_"_s + id + suffix);
        if (id == u"agent-pub-translate"_s) {
          // The profile may be read here because the wait above has already seen it set.
          navigator->pushPage(new AgentPublicPermissionPage(view->viewModel()->state().profile->permission));
          QTest::qWait(200);
          window.grab().save(out + u"/profile_permission"_s + suffix);
          navigator->pop();
        }
        navigator->pop();
      }

      auto* publication = new AgentPublicationViewModel(u"agent-demo"_s, repository, &window);
      // Loaded before the rows are built: without a status the switch is disabled and the click
      // below would open no dialog.
      runTask(publication->load());
      auto* rows = new QWidget;
      auto* layout = new QVBoxLayout(rows);
      layout->addWidget(new AgentPublicationStatusInfoRow(publication, true));
      layout->addWidget(new AgentPublicationEntryRow(publication, true, {}));
      layout->addStretch(1);
      navigator->pushPage(new V4PageBackground(rows));
      QTest::qWait(200);
      window.grab().save(out + u"/publication_rows"_s + suffix);
      // The dialog is photographed but not confirmed, which keeps the publication on the shared
      // backend unchanged for the dark pass.
      QTest::mouseClick(rows->findChild<AgentPublicationSwitch*>(), Qt::LeftButton);
      QTRY_VERIFY(window.findChild<QWidget*>(u"agentPublicationConfirmDialog"_s));
      QTest::qWait(400);
      window.grab().save(out + u"/publication_dialog"_s + suffix);
    }
    // The appearance is one shared instance, so the light theme is put back after the dark pass.
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
  }
};

QTEST_MAIN(AgentPublicSpacePicturesTest)
#include "tst_agent_public_space_pictures.moc"
