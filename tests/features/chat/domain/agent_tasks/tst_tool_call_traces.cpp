/*
 * Feeds tool call payloads written as JSON into a reducer and checks the trace rows that come out.
 * Payloads go in through apply together with optional accumulated text, optional delta text and a
 * sequence number, and the tests read the result from the snapshot's ordered rows. The display
 * text rules are tested directly on their resolver, without a reducer. The later tests write a
 * snapshot into metadata, rebuild a reducer from it, and read damaged or duplicate stored rows.
 * Each test builds its own reducer, so no rows or sequence numbers pass from one test to another.
 */
#include <QtTest>

#include "chat_message_fixtures.h"
#include "features/chat/domain/agent_tasks/tool_call_trace_reducer.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

// Lets the enum travel in a QVariant, which the status column of the data-driven test needs. It
// stands outside any namespace and ahead of the first use as a column type.
Q_DECLARE_METATYPE(tovan::ToolCallStatus)

namespace {

JsonObject traceObject(QByteArrayView text) { return parseJsonText(text).toObject(); }

// Keeps the snapshot's order, so comparing the result checks the position of the rows as well as
// their ids.
QStringList idsOf(const ToolCallTraceSnapshot& snapshot) {
  QStringList ids;
  for (const ToolCallTrace& trace : snapshot.traces) ids.append(trace.id);
  return ids;
}

}  // namespace

class ToolCallTracesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void rowsPerCallAndPhase() {
    ToolCallTraceReducer reducer;
    // Both ids are present and item_id wins: the row becomes "call_1:input", not "x:input".
    reducer.apply(std::nullopt, std::nullopt, 1,
                  traceObject(R"({"item_id":"call_1","tool_call_id":"x","phase":"input","name":"Bash"})"));
    reducer.apply(std::nullopt, std::nullopt, 2, traceObject(R"({"item_id":"call_1","phase":"output","name":"Bash"})"));
    // Same call and phase as the first payload, so it updates that row in place: still one
    // "call_1:input" row, now showing the accumulated text.
    reducer.apply(u"listing"_s, std::nullopt, 3, traceObject(R"({"item_id":"call_1","phase":"input","name":"Bash"})"));
    // Without item_id the tool_call_id is used, and a missing phase is written as "tool" in the
    // row id.
    reducer.apply(std::nullopt, std::nullopt, 4, traceObject(R"({"tool_call_id":"call_2","name":"Read"})"));
    QCOMPARE(idsOf(reducer.snapshot()), (QStringList{u"call_1:input"_s, u"call_1:output"_s, u"call_2:tool"_s}));
    QCOMPARE(reducer.snapshot().traces.first().displayText, u"listing"_s);
  }

  void callsWithoutIdGetOneRowPerDelta() {
    ToolCallTraceReducer reducer;
    const JsonObject call = traceObject(R"({"name":"Bash","phase":"input"})");
    // With no id to join on, the row id is built from name, phase and sequence, which is why 7 and
    // 8 give two rows for the same payload.
    reducer.apply(std::nullopt, std::nullopt, 7, call);
    reducer.apply(std::nullopt, std::nullopt, 8, call);
    reducer.apply(std::nullopt, std::nullopt, 8, call);  // not above the last sequence: ignored
    // Sequence 0 is still accepted after 8 and gets its own row from the default name and phase,
    // while lastSequence stays at 8.
    reducer.apply(std::nullopt, std::nullopt, 0, traceObject(R"({})"));
    QCOMPARE(idsOf(reducer.snapshot()), (QStringList{u"Bash:input:7"_s, u"Bash:input:8"_s, u"Tool:tool:0"_s}));
    QCOMPARE(reducer.lastSequence(), 8);
  }

  void status_data() {
    QTest::addColumn<QByteArray>("toolCall");
    QTest::addColumn<ToolCallStatus>("status");
    // A nonzero exit code outranks the status word, so "completed" with exit code 2 is a failure.
    QTest::newRow("exit code number") << R"({"exit_code":2,"status":"completed"})"_ba << ToolCallStatus::failed;
    // An exit code may come as text with blanks around it; " 2 " counts as 2.
    QTest::newRow("exit code text") << R"({"exit_code":" 2 ","status":"completed"})"_ba << ToolCallStatus::failed;
    QTest::newRow("exit code real") << R"({"exit_code":1.5})"_ba << ToolCallStatus::failed;
    // Exit code 0 forces nothing: the status word decides here.
    QTest::newRow("exit code 0") << R"({"exit_code":0,"status":"completed"})"_ba << ToolCallStatus::completed;
    // Text that does not parse as a number is passed over, and the status word decides again.
    QTest::newRow("exit code not a number") << R"({"exit_code":"x","status":"update"})"_ba << ToolCallStatus::update;
    QTest::newRow("any letter case") << R"({"status":" RuNNing"})"_ba << ToolCallStatus::running;
    QTest::newRow("unknown word") << R"({"status":"done"})"_ba << ToolCallStatus::unknown;
    QTest::newRow("none") << R"({})"_ba << ToolCallStatus::unknown;
  }

  void status() {
    QFETCH(QByteArray, toolCall);
    QFETCH(ToolCallStatus, status);
    ToolCallTraceReducer reducer;
    reducer.apply(std::nullopt, std::nullopt, 1, traceObject(toolCall));
    QCOMPARE(reducer.snapshot().traces.first().status, status);
  }

  // The rows follow the order of precedence: summary, accumulated text, delta, the input or output
  // belonging to the phase, and last a label made of name and phase. A blank candidate falls
  // through to the next one, and the chosen text is trimmed.
  void displayText_data() {
    QTest::addColumn<QString>("accumulated");
    QTest::addColumn<QString>("delta");
    QTest::addColumn<QByteArray>("toolCall");
    QTest::addColumn<QString>("text");
    QTest::newRow("summary first") << u"acc"_s << u"delta"_s << R"({"summary":" ls -la ","input":"x"})"_ba
                                   << u"ls -la"_s;
    QTest::newRow("accumulated text") << u" acc "_s << u"delta"_s << R"({"input":"x","phase":"input"})"_ba << u"acc"_s;
    QTest::newRow("delta text") << u"  "_s << u"delta"_s << R"({"summary":" "})"_ba << u"delta"_s;
    // A structured input is printed as JSON with two-space indentation. Keys stay in source order
    // (cmd, args, env, not sorted), an empty object stays "{}", and "Input" matches the phase
    // despite its capital.
    QTest::newRow("input map indented") << QString() << QString()
                                        << R"({"phase":"Input","input":{"cmd":"ls","args":["-l",2],"env":{}}})"_ba
                                        << u"{\n  \"cmd\": \"ls\",\n  \"args\": [\n    \"-l\",\n    2\n  ],\n"
                                           u"  \"env\": {}\n}"_s;
    QTest::newRow("output text") << QString() << QString() << R"({"phase":"output","output":" ok \n"})"_ba << u"ok"_s;
    // Output is not looked at during the input phase, so the label is used, with "Tool" for the
    // missing name.
    QTest::newRow("output in input phase")
        << QString() << QString() << R"({"phase":"input","output":"ok"})"_ba << u"Tool input"_s;
    // An empty input string counts as no text, and the phase is lower-cased in the label.
    QTest::newRow("name and phase") << QString() << QString() << R"({"name":"Bash","phase":"INPUT","input":""})"_ba
                                    << u"Bash input"_s;
    QTest::newRow("neither") << QString() << QString() << R"({})"_ba << u"Tool tool"_s;
  }

  void displayText() {
    QFETCH(QString, accumulated);
    QFETCH(QString, delta);
    QFETCH(QByteArray, toolCall);
    QFETCH(QString, text);
    // A null QString in a data row stands for an absent argument, while a blank one such as "  "
    // is passed on, so the resolver itself has to skip it.
    auto orNone = [](const QString& value) { return value.isNull() ? std::nullopt : std::optional(value); };
    QCOMPARE(ToolCallDisplayTextResolver::resolve(orNone(accumulated), orNone(delta), traceObject(toolCall)), text);
  }

  void rowsRoundTripThroughMetadata() {
    ToolCallTraceReducer reducer;
    // The summary "list" must win over the delta "ls"; the blanks around the name and the textual
    // duration "12" check that values are normalised before they are stored.
    reducer.apply(std::nullopt, u"ls"_s, 3,
                  traceObject(R"({"item_id":"call_1","phase":"input","name":" Bash ","summary":"list","cwd":"/tmp",)"
                              R"("input":{"b":1,"a":[1.0]},"duration_ms":"12","exit_code":0})"));
    const JsonObject metadata = ToolCallTraceReducer::putSnapshotInMetadata(
        jsonObjectOrNone(R"({"agent":{"task_id":"t1"}})"), reducer.snapshot());
    QCOMPARE(metadata.keys(), (QStringList{u"agent"_s, u"agent_tool_traces"_s}));
    const JsonArray rows = metadata.value(QLatin1StringView("agent_tool_traces")).toArray();
    // The key list is compared in order, so changing the order in which fields are written fails
    // here.
    QCOMPARE(rows.first().toObject().keys(),
             (QStringList{u"id"_s, u"name"_s, u"phase"_s, u"status"_s, u"display_text"_s, u"summary"_s, u"input"_s,
                          u"cwd"_s, u"duration_ms"_s, u"exit_code"_s}));
    // Exit code 0 without a status word leaves the status "unknown"; it does not imply completion.
    QCOMPARE(rows.first(),
             JsonValue(traceObject(R"({"id":"call_1:input","name":"Bash","phase":"input","status":"unknown",)"
                                   R"("display_text":"list","summary":"list","input":{"b":1,"a":[1.0]},)"
                                   R"("cwd":"/tmp","duration_ms":12,"exit_code":0})")));
    // The input is kept as it came: a real stays a real.
    QVERIFY(rows.first()
                .toObject()
                .value(QLatin1StringView("input"))
                .toObject()
                .value(QLatin1StringView("a"))
                .toArray()
                .first()
                .isReal());

    // A reducer rebuilt from the metadata replaces the row in its place.
    ToolCallTraceReducer rebuilt = ToolCallTraceReducer::fromMetadata(metadata);
    QCOMPARE(rebuilt.snapshot(), reducer.snapshot());
    // Sequence numbers start afresh after a rebuild: 1 and 2 are accepted although the stored row
    // came from sequence 3.
    rebuilt.apply(std::nullopt, std::nullopt, 1, traceObject(R"({"item_id":"x","phase":"output"})"));
    rebuilt.apply(std::nullopt, std::nullopt, 2, traceObject(R"({"item_id":"call_1","phase":"input","exit_code":1})"));
    QCOMPARE(idsOf(rebuilt.snapshot()), (QStringList{u"call_1:input"_s, u"x:output"_s}));
    QCOMPARE(rebuilt.snapshot().traces.first().status, ToolCallStatus::failed);
  }

  void readingStoredRows() {
    QCOMPARE(ToolCallTraceSnapshot::fromMetadata(std::nullopt).traces.size(), 0);
    // An object where the array of rows is expected gives no rows.
    QCOMPARE(ToolCallTraceSnapshot::fromMetadata(jsonObjectOrNone(R"({"agent_tool_traces":{"id":"a"}})")).traces.size(),
             0);
    // The entries 1 and "x" are not objects and are skipped, which leaves two of the four. The
    // first has no id or name, so it gets defaults; its numeric display text becomes "3" and its
    // null exit code reads as absent.
    const ToolCallTraceSnapshot snapshot = ToolCallTraceSnapshot::fromMetadata(jsonObjectOrNone(
        R"({"agent_tool_traces":[1,"x",{"phase":"OUTPUT","status":"Failed","display_text":3,"exit_code":null},)"
        R"({"id":" b ","name":"Read","duration_ms":2.9}]})"));
    QCOMPARE(snapshot.traces.size(), 2);
    const ToolCallTrace& first = snapshot.traces.at(0);
    QCOMPARE(first.id, u"tool"_s);
    QCOMPARE(first.name, u"Tool"_s);
    QCOMPARE(first.phase, ToolCallPhase::output);
    QCOMPARE(first.status, ToolCallStatus::failed);
    QCOMPARE(first.displayText, u"3"_s);
    QCOMPARE(first.exitCode, std::nullopt);
    QCOMPARE(snapshot.traces.at(1).id, u"b"_s);
    // The stored 2.9 is cut down to 2, not rounded to 3.
    QCOMPARE(snapshot.traces.at(1).durationMs, 2);
    QCOMPARE(snapshot.traces.at(1).phase, ToolCallPhase::unknown);

    // Two stored rows with one id: the later one in the earlier one's place.
    const ToolCallTraceReducer reducer = ToolCallTraceReducer::fromMetadata(
        jsonObjectOrNone(R"({"agent_tool_traces":[{"id":"a","name":"One"},{"id":"b"},{"id":"a","name":"Two"}]})"));
    QCOMPARE(idsOf(reducer.snapshot()), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(reducer.snapshot().traces.first().name, u"Two"_s);
  }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ToolCallTracesTest)
#include "tst_tool_call_traces.moc"
