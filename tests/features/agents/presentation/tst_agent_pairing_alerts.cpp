/*
 * Checks how pairing events become alerts and how the presenter shows them one after another over
 * a navigator. A test hands an event to Window::enqueue(), which turns it into an alert and queues
 * it; settle() then runs the scheduled work, and dialogs() tells what is on screen. Alerts must
 * wait while the app is inactive or the window is not shown yet, and one whose key was already
 * seen must be dropped until clear().
 */
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "features/agents/domain/agent_pairing_alert.h"
#include "features/agents/presentation/providers/agent_pairing_alert_presenter.h"
#include "features/agents/presentation/widgets/agent_pairing_alert_dialog.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// The provider and connection are fixed because they show up in the key that replaces a blank
// event id.
PluginPairingUpdatedEventData payload(const QString& status, const QString& pairingId = u"pair-1"_s) {
  PluginPairingUpdatedEventData data;
  data.status = status;
  data.pairingId = pairingId;
  data.providerType = u"OpenClaw"_s;
  data.connectionId = u"agent-9"_s;
  return data;
}

// A window whose root navigator the presenter shows its dialogs over.
struct Window {
  // The widget is not shown here, so a test can queue an alert before the navigator is visible.
  Window() {
    widget.resize(480, 640);
    auto* layout = new QVBoxLayout(&widget);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(&widget);
    layout->addWidget(navigator);
    overlay = new OverlayLayer(&widget);
    presenter = new AgentPairingAlertPresenter(navigator, &widget);
  }
  void show() {
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
  }
  QList<AgentPairingAlertDialog*> dialogs() const {
    QList<AgentPairingAlertDialog*> open;
    // Only visible dialogs count, so one that is closed but not yet deleted is left out. In a
    // window that is not shown nothing counts, so a test of that case has to look at pending() as
    // well.
    for (AgentPairingAlertDialog* dialog : overlay->findChildren<AgentPairingAlertDialog*>()) {
      if (dialog->isVisible()) open.append(dialog);
    }
    return open;
  }
  // Runs the scheduled drains and what they start.
  void settle() {
    // Processed events can schedule another drain, so flushing and processing are repeated. The
    // loop does not wait for time to pass; what takes longer needs waitUntil() around it.
    for (int i = 0; i < 5; ++i) {
      FrameScheduler::instance().flush();
      QCoreApplication::processEvents();
    }
  }
  void enqueue(const QString& status, const QString& eventId, const QString& pairingId = u"pair-1"_s) {
    // A status that gives no alert, such as pending, queues nothing.
    if (auto alert = AgentPairingAlert::fromPluginPairingUpdated(payload(status, pairingId), eventId)) {
      presenter->enqueue(*alert);
    }
  }

  QWidget widget;
  Navigator* navigator = nullptr;
  OverlayLayer* overlay = nullptr;
  AgentPairingAlertPresenter* presenter = nullptr;
};

}  // namespace

class AgentPairingAlertsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void alertsFromEvents_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("eventId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("key");
    QTest::newRow("success") << u" Success "_s << u" evt-1 "_s << u"智能体接入成功"_s << u"evt-1"_s;
    QTest::newRow("failed") << u"failed"_s << u"evt-2"_s << u"智能体接入失败"_s << u"evt-2"_s;
    QTest::newRow("pending") << u"pending"_s << u"evt-3"_s << QString() << QString();
    // A blank id is replaced by a key made from the event's data, with SUCCESS lowered to success,
    // so the same outcome gives the same key however its status is written.
    QTest::newRow("no event id") << u"SUCCESS"_s << u"  "_s << u"智能体接入成功"_s
                                 << u"plugin_pairing.updated|success|pair-1|agent-9|OpenClaw"_s;
  }
  void alertsFromEvents() {
    QFETCH(QString, status);
    QFETCH(QString, eventId);
    QFETCH(QString, title);
    QFETCH(QString, key);
    const std::optional<AgentPairingAlert> alert =
        AgentPairingAlert::fromPluginPairingUpdated(payload(status), eventId);
    // An empty title in the row means that no alert is expected.
    QCOMPARE(alert.has_value(), !title.isEmpty());
    if (!alert) return;
    QCOMPARE(alert->title, title);
    QCOMPARE(alert->key, key);
  }

  // The same event twice shows one dialog; a second outcome waits for the first to be closed; neither a press
  // outside nor Escape closes one.
  void oneDialogAtATimeAndEachOutcomeOnce() {
    Window window;
    window.show();
    window.enqueue(u"success"_s, u"evt-1"_s);
    window.enqueue(u"success"_s, u"evt-1"_s);
    window.enqueue(u"failed"_s, u"evt-2"_s, u"pair-2"_s);
    window.settle();
    QCOMPARE(window.dialogs().size(), 1);
    AgentPairingAlertDialog* first = window.dialogs().value(0);
    QCOMPARE(first->alert().title, u"智能体接入成功"_s);
    // Of the three events one is shown, the repeated evt-1 is dropped and evt-2 waits.
    QCOMPARE(window.presenter->pending().size(), 1);

    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(first, Qt::Key_Escape);
    window.settle();
    QCOMPARE(window.dialogs(), QList<AgentPairingAlertDialog*>{first});

    QTest::mouseClick(first->confirmButton(), Qt::LeftButton);
    // Each poll settles again, because the second dialog can open only after the first has closed.
    QVERIFY(waitUntil([&] {
      window.settle();
      return window.dialogs().size() == 1 && window.dialogs()[0] != first;
    }));
    QCOMPARE(window.dialogs()[0]->alert().title, u"智能体接入失败"_s);
    QTest::mouseClick(window.dialogs()[0]->confirmButton(), Qt::LeftButton);
    // An empty screen is not enough here: the presenter must also report that it is done showing.
    QVERIFY(waitUntil([&] {
      window.settle();
      return window.dialogs().isEmpty() && !window.presenter->isShowing();
    }));
    // Seen keys stay seen until clear.
    window.enqueue(u"success"_s, u"evt-1"_s);
    window.settle();
    QVERIFY(window.dialogs().isEmpty());
    window.presenter->clear();
    window.enqueue(u"success"_s, u"evt-1"_s);
    window.settle();
    QCOMPARE(window.dialogs().size(), 1);
  }

  void backgroundAlertsWaitForTheForeground() {
    Window window;
    window.show();
    window.presenter->handleLifecycleState(AppLifecycleState::inactive);
    window.enqueue(u"success"_s, u"evt-1"_s);
    window.enqueue(u"failed"_s, u"evt-2"_s, u"pair-2"_s);
    window.settle();
    QVERIFY(window.dialogs().isEmpty());
    window.presenter->handleLifecycleState(AppLifecycleState::resumed);
    window.settle();
    // Resuming opens one dialog although two alerts are queued, and the one queued first is shown.
    QCOMPARE(window.dialogs().size(), 1);
    QCOMPARE(window.dialogs()[0]->alert().key, u"evt-1"_s);
  }

  void anAlertBeforeTheNavigatorIsShownWaitsForIt() {
    Window window;
    window.enqueue(u"success"_s, u"evt-1"_s);
    window.settle();
    QVERIFY(window.dialogs().isEmpty());
    QCOMPARE(window.presenter->pending().size(), 1);
    window.show();
    QVERIFY(waitUntil([&] {
      window.settle();
      return window.dialogs().size() == 1;
    }));
  }

  void afterDisposeNothingIsQueued() {
    Window window;
    window.show();
    window.presenter->dispose();
    // The event still makes a valid alert, so it is the disposed presenter that drops it.
    window.enqueue(u"success"_s, u"evt-1"_s);
    window.settle();
    QVERIFY(window.dialogs().isEmpty());
    QVERIFY(window.presenter->pending().isEmpty());
  }
};

QTEST_MAIN(AgentPairingAlertsTest)
#include "tst_agent_pairing_alerts.moc"
