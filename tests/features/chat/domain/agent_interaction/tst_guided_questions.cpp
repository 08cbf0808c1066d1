/*
 * Tests how a guided question gets from raw JSON to an answer command. JSON is read into a
 * snapshot, a draft built on it gathers selections, and a submission made from the draft, or from
 * a plain reply text, becomes the command. A second path folds task updates into the metadata map
 * that snapshots are read from, with each result passed back in as the earlier metadata. The cases
 * share one constant JSON sample and no changing state.
 */
#include <QtTest>

#include "agent_task_fixtures.h"
#include "features/chat/domain/agent_interaction/guided_question_metadata.h"
#include "features/chat/domain/agent_interaction/guided_question_submission.h"
#include "features/chat/model/commands/chat_command_envelope.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

namespace {

// Four entries go in and two survive reading: the blank question and the bare string are dropped.
// The first question also loses its blank third option, leaving two. The counts checked below
// depend on this mix.
const char* const kQuestions =
    R"({"task_id":"t1","conversation_id":"c1","question":"部署前确认",)"
    R"("questions":[{"header":"环境","question":"部署到哪里？","options":[{"label":"测试"},{"label":"生产"},{"label":" "}],)"
    R"("multi_select":true},{"question":"备注？"},{"question":" "},"x"]})";

GuidedQuestionSnapshot snapshotOf(QByteArrayView json) {
  return GuidedQuestionSnapshot::fromJson(parseJsonText(json).toObject());
}

}  // namespace

// Qt Test runs the private slots as tests and pairs whoCanAnswer with its table by the _data
// suffix, so the two must be renamed together.
class GuidedQuestionsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void readingTheQuestionMap() {
    const GuidedQuestionSnapshot snapshot = snapshotOf(kQuestions);
    QCOMPARE(snapshot.status, u"waiting"_s);
    QVERIFY(snapshot.canAnswer());
    QCOMPARE(snapshot.questions.size(), 2);
    const GuidedQuestionItem& first = snapshot.questions.first();
    QCOMPARE(first.header, u"环境"_s);
    QVERIFY(first.multiSelect);
    QCOMPARE(first.options.size(), 2);
    QVERIFY(snapshot.questions.at(1).options.isEmpty());

    // Writing uses the cleaned snapshot: dropped entries do not return, and the second question
    // gains an explicit empty option list and a false multi_select.
    QCOMPARE(
        JsonValue(snapshot.toJson()),
        parseJsonText(
            R"({"task_id":"t1","conversation_id":"c1","question":"部署前确认","status":"waiting",)"
            R"("questions":[{"header":"环境","question":"部署到哪里？","options":[{"label":"测试"},)"
            R"({"label":"生产"}],"multi_select":true},{"question":"备注？","options":[],"multi_select":false}]})"));
    QCOMPARE(GuidedQuestionSnapshot::fromJson(snapshot.toJson()), snapshot);

    QCOMPARE(GuidedQuestionSnapshot::fromMetadata(jsonObjectOrNone(R"({"guided_question":"x"})")), std::nullopt);
    const auto textFlag = GuidedQuestionSnapshot::fromMetadata(jsonObjectOrNone(
        R"({"guided_question":{"questions":[{"question":"q","multi_select":"true"},{"question":"r","multi_select":1}]}})"));
    // Neither the text "true" nor the number 1 turns multiple choice on; the sample above does it
    // with a JSON boolean.
    QVERIFY(!textFlag->questions.at(0).multiSelect);
    QVERIFY(!textFlag->questions.at(1).multiSelect);
  }

  void whoCanAnswer_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("canAnswer");
    QTest::newRow("blank") << u" "_s << false << true;
    QTest::newRow("processing") << u"processing"_s << false << true;
    QTest::newRow("answered") << u"answered"_s << true << false;
    QTest::newRow("guided_answered") << u"guided_answered"_s << true << false;
    // completed and failed close the question without marking it answered, so isAnswered is not
    // simply the opposite of canAnswer.
    QTest::newRow("completed") << u"completed"_s << false << false;
    QTest::newRow("failed") << u"failed"_s << false << false;
  }

  void whoCanAnswer() {
    QFETCH(QString, status);
    QFETCH(bool, answered);
    QFETCH(bool, canAnswer);
    const GuidedQuestionSnapshot snapshot = GuidedQuestionSnapshot::fromEventFields({.status = status});
    QCOMPARE(snapshot.isAnswered(), answered);
    QCOMPARE(snapshot.canAnswer(), canAnswer);
  }

  void draftAnswers() {
    GuidedQuestionAnswerDraft draft(snapshotOf(kQuestions));
    QVERIFY(!draft.isComplete());
    // Labels are trimmed and a blank one is ignored. Selections keep the order of the toggles, so
    // 生产 comes before 测试 although the sample lists it second.
    draft.toggleOption(u"部署到哪里？"_s, u" 生产 "_s);
    draft.toggleOption(u"部署到哪里？"_s, u"测试"_s);
    draft.toggleOption(u"部署到哪里？"_s, u"  "_s);
    QCOMPARE(draft.selection(u"部署到哪里？"_s), (QStringList{u"生产"_s, u"测试"_s}));
    QVERIFY(!draft.isComplete());
    draft.selectOption(u"备注？"_s, u" 尽快 "_s);
    QVERIFY(draft.isComplete());
    // Labels of one question are joined with a full-width comma, and content joins the answers of
    // the questions in the same way, without the question texts.
    QCOMPARE(draft.answers(),
             (QList<GuidedQuestionAnswer>{{u"部署到哪里？"_s, u"生产，测试"_s}, {u"备注？"_s, u"尽快"_s}}));
    QCOMPARE(draft.content(), u"生产，测试，尽快"_s);

    draft.toggleOption(u"部署到哪里？"_s, u"生产"_s);
    QCOMPARE(draft.answers().first().answer, u"测试"_s);

    // An emptied free-text answer is unanswered, yet still answers with an empty text.
    draft.selectOption(u"备注？"_s, u"  "_s);
    QVERIFY(!draft.isComplete());
    QCOMPARE(draft.answers().last(), (GuidedQuestionAnswer{u"备注？"_s, QString()}));

    // This snapshot has a headline question but no question list, so the draft has no entry to
    // fill. It must count as incomplete, not as complete for want of open questions.
    GuidedQuestionAnswerDraft empty(GuidedQuestionSnapshot::fromEventFields({.question = u"继续？"_s}));
    empty.selectOption(u"继续？"_s, u"是"_s);
    QVERIFY(!empty.isComplete());
    QVERIFY(empty.answers().isEmpty());
  }

  void submissionsAndTheCommand() {
    GuidedQuestionAnswerDraft draft(snapshotOf(kQuestions));
    draft.toggleOption(u"部署到哪里？"_s, u"生产"_s);
    draft.toggleOption(u"部署到哪里？"_s, u"测试"_s);
    // The draft is still incomplete here: 备注？ has no answer, so it is missing from both the
    // content and the answers map, which is keyed by question text.
    const GuidedQuestionSubmission submission = GuidedQuestionSubmission::fromDraft(draft);
    QCOMPARE(submission.content, u"生产，测试"_s);
    const ChatCommandEnvelope command = submission.toCommand(u"c1"_s, u"t1"_s, u"client-1"_s);
    QVERIFY(command.isSealed());
    QCOMPARE(JsonValue(command.toJson()),
             parseJsonText(
                 R"({"command":"agent_question.answer","data":{"conversation_id":"c1","task_id":"t1",)"
                 R"("client_message_id":"client-1","content":"生产，测试","answers":{"部署到哪里？":"生产，测试"}}})"));

    // A free reply has no question list to match, so it is filed under the trimmed headline
    // question.
    const GuidedQuestionSubmission composer = GuidedQuestionSubmission::fromComposerReply(
        GuidedQuestionSnapshot::fromEventFields({.question = u" 继续吗？ "_s}), u" 好的 "_s);
    QCOMPARE(composer, (GuidedQuestionSubmission{u"好的"_s, {{u"继续吗？"_s, u"好的"_s}}}));

    // With no answers the key is omitted, not sent as an empty object.
    const GuidedQuestionSubmission nothing;
    QVERIFY(!nothing.toCommand(u"c1"_s, u"t1"_s, u"client-2"_s)
                 .toJson()
                 .value(QLatin1StringView("data"))
                 .toObject()
                 .contains(QLatin1StringView("answers")));
  }

  void writingTheQuestionMap() {
    const AgentTaskUpdatedEventData asked = taskUpdate(
        R"({"type":"guided_question","status":"waiting","question":" 部署前确认 ","questions":[{"question":"q"}]})");
    // The question list is stored as the event sent it, without the defaults that toJson adds,
    // while the headline is trimmed.
    const std::optional<JsonObject> first = guidedQuestionMetadata(&asked, std::nullopt, u"waiting"_s, u"t1"_s);
    QCOMPARE(JsonValue(*first), parseJsonText(R"({"task_id":"t1","conversation_id":"c1","question":"部署前确认",)"
                                              R"("questions":[{"question":"q"}],"status":"waiting"})"));

    const JsonObject metadata{{u"guided_question"_s, *first}};
    // The event type outranks the processing status passed in. A blank id is not written, and the
    // questions, absent from this event, are carried over from the earlier map.
    const AgentTaskUpdatedEventData answered =
        taskUpdate(R"({"type":"guided_answered","answer_message_id":" m5 ","answer_client_message_id":""})");
    const std::optional<JsonObject> done = guidedQuestionMetadata(&answered, metadata, u"processing"_s, u"t1"_s);
    QCOMPARE(done->value(QLatin1StringView("status")), JsonValue(u"guided_answered"_s));
    QCOMPARE(done->value(QLatin1StringView("answer_message_id")), JsonValue(u"m5"_s));
    QVERIFY(!done->contains(QLatin1StringView("answer_client_message_id")));
    QCOMPARE(done->value(QLatin1StringView("questions")), first->value(QLatin1StringView("questions")));
    QVERIFY(!GuidedQuestionSnapshot::fromJson(*done).canAnswer());

    // A later write of the task (a reply delta) makes the question answerable again.
    const std::optional<JsonObject> again =
        guidedQuestionMetadata(nullptr, JsonObject{{u"guided_question"_s, *done}}, u"processing"_s, u"t1"_s);
    QCOMPARE(again->value(QLatin1StringView("status")), JsonValue(u"processing"_s));
    QVERIFY(GuidedQuestionSnapshot::fromJson(*again).canAnswer());

    QCOMPARE(guidedQuestionMetadata(nullptr, std::nullopt, u"processing"_s, u"t1"_s), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(GuidedQuestionsTest)
#include "tst_guided_questions.moc"
