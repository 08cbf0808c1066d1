/*
 * Drives the group chat screens from their view models up to the flow that joins them to the chat
 * page: removing members, renaming, disbanding, picking mentions, creating a group and adding
 * members. ScriptedGroupChatRepository answers for the server; its flags and canned summaries
 * decide the outcome, and its recorded calls show what was sent. View model tests run a coroutine
 * to its end with runTask, while page tests click and then poll with QTRY_ checks because the page
 * starts the work itself. An AsyncGate holds a request open so that the state in between can be
 * examined.
 */
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "async_gate.h"
#include "core/async/detached.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/groups/chat_group_profile_flow.h"
#include "features/chat/presentation/groups/group_candidate_list.h"
#include "features/chat/presentation/groups/group_confirm_dialog.h"
#include "features/chat/presentation/groups/group_member_grid.h"
#include "features/chat/presentation/groups/group_member_picker_pages.h"
#include "features/chat/presentation/groups/group_mention_picker_sheet.h"
#include "features/chat/presentation/groups/group_profile_page.h"
#include "features/chat/presentation/groups/group_profile_view_model.h"
#include "scripted_group_chat_repository.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;
using namespace Qt::StringLiterals;

// Needed because addFeedback keeps whole results in a table column, and Qt Test stores columns as
// QVariant.
Q_DECLARE_METATYPE(tovan::AddConversationMembersResult)

namespace {

// Keeps the owner flag and the role text in step, so a test cannot build a member whose two
// ownership marks disagree.
ChatConversationMember user(const QString& id, const QString& name, bool owner = false) {
  ChatConversationMember m;
  m.userId = id;
  m.displayName = name;
  m.isOwner = owner;
  m.role = owner ? u"owner"_s : u"member"_s;
  return m;
}

// An agent is identified by its connection id and marked by its member type; the user id stays
// unset.
ChatConversationMember agent(const QString& id, const QString& name) {
  ChatConversationMember m;
  m.memberType = u"agent"_s;
  m.agentConnectionId = id;
  m.displayName = name;
  return m;
}

// The owner flag says whether the viewer owns the group and is independent of the isOwner marks on
// the members, so tests about owners set both. Every summary has the id "g1", which lets one serve
// as the server's later answer for another. A missing reason means the group is usable.
DmConversationSummary group(bool owner, QList<ChatConversationMember> members, const QString& title = u"周末群"_s,
                            std::optional<QString> reason = std::nullopt) {
  DmConversationSummary::Fields f;
  f.conversationId = u"g1"_s;
  f.type = u"group"_s;
  f.isOwner = owner;
  f.members = std::move(members);
  f.title = title;
  f.unavailableReason = std::move(reason);
  return DmConversationSummary(f);
}

// The last list of each candidate holds further names that the search also matches: "writer" finds
// the agent through "Writer", although its shown name is Chinese.
QList<GroupAddMemberCandidate> sampleCandidates() {
  return {{u"u1"_s, u"小艾"_s, u"ai@x.cn"_s, 1, {}, false, {u"Alice"_s}},
          {u"u2"_s, u"Bob"_s, u"bob@x.cn"_s, 2, {}, false, {}},
          {u"a1"_s, u"写作助手"_s, u"openclaw · 在线"_s, 5, {}, true, {u"Writer"_s}}};
}

// A window with a navigator and an overlay, like the main window.
struct Window {
  // The navigator and overlay are children of this widget and are deleted with it, so the raw
  // pointers below are not released by hand.
  QWidget window;
  Navigator* navigator;
  OverlayLayer* overlay;
  explicit Window(QSize size = {420, 720}) {
    window.resize(size);
    navigator = new Navigator(&window);
    // No layout manages the navigator, so it gets its size by hand, after the window has been
    // resized.
    navigator->setGeometry(window.rect());
    // The empty first page makes the depth 1 from the start. One pushed page therefore reads as 2,
    // and a return to 1 means that page has closed.
    navigator->setFirstRoute(new QWidget);
    // Created after the navigator, so as a later sibling it is stacked above the pages.
    overlay = new OverlayLayer(&window);
    window.show();
  }
};

// Reads the toast's text through its accessible name. No toast gives an empty string, which lets
// QTRY_COMPARE keep polling until one appears.
QString currentToast() {
  QWidget* toast = AppToast::current();
  return toast ? toast->accessibleName() : QString();
}

// The point is in the widget's own coordinates, so for a list the caller passes the viewport and
// not the list itself.
void click(QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); }

// The home side of the profile flow with its answers held in plain fields. A test fills them
// before opening a page and afterwards reads upserts, which keeps the published summaries in
// order. The repository is borrowed, so the test's store has to live as long as the host is used.
class FlowHost final : public ChatGroupProfileHost {
 public:
  ChatRepository* repository = nullptr;
  GroupContactLists contacts;
  // Returned for every id asked about; left empty, it means that the home has no record of the
  // group.
  std::optional<GroupChat> record;
  QList<DmConversationSummary> upserts;
  ChatRepository* groupChatRepository() const override { return repository; }
  // The same id that the fixtures give the viewer in member lists, which is how the pages
  // recognise the viewer's own entry.
  QString currentUserId() const override { return u"me"_s; }
  GroupContactLists groupContacts() const override { return contacts; }
  std::optional<GroupChat> groupById(const QString&) const override { return record; }
  void upsertGroupSummary(const DmConversationSummary& summary) override { upserts << summary; }
};

Friend friendOf(const QString& id, const QString& name) {
  Friend::Init init;
  init.id = id;
  init.name = name;
  return Friend(init);
}

AgentConfig agentConfig(const QString& id, const QString& name) {
  AgentConfig::Init init;
  init.id = id;
  init.name = name;
  init.source = u"hermes"_s;
  return AgentConfig(init);
}

AddConversationMembersResult addResult(QList<AddConversationMemberItemResult> items) {
  AddConversationMembersResult result;
  result.items = std::move(items);
  return result;
}

}  // namespace

// Each test builds its own store, so call counts start from zero and no scripted failure leaks
// into the next test.
class GroupScreensTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  // ---- view model ----

  // Leaving, and removing another member, both stand when only the detail refresh afterwards fails.
  void removalSucceedsWhenOnlyTheRefreshFails_data() {
    QTest::addColumn<QString>("memberId");
    QTest::addColumn<bool>("owner");
    QTest::addColumn<QString>("reason");
    // The padded id " me " also checks trimming. After leaving, the summary must say that
    // membership is required, whereas removing somebody else leaves the group available.
    QTest::newRow("leave") << u" me "_s << false << u"GROUP_MEMBER_REQUIRED"_s;
    QTest::newRow("remove another") << u"u2"_s << true << QString();
  }
  void removalSucceedsWhenOnlyTheRefreshFails() {
    QFETCH(QString, memberId);
    QFETCH(bool, owner);
    QFETCH(QString, reason);
    ScriptedGroupChatRepository store;
    // Only the refresh is scripted to fail; the removal request itself goes through.
    store.detailFails = true;
    GroupProfileViewModel vm(&store, u"g1"_s, u"me"_s, group(owner, {user(u"me"_s, u"我"_s), user(u"u2"_s, u"二"_s)}));
    // True means the removal counts as done. The single detail call checked below proves that the
    // refresh was really attempted and its failure swallowed.
    QVERIFY(runTask(vm.removeMember(memberId)));
    QCOMPARE(store.removedIds, QStringList{memberId.trimmed()});
    QCOMPARE(store.detailCalls, 1);
    // value_or turns a missing reason into an empty string, so the second row can expect a plain
    // QString().
    QCOMPARE(vm.summary().unavailableReason().value_or(QString()), reason);
  }

  void removalFailureAndDisbandedGroupDoNothingVisible() {
    ScriptedGroupChatRepository store;
    store.removeFails = true;
    GroupProfileViewModel vm(&store, u"g1"_s, u"me"_s, group(true, {user(u"u2"_s, u"二"_s)}));
    // A failed request reaches the caller as an exception, which differs from the false returned
    // below when nothing was attempted.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(vm.removeMember(u"u2"_s)));

    // A second store keeps the calls of the disbanded group apart from the failed removal above.
    ScriptedGroupChatRepository disbandedStore;
    GroupProfileViewModel disbanded(&disbandedStore, u"g1"_s, u"me"_s,
                                    group(false, {user(u"me"_s, u"我"_s)}, u"群"_s, u"GROUP_DISBANDED"_s));
    // In a disbanded group both actions return false without sending a request, even for the
    // viewer's own membership.
    QVERIFY(!runTask(disbanded.removeMember(u"me"_s)));
    QVERIFY(disbandedStore.removedIds.isEmpty());
    QVERIFY(!runTask(disbanded.disbandGroup()));
    QCOMPARE(disbandedStore.disbandCalls, 0);
  }

  void renameAndDisbandReplaceTheSummary() {
    ScriptedGroupChatRepository store;
    // The store answers with these prepared summaries, and the view model has to adopt them whole;
    // that is where the new title and the disbanded state come from.
    store.renamed = group(true, {}, u"新名字"_s);
    store.disbanded = group(true, {}, u"新名字"_s, u"GROUP_DISBANDED"_s);
    GroupProfileViewModel vm(&store, u"g1"_s, u"me"_s, group(true, {}));
    // A title made of spaces is dropped before it reaches the store.
    runTask(vm.renameGroup(u"   "_s));
    QVERIFY(store.renameTitles.isEmpty());
    // The padding is removed before sending, so the store records "新名字".
    runTask(vm.renameGroup(u" 新名字 "_s));
    QCOMPARE(store.renameTitles, QStringList{u"新名字"_s});
    QCOMPARE(vm.summary().title(), u"新名字"_s);
    QVERIFY(runTask(vm.disbandGroup()));
    QVERIFY(vm.isDisbanded());
    QVERIFY(!vm.canEditGroup());
    // The group is disbanded by now, so this rename is ignored and the number of recorded titles
    // stays at 1.
    runTask(vm.renameGroup(u"再改"_s));
    QCOMPARE(store.renameTitles.size(), 1);
  }

  void reconcileOnlyKnownAgentsAndStatuses() {
    ScriptedGroupChatRepository store;
    GroupProfileViewModel vm(&store, u"g1"_s, u"me"_s, group(false, {agent(u"a1"_s, u"助手"_s)}));
    // A known agent with a status that is not acted on, then an accepted status for an unknown
    // agent. Neither may cause a refresh, hence zero detail calls.
    runTask(vm.reconcileAgentRelationshipStatus(u"a1"_s, u"rejected"_s));
    runTask(vm.reconcileAgentRelationshipStatus(u"zz"_s, u"accepted"_s));
    QCOMPARE(store.detailCalls, 0);
    // Both arguments are trimmed and the status is compared without regard to case, so " Accepted
    // " is stored as "accepted" and leads to exactly one refresh.
    runTask(vm.reconcileAgentRelationshipStatus(u" a1 "_s, u" Accepted "_s));
    QCOMPARE(vm.members().first().relationshipStatus, u"accepted"_s);
    QCOMPARE(store.detailCalls, 1);
  }

  // ---- mention picker ----

  void mentionPickerLoadsOnceAndKeepsGivenMembersOnFailure() {
    ScriptedGroupChatRepository store;
    store.detailFails = true;
    GroupMentionPickerViewModel vm(u"g1"_s, u"me"_s, {}, {user(u"u2"_s, u"二"_s)}, &store);
    runTask(vm.loadIfNeeded());
    // The second call sends nothing although the first one failed: a failed load still counts as
    // loaded, and asking again is left to the retry button.
    runTask(vm.loadIfNeeded());
    QCOMPARE(store.detailCalls, 1);
    QVERIFY(vm.hasError());
    // The members handed in at construction survive the failed load, so an error and a usable list
    // can exist together.
    QCOMPARE(vm.candidates().size(), 1);

    // The factory returns a raw pointer and no sheet is involved here, so the test deletes it
    // itself. With no store to ask, loading ends without an error.
    QScopedPointer<GroupMentionPickerViewModel> memory(GroupMentionPickerViewModel::memoryOnly(u"me"_s, {}, {}));
    runTask(memory->loadIfNeeded());
    QVERIFY(!memory->isLoading() && !memory->hasError());
  }

  void mentionSheetMultiSelectInsertsInOrder() {
    Window w;
    // The name given for u2 replaces the member's own, so "二" is shown as "老二". The viewer is left
    // out of the list, which puts 老二 in row 0 and 助手 in row 1.
    auto* vm = GroupMentionPickerViewModel::memoryOnly(
        u"me"_s, {{u"u2"_s, u"老二"_s}}, {user(u"me"_s, u"我"_s), user(u"u2"_s, u"二"_s), agent(u"a1"_s, u"助手"_s)});
    QList<MessageMentionTarget> confirmed;
    std::optional<MessageMentionTarget> picked;
    GroupMentionPickerSheet* sheet = showGroupMentionPicker(
        &w.window, vm, [&](const MessageMentionTarget& t) { picked = t; },
        [&](const QList<MessageMentionTarget>& t) { confirmed = t; });
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    // The sheet takes 60 percent of the window's height, 0.6 * 720 = 432, and sits on the bottom
    // edge at y = 288 over the full width.
    QCOMPARE(sheet->geometry(), QRect(0, 720 - 432, 420, 432));
    QCOMPARE(sheet->modeButton()->text(), u"多选"_s);
    // One button serves two steps. The first click starts multiple selection and turns its label
    // into a counter; with at least one member chosen, the next click confirms.
    sheet->modeButton()->click();
    QCOMPARE(sheet->modeButton()->text(), u"完成(0)"_s);
    QVERIFY(!sheet->modeButton()->isEnabled());
    // The rows are tapped against their order on screen because the result must follow the order
    // of tapping: 助手 first, then 老二.
    sheet->activateRow(1);  // 助手
    sheet->activateRow(0);  // 老二
    QCOMPARE(sheet->modeButton()->text(), u"完成(2)"_s);
    // A selected member hidden by the search stays selected and is inserted.
    sheet->searchField()->setText(u"助手"_s);
    // selectedCandidates covers just the rows that match the search, so it is 1 here while two
    // members remain chosen and are both confirmed below.
    QCOMPARE(vm->selectedCandidates().size(), 1);
    sheet->modeButton()->click();
    QCOMPARE(confirmed.size(), 2);
    QCOMPARE(confirmed.at(0).displayText, u"@助手"_s);
    QCOMPARE(confirmed.at(1).displayText, u"@老二"_s);
    // Confirming several members must not also fire the single-pick callback.
    QVERIFY(!picked);
  }

  void mentionSheetSinglePickAndEmptyStates() {
    Window w;
    auto* vm = GroupMentionPickerViewModel::memoryOnly(u"me"_s, {}, {user(u"u2"_s, u"二"_s)});
    std::optional<MessageMentionTarget> picked;
    GroupMentionPickerSheet* sheet =
        showGroupMentionPicker(&w.window, vm, [&](const MessageMentionTarget& t) { picked = t; }, {});
    QCOMPARE(sheet->bodyState(), u"list"_s);
    // A search without a match changes the body from the list to the empty state, not to the retry
    // state, since nothing failed to load.
    sheet->searchField()->setText(u"nobody"_s);
    QCOMPARE(sheet->bodyState(), u"empty"_s);
    // Row numbers refer to the filtered list, so the search has to be cleared before row 0 exists
    // again. Outside multiple selection one tap picks at once.
    sheet->searchField()->clear();
    sheet->activateRow(0);
    QVERIFY(picked);
    QCOMPARE(picked->targetId, u"u2"_s);
  }

  void mentionSheetOffersRetryOnlyWithoutCandidates() {
    Window w;
    ScriptedGroupChatRepository store;
    store.detailFails = true;
    // No members are given, so the failed load leaves nothing to show and the sheet must offer a
    // retry instead of a list.
    auto* vm = new GroupMentionPickerViewModel(u"g1"_s, u"me"_s, {}, {}, &store);
    GroupMentionPickerSheet* sheet = showGroupMentionPicker(&w.window, vm, {}, {});
    QTRY_COMPARE(sheet->bodyState(), u"retry"_s);
    QCOMPARE(sheet->retryText()->text(), u"群成员加载失败"_s);
    // The store is switched to success before the click, because the click may send the request at
    // once.
    store.detailFails = false;
    store.detail = group(false, {user(u"u2"_s, u"二"_s)});
    sheet->retryButton()->click();
    QTRY_COMPARE(sheet->bodyState(), u"list"_s);
    // One failed load when the sheet opened and one from the button; the retry sends a new request
    // despite the load-once rule.
    QCOMPARE(store.detailCalls, 2);
  }

  // ---- create group page ----

  void createPageWithoutCandidatesSaysTooFew() {
    Window w;
    // With no candidates the page shows its notice in place of the list, and the button stays
    // disabled at a count of 0.
    auto* page = new CreateGroupPage({}, [](QStringList) -> QCoro::Task<void> { co_return; });
    w.navigator->pushPage(page);
    QVERIFY(!page->showsCandidates());
    QCOMPARE(page->notice()->title(), u"成员不足"_s);
    QCOMPARE(page->submitButton()->text(), u"创建 (0)"_s);
    QVERIFY(!page->submitButton()->isEnabled());
  }

  void createPageKeepsSelectionAcrossSearchAndBlocksBackWhileCreating() {
    Window w;
    AsyncGate gate;
    QStringList created;
    // Records the ids as soon as the request starts and then waits at the gate, which keeps the
    // page in its creating state until the test opens it.
    auto* page = new CreateGroupPage(sampleCandidates(), [&](QStringList ids) -> QCoro::Task<void> {
      created = ids;
      co_await gate.wait();
    });
    w.navigator->pushPage(page);
    // The click further down needs real row positions, so the page has to be on screen and laid
    // out first.
    QTRY_VERIFY(page->isVisible());
    page->setCandidateSelected(u"u2"_s, true);
    page->searchField()->setText(u"writer"_s);  // the agent, through its name alias
    QCOMPARE(page->candidateList()->candidateModel()->rowCount(), 1);
    click(page->candidateList()->viewport(), page->candidateList()->rowRect(u"a1"_s).center());
    // This search hides both chosen candidates, yet the button still counts 2: the selection
    // belongs to the page and not to the visible rows.
    page->searchField()->setText(u"nothing"_s);
    QCOMPARE(page->notice()->title(), u"没有找到成员"_s);
    QCOMPARE(page->submitButton()->text(), u"创建 (2)"_s);

    page->submitButton()->click();
    // The ids arrive in the order of selection, u2 through the setter and a1 through the click.
    QCOMPARE(created, (QStringList{u"u2"_s, u"a1"_s}));
    QCOMPARE(page->submitButton()->text(), u"创建中..."_s);
    // While the request runs, neither the page's own back action nor a pop from the navigator may
    // close it, so the depth stays at 2.
    page->goBack();
    QVERIFY(!w.navigator->pop());
    QCOMPARE(w.navigator->depth(), 2);
    // Once the request finishes the block is lifted and the page closes itself.
    gate.open();
    QTRY_COMPARE(w.navigator->depth(), 1);
  }

  void createPageOnWideLayoutFinishesThroughOnDone() {
    Window w;
    int done = 0;
    // With a finishing callback the page reports through it and does not pop itself, so the depth
    // is still 2 after success.
    auto* page = CreateGroupPage::forContacts(
        {{friendOf(u"u1"_s, u"Ann"_s)}, {}, {}}, [](QStringList) -> QCoro::Task<void> { co_return; }, [&] { ++done; });
    w.navigator->pushPage(page);
    page->setCandidateSelected(u"u1"_s, true);
    page->submitButton()->click();
    QTRY_COMPARE(done, 1);
    QCOMPARE(w.navigator->depth(), 2);
  }

  // ---- add members page ----

  void addPageSubmitsOnceAndStaysOpenWithoutText() {
    Window w;
    AsyncGate gate;
    int calls = 0;
    std::optional<QString> answer;
    // The answer is read by reference after the wait, so it may change between submissions: empty
    // for the first one, a text for the second.
    auto* page = new GroupAddMembersPage(sampleCandidates(), [&](QStringList) -> QCoro::Task<std::optional<QString>> {
      ++calls;
      co_await gate.wait();
      co_return answer;
    });
    w.navigator->pushPage(page);
    QCOMPARE(page->submitButton()->text(), u"添加成员 (0)"_s);
    page->setCandidateSelected(u"a1"_s, true);
    page->submitButton()->click();
    // The second click comes while the first request is still waiting and must be ignored, which
    // the call count of 1 confirms later.
    page->submitButton()->click();
    QCOMPARE(page->submitButton()->text(), u"添加中..."_s);
    QVERIFY(!page->candidateList()->isInteractive());
    gate.open();
    // An empty answer ends the submission but keeps the page open with its selection, so the user
    // can try again. Only an answer with text closes it.
    QTRY_VERIFY(!page->isSubmitting());
    QCOMPARE(calls, 1);
    QCOMPARE(page->selectedIds(), QStringList{u"a1"_s});
    QCOMPARE(w.navigator->depth(), 2);

    answer = u"1个成员已成功添加入群"_s;
    page->submitButton()->click();
    QTRY_COMPARE(w.navigator->depth(), 1);
  }

  void addFeedback_data() {
    QTest::addColumn<AddConversationMembersResult>("result");
    QTest::addColumn<QString>("text");
    const AddConversationMemberItemResult added{u"added"_s, QString()};
    const AddConversationMemberItemResult already{u"already_member"_s, QString()};
    // A pending entry counts as an approval request because of its reason text; the other two
    // kinds carry no reason.
    const AddConversationMemberItemResult approval{u"pending"_s, u"non_public_agent_owner_approval"_s};
    // The rows show how the parts combine. Added members are counted, members already present are
    // mentioned only when nothing else happened, and an approval notice is appended after a comma
    // or stands alone. Two added plus one approval therefore gives the count 2 followed by the
    // notice.
    QTest::newRow("no items") << addResult({}) << u"成员添加操作已完成"_s;
    QTest::newRow("all already") << addResult({already, already}) << u"所选成员已在群聊中"_s;
    QTest::newRow("one added, one already") << addResult({added, already}) << u"1个成员已成功添加入群"_s;
    QTest::newRow("two added and approval")
        << addResult({added, added, approval}) << u"2个成员已成功添加入群，成功向非公开智能体 Owner 发送入群通知"_s;
    QTest::newRow("approval only") << addResult({approval}) << u"成功向非公开智能体 Owner 发送入群通知"_s;
  }
  void addFeedback() {
    QFETCH(AddConversationMembersResult, result);
    QTEST(GroupAddMembersFeedback::message(result), "text");
  }

  // ---- member grid ----

  void gridOffersBadgesByRoleAndNoneWhenDisbanded() {
    GroupMemberGrid grid;
    grid.resize(360, 400);
    // One entry for each case: the viewer at 0, another person at 1, the viewer's own agent at 2
    // and somebody else's agent at 3.
    QList<ChatConversationMember> members{user(u"me"_s, u"我"_s), user(u"u2"_s, u"二"_s), agent(u"a1"_s, u"我的"_s),
                                          agent(u"a2"_s, u"别人的"_s)};
    std::optional<GroupMemberOperation> tapped;
    std::optional<ChatConversationMember> opened;
    grid.onMemberOperation = [&](const GroupMemberOperation& op) { tapped = op; };
    grid.onMemberTap = [&](const ChatConversationMember& m) { opened = m; };
    // The viewer does not own the group, and a1 is listed as the viewer's agent. That allows
    // leaving and withdrawing the own agent, but nothing on the other two.
    grid.setInputs({members, u"me"_s, false, {u"a1"_s}, {}, true, false});
    QVERIFY(grid.operationFor(members.at(0)));
    QVERIFY(!grid.operationFor(members.at(1)));
    QVERIFY(grid.operationFor(members.at(2)));
    QVERIFY(!grid.operationFor(members.at(3)));
    // The badge at index 2 belongs to the viewer's own agent, so the question asks about an agent
    // leaving and not about removing a member.
    click(&grid, grid.badgeRect(2).center());
    QVERIFY(tapped);
    QCOMPARE(tapped->title, u"智能体退出群聊？"_s);
    click(&grid, grid.avatarRect(0).center());  // the viewer's own cell is not tappable
    QVERIFY(!opened);
    // An agent without a badge can still be opened by tapping its picture: opening and operating
    // on a member are separate rights.
    click(&grid, grid.avatarRect(3).center());
    QVERIFY(opened);

    // The same members and viewer in a disbanded group: even the viewer's own entry and agent lose
    // their badges, and an empty rectangle means that the add tile is not laid out.
    grid.setInputs({members, u"me"_s, false, {u"a1"_s}, {}, false, true});
    for (const ChatConversationMember& member : members) QVERIFY(!grid.operationFor(member));
    QVERIFY(grid.addTileRect().isNull());
  }

  void gridFoldsAndExpandsOnce() {
    GroupMemberGrid grid;
    grid.resize(360, 400);
    QList<ChatConversationMember> members;
    for (int i = 0; i < 8; ++i) members << user(u"u%1"_s.arg(i), u"成员%1"_s.arg(i));
    int adds = 0;
    grid.onAddMembers = [&] { ++adds; };
    grid.setInputs({members, u"me"_s, true, {}, {}, true, false});
    // Seven members and the add tile make eight cells, so the eighth member is what gets folded
    // away.
    QCOMPARE(int(grid.fold().visibleMembers), 7);
    QVERIFY(!grid.moreButtonRect().isNull());
    // Two rows of 92 plus 12 and 10 give 206, and the button that expands the grid adds its own
    // height below.
    QCOMPARE(grid.heightForWidth(360), 2 * 92 + 12 + 10 + GroupMemberGrid::kMoreHeight);
    click(&grid, grid.addTileRect().center());
    QCOMPARE(adds, 1);
    click(&grid, grid.moreButtonRect().center());
    QVERIFY(grid.isExpanded());
    QCOMPARE(int(grid.fold().visibleMembers), 8);
    // Passing the inputs again, as a refresh does, must not fold a grid that the user has
    // expanded.
    grid.setInputs({members, u"me"_s, true, {}, {}, true, false});
    QVERIFY(grid.isExpanded());
  }

  // ---- profile page ----

  void renameAsksThenSavesWithItsToast() {
    Window w;
    ScriptedGroupChatRepository store;
    store.renamed = group(true, {user(u"me"_s, u"我"_s, true)}, u"新群名"_s);
    GroupProfileViewModel vm(&store, u"g1"_s, u"me"_s, group(true, {user(u"me"_s, u"我"_s, true)}));
    QList<DmConversationSummary> published;
    auto* page =
        new GroupProfilePage(&vm, {u"me"_s, {}, {}, [&](const DmConversationSummary& s) { published << s; }, {}, {}});
    w.navigator->pushPage(page);
    // Waiting here lets the page's own refresh finish before the name is edited, so the two do not
    // overlap in this test.
    QTRY_COMPARE(store.detailCalls, 1);  // the opening refresh
    QVERIFY(page->disbandTile()->isVisibleTo(page));
    QVERIFY(!page->disbandedBanner()->isVisibleTo(page));
    QCOMPARE(page->memberCountLabel()->text(), u"成员 1"_s);

    page->nameField()->setText(u"  周末群  "_s);
    // Calling the slot directly avoids depending on keyboard focus, which a test window may not
    // receive.
    page->nameEditingFinished();  // same name after trimming: nothing asked
    QVERIFY(!page->openDialog());
    page->nameField()->setText(u" 新群名 "_s);
    page->nameEditingFinished();
    QVERIFY(page->openDialog());
    QCOMPARE(page->openDialog()->titleText(), u"名称已修改"_s);
    // Confirming starts the save without waiting for it, so the toast is polled for. The title was
    // trimmed before being sent.
    page->openDialog()->answer(true);
    QTRY_COMPARE(currentToast(), u"群名已保存为「新群名」"_s);
    QCOMPARE(store.renameTitles, QStringList{u"新群名"_s});
    QCOMPARE(page->lastSavedTitle(), u"新群名"_s);
    QVERIFY(!published.isEmpty());
  }

  // A save that reaches no store never claims the name was saved.
  void renameThatSavesNothingSaysSo_data() {
    QTest::addColumn<bool>("withStore");
    QTest::addColumn<bool>("disbandedMeanwhile");
    // The two ways in which a confirmed rename reaches no server: the view model has no store, or
    // the group is disbanded while the question is open.
    QTest::newRow("no store") << false << false;
    QTest::newRow("group disbanded while asking") << true << true;
  }
  void renameThatSavesNothingSaysSo() {
    QFETCH(bool, withStore);
    QFETCH(bool, disbandedMeanwhile);
    Window w;
    ScriptedGroupChatRepository store;
    const QList<ChatConversationMember> members{user(u"me"_s, u"我"_s, true)};
    GroupProfileViewModel vm(withStore ? &store : nullptr, u"g1"_s, u"me"_s, group(true, members));
    auto* page = new GroupProfilePage(&vm, {u"me"_s, {}, {}, {}, {}, {}});
    w.navigator->pushPage(page);
    page->nameField()->setText(u"新群名"_s);
    page->nameEditingFinished();
    QVERIFY(page->openDialog());
    // Disbanding directly on the view model happens after the page has already allowed the edit
    // and opened its dialog. The save therefore has to check again when the answer arrives.
    if (disbandedMeanwhile) {
      store.disbanded = group(true, members, u"周末群"_s, u"GROUP_DISBANDED"_s);
      QVERIFY(runTask(vm.disbandGroup()));
    }
    page->openDialog()->answer(true);
    QTRY_COMPARE(currentToast(), u"群名保存失败，请稍后重试"_s);
    // In both rows no title was sent, so the page reports failure and puts the old name back into
    // the field and its saved title.
    QVERIFY(store.renameTitles.isEmpty());
    QCOMPARE(page->lastSavedTitle(), u"周末群"_s);
    QCOMPARE(page->nameField()->text(), u"周末群"_s);
  }

  void cancelledRenameRestoresAndRefreshLeavesEditedFieldAlone() {
    Window w;
    ScriptedGroupChatRepository store;
    AsyncGate gate;
    // Keeps the opening refresh waiting so that its answer arrives after the user has begun
    // typing.
    store.detailGate = &gate;
    store.detail = group(true, {}, u"服务器改名"_s);
    GroupProfileViewModel vm(&store, u"g1"_s, u"me"_s, group(true, {}));
    auto* page = new GroupProfilePage(&vm, {u"me"_s, {}, {}, {}, {}, {}});
    w.navigator->pushPage(page);
    page->nameField()->setText(u"我在输入"_s);
    gate.open();
    // The summary takes over the server's title, but the field being edited keeps the typed text.
    QTRY_COMPARE(vm.summary().title(), u"服务器改名"_s);
    QCOMPARE(page->nameField()->text(), u"我在输入"_s);
    page->nameEditingFinished();
    QVERIFY(page->openDialog());
    page->openDialog()->answer(false);
    // Cancelling returns to "周末群", the title the page opened with, even though the summary already
    // holds the server's newer one.
    QCOMPARE(page->nameField()->text(), u"周末群"_s);
  }

  void memberOperationToastsItsOutcome_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("toast");
    QTest::newRow("success") << false << u"已移除 二"_s;
    QTest::newRow("failure") << true << u"移除成员失败，请稍后重试"_s;
  }
  void memberOperationToastsItsOutcome() {
    QFETCH(bool, fails);
    QFETCH(QString, toast);
    Window w;
    ScriptedGroupChatRepository store;
    store.removeFails = fails;
    store.detailFails = true;  // a refresh failing after the removal never turns success into failure
    GroupProfileViewModel vm(&store, u"g1"_s, u"me"_s,
                             group(true, {user(u"me"_s, u"我"_s, true), user(u"u2"_s, u"二"_s)}));
    auto* page = new GroupProfilePage(&vm, {u"me"_s, {}, {}, {}, {}, {}});
    w.navigator->pushPage(page);
    // The operation is taken from the grid, as a tap on the badge would supply it. Index 1 is the
    // other member, whom the owner may remove.
    const auto operation = page->memberGrid()->operationFor(vm.members().at(1));
    QVERIFY(operation);
    page->confirmMemberOperation(*operation);
    QCOMPARE(page->openDialog()->titleText(), u"移除成员？"_s);
    // The removal runs after the dialog has been answered, so the outcome is read from the toast
    // by polling.
    page->openDialog()->answer(true);
    QTRY_COMPARE(currentToast(), toast);
  }

  void disbandTurnsTheOwnerIntoAReader() {
    Window w;
    ScriptedGroupChatRepository store;
    store.detailFails = true;
    // The answer still names the viewer as owner. What takes the rights away is the disbanded
    // reason alone.
    store.disbanded = group(true, {user(u"me"_s, u"我"_s, true)}, u"周末群"_s, u"GROUP_DISBANDED"_s);
    GroupProfileViewModel vm(&store, u"g1"_s, u"me"_s, group(true, {user(u"me"_s, u"我"_s, true)}));
    auto* page = new GroupProfilePage(&vm, {u"me"_s, {}, {}, {}, {}, {}});
    w.navigator->pushPage(page);
    page->confirmDisband();
    QCOMPARE(page->openDialog()->titleText(), u"解散群聊"_s);
    page->openDialog()->answer(true);
    QTRY_COMPARE(currentToast(), u"群聊已解散"_s);
    // isVisibleTo asks whether the widget would show if the page were shown, so these checks do
    // not depend on the window really being on screen.
    QVERIFY(page->disbandedBanner()->isVisibleTo(page));
    QVERIFY(!page->disbandTile()->isVisibleTo(page));
    QVERIFY(page->nameField()->isReadOnly());
    // No leave badge in a disbanded group, and no add tile.
    QVERIFY(!page->memberGrid()->operationFor(vm.members().first()));
    QVERIFY(page->memberGrid()->addTileRect().isNull());
  }

  // ---- chat page flow ----

  void flowWithoutRemoteIdOpensNothing() {
    Window w;
    ScriptedGroupChatRepository store;
    FlowHost host;
    host.repository = &store;
    ChatGroupProfileFlow flow(&host);
    Conversation conversation(u"local"_s, ConversationKind::group);
    // An id made of spaces counts as missing. The flow then returns null, explains itself in a
    // toast and leaves the navigator at its first page.
    conversation.remoteConversationId = u"  "_s;
    QVERIFY(!flow.openGroupProfilePage(w.navigator, conversation));
    QCOMPARE(currentToast(), u"群聊尚未同步，请稍后重试"_s);
    QCOMPARE(w.navigator->depth(), 1);
  }

  void flowOffersNonOwnersAgentsOnlyAndReportsAdditions() {
    Window w;
    ScriptedGroupChatRepository store;
    store.detail =
        group(false, {user(u"me"_s, u"我"_s), user(u"owner"_s, u"群主"_s, true), agent(u"a2"_s, u"在群里"_s)});
    FlowHost host;
    host.repository = &store;
    // Of the five contacts just one may be offered. u1 and owner are people, whom a non-owner
    // cannot add; a2 is already in the group's details; a3 is in the home's record. That leaves
    // a1.
    host.contacts.friends = {friendOf(u"u1"_s, u"Ann"_s), friendOf(u"owner"_s, u"群主"_s)};
    host.contacts.ownAgents = {agentConfig(u"a1"_s, u"我的助手"_s)};
    host.contacts.friendAgents = {agentConfig(u"a2"_s, u"在群里"_s), agentConfig(u"a3"_s, u"朋友的"_s)};
    GroupChat record;
    record.id = u"g1"_s;
    record.memberIds = {u"a3"_s};  // listed only in the home's record
    host.record = record;
    ChatGroupProfileFlow flow(&host);
    Conversation conversation(u"local"_s, ConversationKind::group);
    conversation.remoteConversationId = u"g1"_s;
    conversation.peerId = u"g1"_s;
    conversation.title = u"会话"_s;
    GroupProfilePage* page = flow.openGroupProfilePage(w.navigator, conversation);
    QVERIFY(page);
    // Waiting for the published summary makes sure that the members from the store, a2 among them,
    // are known before candidates are chosen.
    QTRY_VERIFY(!host.upserts.isEmpty());  // the opening refresh reached the home

    // Started without waiting because the test has to operate the new page while this task runs.
    // The depth of 3 is the first page, the profile and the add page.
    runDetached(flow.openGroupAddMembersPage(record.memberIds, page, conversation, page->viewModel()));
    QTRY_COMPARE(w.navigator->depth(), 3);
    auto* addPage = qobject_cast<GroupAddMembersPage*>(w.navigator->currentPage());
    QVERIFY(addPage);
    QStringList offered;
    for (const GroupAddMemberCandidate& c : addPage->candidateList()->candidateModel()->candidates()) offered << c.id;
    QCOMPARE(offered, QStringList{u"a1"_s});

    // The text about members already in the group shows that the flow builds its toast from the
    // server's result and not from the number of ids sent.
    store.addResult = addResult({{u"already_member"_s, QString()}});
    addPage->setCandidateSelected(u"a1"_s, true);
    addPage->submitButton()->click();
    QTRY_COMPARE(w.navigator->depth(), 2);
    QTRY_COMPARE(currentToast(), u"所选成员已在群聊中"_s);
    QCOMPARE(store.addCalls.size(), 1);
    // The flow sorts the chosen ids by kind, so an agent is sent in the agent list and the user
    // list stays empty.
    QCOMPARE(store.addCalls.first().agentIds, QStringList{u"a1"_s});
    QVERIFY(store.addCalls.first().userIds.isEmpty());
  }

  void additionFailureAndClosedStore() {
    ScriptedGroupChatRepository store;
    FlowHost host;
    host.repository = &store;
    host.contacts.friends = {friendOf(u"u1"_s, u"Ann"_s)};
    ChatGroupProfileFlow flow(&host);
    Conversation conversation(u"local"_s, ConversationKind::group);
    conversation.remoteConversationId = u"g1"_s;
    Window w;
    // A guarded pointer turns null if the widget is deleted, so the flow can be given a context
    // that may disappear during the request.
    QPointer<QWidget> context(w.navigator);
    store.addFails = true;
    // A failure shows its toast and returns no text, the answer that keeps an add page open for
    // another attempt.
    QCOMPARE(runTask(flow.addGroupMembers(context, conversation, {u"u1"_s}, nullptr)), std::nullopt);
    QCOMPARE(currentToast(), u"添加成员失败，请稍后重试"_s);
    store.addFails = false;  // no result: the store was replaced while the request ran
    // A missing result still counts as completed: the text is the general one also used for a
    // result without items, and it lets the page close.
    QCOMPARE(runTask(flow.addGroupMembers(context, conversation, {u"u1"_s}, nullptr)),
             std::optional<QString>(u"成员添加操作已完成"_s));
    QCOMPARE(store.addCalls.last().userIds, QStringList{u"u1"_s});
  }
};

QTEST_MAIN(GroupScreensTest)
#include "tst_group_screens.moc"
