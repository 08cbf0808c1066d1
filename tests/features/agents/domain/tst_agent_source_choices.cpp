/*
 * Feeds combinations of server labels, source names, cache flag and previous selection through the
 * loading path, and an error through the failure path, then compares the offered names, the
 * selected entry and the notice. Both paths are plain value computations, so no server, widget or
 * event loop takes part.
 */
#include <QtTest>

#include "features/agents/domain/agent_source_choices.h"

using namespace tovan;
using namespace Qt::StringLiterals;

class AgentSourceChoicesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Labels win over names when one of them is not blank, names come next, and the built-in list is
  // used when both are empty.
  void choices_data() {
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<bool>("fromCache");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("notice");
    const QStringList builtIn = AgentSourceChoices::kBuiltInSources;
    // The blank label is dropped, leaving two names, and "Codex" stays selected because it is
    // among them.
    QTest::newRow("server labels, selection kept")
        << QStringList{u"Hermes"_s, u"  "_s, u"Codex"_s} << QStringList{u"Hermes"_s, u"Codex"_s} << false << u"Codex"_s
        << QStringList{u"Hermes"_s, u"Codex"_s} << u"Codex"_s << QString();
    // "OpenClaw" is not in the one-entry list, so the first entry takes its place.
    QTest::newRow("cached list, selection replaced")
        << QStringList{u"Hermes"_s} << QStringList{u"Hermes"_s} << true << u"OpenClaw"_s << QStringList{u"Hermes"_s}
        << u"Hermes"_s << AgentSourceChoices::kCachedNotice;
    QTest::newRow("no labels, the names") << QStringList{u" "_s} << QStringList{u"Codex"_s} << false << QString()
                                          << QStringList{u"Codex"_s} << u"Codex"_s << QString();
    QTest::newRow("nothing, the built-in list")
        << QStringList() << QStringList() << false << u"Hermes"_s << builtIn << u"Hermes"_s << QString();
  }
  void choices() {
    QFETCH(QStringList, labels);
    QFETCH(QStringList, sources);
    QFETCH(bool, fromCache);
    QFETCH(QString, selection);
    QFETCH(QStringList, names);
    QFETCH(QString, selected);
    QFETCH(QString, notice);
    const AgentSourceChoices choices =
        AgentSourceChoices::loaded(labels, sources, fromCache, AgentSourceChoices::kBuiltInSources, selection);
    QCOMPARE(choices.names, names);
    QCOMPARE(choices.selected, selected);
    // An absent notice reads as an empty string here, so an empty column in the table stands for
    // no notice.
    QCOMPARE(choices.notice.value_or(QString()), notice);
  }

  void failureOffersTheBuiltInList() {
    const AgentSourceChoices choices = AgentSourceChoices::failed(AgentSourceChoices::kBuiltInSources, u"Nope"_s);
    QCOMPARE(choices.names, (QStringList{u"OpenClaw"_s, u"Hermes"_s, u"Codex"_s, u"Claude Code"_s}));
    QCOMPARE(choices.selected, u"OpenClaw"_s);
    QCOMPARE(choices.notice, std::optional<QString>(u"来源列表加载失败，已切换到内置兜底选项。"_s));
    // With no entries to fall back on, the selection is empty.
    QCOMPARE(AgentSourceChoices::failed({}, u"Nope"_s).selected, QString());
  }
};

QTEST_GUILESS_MAIN(AgentSourceChoicesTest)
#include "tst_agent_source_choices.moc"
