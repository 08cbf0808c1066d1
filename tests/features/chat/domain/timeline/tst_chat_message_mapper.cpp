#include <QtTest>

#include "features/chat/domain/timeline/chat_message_mapper.h"
#include "home_projection_fixtures.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Takes agents before friends, the reverse of the HomeContacts constructor it calls, so a caller
// with friends but no agents must pass an empty first list, as in contacts({}, {friend}).
HomeContacts contacts(QList<AgentConfig> ownAgents = {}, QList<Friend> friends = {}) {
  return HomeContacts(homeUser(), std::move(friends), std::move(ownAgents), {});
}

// The id is derived from the name: "p.png" gives "att-p.png". Two attachments with the same name
// would therefore share an id, so give them different names if a test must tell them apart.
MessageAttachmentRef attachment(const QString& kind, const QString& name) {
  MessageAttachmentRef ref;
  ref.attachmentId = QStringLiteral("att-") + name;
  ref.kind = kind;
  ref.name = name;
  ref.sizeBytes = 12;
  return ref;
}

// A forward bundle nested the given number of levels: each level holds one item carrying the next.
JsonObject nestedBundle(int levels) {
  // With levels at 0 the loop does not run and this empty bundle is the result.
  JsonObject bundle{{QStringLiteral("items"), JsonArray{}}};
  // Works from the deepest level outwards, because a JsonObject is inserted by value and must be
  // complete before its parent takes it. For 2 levels, the first pass makes the item "level 2" and
  // the second wraps that bundle inside the item "level 1".
  for (int level = levels; level >= 1; --level) {
    JsonObject item{{QStringLiteral("content"), QStringLiteral("level %1").arg(level)}};
    // The deepest item gets no inner bundle. Without this test the empty starting bundle would be
    // inserted there and add one level more than asked for.
    if (level < levels) item.insert(QStringLiteral("forward_bundle"), bundle);
    bundle = JsonObject{{QStringLiteral("items"), JsonArray{item}}};
  }
  // The loop ends on level 1, so the bundle returned is the outermost one.
  return bundle;
}

}  // namespace

// QtTest finds the private slots through the meta-object and runs them as tests. A slot ending in
// _data fills the table for the slot without that ending, which then runs once per row; renaming
// one of a pair without the other breaks the link.
class TstChatMessageMapper : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void messageKindAndSender_data() {
    QTest::addColumn<QString>("senderType");
    QTest::addColumn<QString>("senderUserId");
    // The kind is stored as an int and compared as an int, so the table needs no meta-type for
    // MessageKind.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("sender");
    // An empty senderUserId means that the test leaves the field unset. A user message without a
    // sender id counts as the viewer's own.
    QTest::newRow("user without id is mine") << "user"
                                             << "" << int(MessageKind::mine) << "我自己";
    QTest::newRow("own id is mine") << "user"
                                    << "me" << int(MessageKind::mine) << "我自己";
    QTest::newRow("friend") << "user"
                            << "u1" << int(MessageKind::friend_) << "小明";
    // "bot" is not a known sender type and u9 is not among the contacts, so the row falls back to
    // the friend kind and to the name handed to mapDmMessage.
    QTest::newRow("unknown type is a friend") << "bot"
                                              << "u9" << int(MessageKind::friend_) << "对方";
    // The padding and the capital S check that the sender type is trimmed and compared without
    // case.
    QTest::newRow("system") << " System "
                            << "" << int(MessageKind::system) << "系统";
    // The message names no agent and no contact matches, which leaves the generic "Agent". The
    // name passed to mapDmMessage is not used here, unlike in the "bot" row.
    QTest::newRow("agent without names") << "agent"
                                         << "" << int(MessageKind::agent) << "Agent";
  }
  void messageKindAndSender() {
    QFETCH(QString, senderType);
    QFETCH(QString, senderUserId);
    QFETCH(int, kind);
    QFETCH(QString, sender);
    const ChatMessageMapper mapper(contacts({}, {homeFriend(QStringLiteral("u1"), QStringLiteral("小明"))}));
    DmMessage::Fields fields;
    fields.senderType = senderType;
    if (!senderUserId.isEmpty()) fields.senderUserId = senderUserId;
    fields.clientMessageId = QStringLiteral("c-1");
    fields.content = QStringLiteral("hi");
    // The name passed in differs from the contact's 小明, so the "friend" row also proves that a
    // known contact's name wins over it.
    const auto mapped = mapper.mapDmMessage(chatMessage(fields), QStringLiteral("对方"));
    QCOMPARE(int(mapped->kind), kind);
    QCOMPARE(mapped->senderName, sender);
    // No server id was set, so the mapped message takes the client id as its id.
    QCOMPARE(mapped->id, QStringLiteral("c-1"));
  }

  // In an agent's private chat a message from a user id other than the viewer's is shown as the
  // agent's, under the name passed in, although no sender type is set here.
  void agentPrivatePeerMessagesAreTheAgents() {
    const ChatMessageMapper mapper(contacts());
    DmMessage::Fields fields;
    fields.senderUserId = QStringLiteral("someone");
    fields.messageId = QStringLiteral("m-1");
    const auto mapped = mapper.mapAgentPrivateMessage(chatMessage(fields), QStringLiteral("助手"));
    QCOMPARE(mapped->kind, MessageKind::agent);
    QCOMPARE(mapped->senderName, QStringLiteral("助手"));
    // Without a client id the server's id serves twice, as the row's id and as serverMessageId.
    QCOMPARE(mapped->id, QStringLiteral("m-1"));
    QCOMPARE(*mapped->serverMessageId, QStringLiteral("m-1"));
  }

  void agentNameMatchedIgnoringCaseShowsTheRemark() {
    const ChatMessageMapper mapper(contacts({homeAgent(QStringLiteral("a1"), QStringLiteral("Helper"),
                                                       QStringLiteral("小助手"), QStringLiteral("hermes"))}));
    DmMessage::Fields fields;
    fields.senderType = QStringLiteral("agent");
    // The message carries a name but no agent id, so the name is the sole link to the contact: "
    // HELPER " has to match "Helper" after trimming and without regard to case. The task status is
    // trimmed too.
    fields.metadata = jsonObjectOrNone(R"({"agent": {"display_name": " HELPER ", "task_status": " working "}})");
    const auto mapped = mapper.mapDmMessage(chatMessage(fields), QString());
    QCOMPARE(mapped->senderName, QStringLiteral("小助手"));
    // No avatar in the message: the built-in icon of the named agent's source.
    QCOMPARE(mapped->senderAvatarUrl, QStringLiteral("assets/images/default_avatars/agent_icon/HERMES_ICON.png"));
    QCOMPARE(*mapped->agentTaskStatus, QStringLiteral("working"));
  }

  void attachmentsPreviewAndCaption_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");  // "-" for none
    // With no content the text is a placeholder for the kind, and there is no caption.
    QTest::newRow("image only") << "image"
                                << ""
                                << "[图片]"
                                << "-";
    // For an image the trimmed content replaces the placeholder and is also kept as the caption.
    QTest::newRow("image with caption") << "image"
                                        << " 看这个 "
                                        << "看这个"
                                        << "看这个";
    QTest::newRow("file") << "file"
                          << ""
                          << "[文件] a.pdf"
                          << "-";
    // Content equal to the generated text "[文件] a.pdf" is not something the sender wrote, so it
    // must not come back as a caption under the file.
    QTest::newRow("file with its own protocol text") << "file"
                                                     << "[文件] a.pdf"
                                                     << "[文件] a.pdf"
                                                     << "-";
    // The word "multimodal" in the content is likewise dropped rather than shown as a caption.
    QTest::newRow("file with protocol word") << "file"
                                             << "multimodal"
                                             << "[文件] a.pdf"
                                             << "-";
    // Unlike an image, a file keeps its placeholder as the text even with a real caption; 合同
    // appears in the caption alone.
    QTest::newRow("file with a real caption") << "file"
                                              << "合同"
                                              << "[文件] a.pdf"
                                              << "合同";
  }
  void attachmentsPreviewAndCaption() {
    QFETCH(QString, kind);
    QFETCH(QString, content);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    // The second constructor argument looks up a local copy of an attachment. This one finds a
    // path for each reference, so a missing localPath would mean that the mapper never asked.
    const ChatMessageMapper mapper(contacts(), [](const MessageAttachmentRef& ref) -> std::optional<QString> {
      return QStringLiteral("/tmp/") + ref.name;
    });
    DmMessage::Fields fields;
    fields.contentType = kind;
    fields.content = content;
    // The file name follows the kind because the expected texts contain it: the file rows look for
    // a.pdf.
    fields.attachments = {
        attachment(kind, kind == QLatin1String("image") ? QStringLiteral("p.png") : QStringLiteral("a.pdf"))};
    const auto mapped = mapper.mapDmMessage(chatMessage(fields), QString());
    QCOMPARE(mapped->text, text);
    QCOMPARE(mapped->attachments.size(), 1);
    // The single attachment field must agree with the first entry of the list.
    QCOMPARE(mapped->attachment->fileName, mapped->attachments.first().fileName);
    QCOMPARE(mapped->attachment->caption.value_or(QStringLiteral("-")), caption);
    QCOMPARE(*mapped->attachment->attachmentType, kind);
    // No sender id is set, so the message counts as the viewer's own; for another sender the
    // lookup would be skipped and localPath would be empty.
    QVERIFY(mapped->attachment->localPath->startsWith(QStringLiteral("/tmp/")));
    QCOMPARE(*mapped->meta, kind);
  }

  void localCopiesOnlyForOwnMessages() {
    int asked = 0;
    // Counts its calls, so the test can tell a lookup that was skipped from one whose result was
    // thrown away. The padded path checks trimming.
    const ChatMessageMapper mapper(contacts(), [&](const MessageAttachmentRef&) -> std::optional<QString> {
      ++asked;
      return QStringLiteral(" /tmp/p.png ");
    });
    DmMessage::Fields fields;
    fields.contentType = QStringLiteral("image");
    fields.attachments = {attachment(QStringLiteral("image"), QStringLiteral("p.png"))};
    fields.senderUserId = QStringLiteral("u1");
    QVERIFY(!mapper.mapDmMessage(chatMessage(fields), QString())->attachment->localPath);
    fields.senderUserId = QStringLiteral("me");
    QCOMPARE(*mapper.mapDmMessage(chatMessage(fields), QString())->attachment->localPath, QStringLiteral("/tmp/p.png"));
    // Two messages were mapped but just the viewer's own reached the callback.
    QCOMPARE(asked, 1);
  }

  void forwardBundleIsReadForEightLevels() {
    DmMessage::Fields fields;
    fields.contentType = QStringLiteral("forward_bundle");
    // Nine levels go in, one more than is read, so the result shows the cut and not merely the end
    // of the input.
    fields.metadata = JsonObject{{QStringLiteral("forward_bundle"), nestedBundle(9)}};
    const auto mapped = ChatMessageMapper(contacts()).mapDmMessage(chatMessage(fields), QString());
    // A forward bundle leaves meta empty, whereas the attachment messages above carry their
    // content type there.
    QVERIFY(!mapped->meta);
    int depth = 0;
    std::shared_ptr<const ChatForwardBundle> bundle = mapped->forwardBundle;
    while (bundle) {
      ++depth;
      QCOMPARE(bundle->items.size(), 1);
      // The nested JSON has no message_count, so the count of 1 comes from the items themselves,
      // at each level.
      QCOMPARE(bundle->messageCount, 1);
      // At the eighth level this becomes null, although the input still holds a ninth bundle
      // there, and the loop ends.
      bundle = bundle->items.first().bundle;
    }
    QCOMPARE(depth, 8);
  }

  void forwardBundleFields() {
    // Mixes valid entries with a number, a blank summary and a bare string, to check that a
    // malformed entry is dropped without losing its neighbours.
    const auto metadata = jsonObjectOrNone(R"({"forward_bundle": {
      "source_conversation_title": "项目群", "message_count": " 12 ",
      "preview_items": [{"summary": "a"}, 3, {"summary": "b"}, {"summary": " "}, {"summary": "c"}, {"summary": "d"}],
      "items": [{"sender_nickname": "阿明", "sender_display": "x", "source_created_at": "2026-01-05T08:30:00Z",
                 "content": "hi", "attachments": [{"type": "image", "name": "p.png", "size": "7"}, "bad"]}, 5]}})");
    const auto bundle = ChatMessageMapper::forwardBundleFromMetadata(metadata);
    QVERIFY(bundle);
    // The stated count is read from a padded string and wins over the number of readable items,
    // which is 1 here.
    QCOMPARE(bundle->messageCount, 12);
    // Of six entries, the number 3 and the blank summary are skipped, and reading stops at three
    // lines, so "d" is left out.
    QCOMPARE(bundle->previewLines, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(*bundle->sourceConversationTitle, QStringLiteral("项目群"));
    QCOMPARE(bundle->items.size(), 1);
    const ChatForwardBundleItem& item = bundle->items.first();
    // sender_nickname takes precedence over sender_display, which holds "x".
    QCOMPARE(*item.senderLabel, QStringLiteral("阿明"));
    // The fixture gives microseconds and Qt gives milliseconds, hence the division by 1000.
    QCOMPARE(item.sourceCreatedAt->toMSecsSinceEpoch(), atSecond(0).microsSinceEpoch() / 1000);
    QCOMPARE(item.attachments.size(), 1);
    QCOMPARE(item.attachments.first().kind, QStringLiteral("image"));
    // The JSON key "type" ends up in kind and does not fill attachmentType.
    QVERIFY(!item.attachments.first().attachmentType);
    QCOMPARE(item.attachments.first().sizeBytes, 7);

    const auto withoutCount = ChatMessageMapper::forwardBundleFromMetadata(
        jsonObjectOrNone(R"({"forward_bundle": {"items": [{}, {}, "x"]}})"));
    // Without a stated count the two objects are counted, even though they are empty, and the
    // string "x" is not.
    QCOMPARE(withoutCount->messageCount, 2);
  }

  void groupAndAgentRowsShowOnlyDisplayableMessages_data() {
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<bool>("attachment");
    QTest::addColumn<bool>("shown");
    QTest::newRow("text") << "text" << QByteArray() << false << true;
    // An image message with nothing attached has nothing to draw, so it is left out; the next row
    // adds an attachment and is shown.
    QTest::newRow("image without attachments") << "image" << QByteArray() << false << false;
    QTest::newRow("image with attachment") << "image" << QByteArray() << true << true;
    QTest::newRow("forward bundle") << "forward_bundle" << QByteArray() << false << true;
    // The task status in the metadata is what this row supplies to make an agent reply
    // displayable.
    QTest::newRow("agent task") << "agent_reply" << QByteArray(R"({"agent": {"task_status": "waiting"}})") << false
                                << true;
    // A system message of another type is hidden. The member-added notes further down pass the
    // same filter.
    QTest::newRow("other system") << "system" << QByteArray(R"({"type": "group_renamed"})") << false << false;
  }
  void groupAndAgentRowsShowOnlyDisplayableMessages() {
    QFETCH(QString, contentType);
    QFETCH(QByteArray, metadata);
    QFETCH(bool, attachment);
    QFETCH(bool, shown);
    DmMessage::Fields fields;
    fields.contentType = contentType;
    fields.metadata = jsonObjectOrNone(metadata);
    // The fetched bool named attachment hides the helper function of that name, so the call needs
    // the leading "::".
    if (attachment) fields.attachments = {::attachment(QStringLiteral("image"), QStringLiteral("p.png"))};
    QCOMPARE(ChatMessageMapper::shouldIncludeMappedChatMessage(chatMessage(fields)), shown);
  }

  void ownAgentMentionsShowContactNames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole token") << "@Anna 你好"
                                 << "@小安娜 你好";
    QTest::newRow("case ignored") << "hi @anna"
                                  << "hi @小安娜";
    // "Ann" is also the start of "Anna", so a mention has to be matched as a whole token and not
    // by its first letters.
    QTest::newRow("shorter name") << "@Ann"
                                  << "@阿安";
    // Neither is a mention: the first "@Ann" follows a letter directly, and "@Annx" goes on past
    // the name.
    QTest::newRow("inside a longer word") << "mail@Ann.com @Annx"
                                          << "mail@Ann.com @Annx";
    // The tab between the two mentions ends the first token and is kept in the output.
    QTest::newRow("both") << "@Ann\t@Anna"
                          << "@阿安\t@小安娜";
    QTest::newRow("no tokens") << "Anna"
                               << "Anna";
  }
  void ownAgentMentionsShowContactNames() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // One name is a prefix of the other on purpose. Replacing "@Ann" blindly would turn "@Anna"
    // into "@阿安a".
    const ChatMessageMapper mapper(
        contacts({homeAgent(QStringLiteral("a1"), QStringLiteral("Ann"), QStringLiteral("阿安")),
                  homeAgent(QStringLiteral("a2"), QStringLiteral("Anna"), QStringLiteral("小安娜"))}));
    QCOMPARE(mapper.displayTextForKnownAgentMentions(text), shown);
  }

  void groupTextsUseTheViewersNames() {
    GroupChat group;
    group.id = QStringLiteral("g1");
    // The group knows u1 as "Server Name", while the viewer's friend entry has the remark 老明,
    // which must win for both the sender and the mention.
    group.members = {userMember(QStringLiteral("u1"), QStringLiteral("Server Name")),
                     agentMember(QStringLiteral("a9"), QStringLiteral("Bot9"), QStringLiteral("九号"))};
    const ChatMessageMapper mapper(
        contacts({}, {homeFriend(QStringLiteral("u1"), QStringLiteral("Ming"), QString(), QStringLiteral("老明"))}));
    DmMessage::Fields fields;
    fields.senderUserId = QStringLiteral("u1");
    // The two mentions are resolved in different ways. "@Ming" is listed in the metadata and leads
    // through u1 to the friend's remark; "@Bot9" is not listed and is found through the group's
    // agent member, giving 九号.
    fields.content = QStringLiteral("@Ming 和 @Bot9 看看");
    fields.metadata = jsonObjectOrNone(
        R"({"mentions": [{"target_type": "user", "target_id": "u1", "display_name": "Ming", "display_text": "@Ming"}]})");
    const auto mapped = mapper.mapGroupMessage(chatMessage(fields), group);
    QCOMPARE(mapped->text, QStringLiteral("@老明 和 @九号 看看"));
    QCOMPARE(mapped->senderName, QStringLiteral("老明"));
  }

  void groupSenderNameFallsBackToTheMembersName_data() {
    QTest::addColumn<QString>("senderId");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("shown");
    QTest::newRow("member of the group") << "u2" << QString() << "陈一舟";
    // A name carried by the message is used before the member's: 一舟 is shown, not 陈一舟.
    QTest::newRow("the message's own name first") << "u2"
                                                  << "一舟"
                                                  << "一舟";
    // The group does hold an agent with the id u7, but its name is not lent to this sender, so the
    // generic 成员 is shown.
    QTest::newRow("not a member") << "u7" << QString() << "成员";
    QTest::newRow("member without a name") << "u3" << QString() << "成员";
  }
  void groupSenderNameFallsBackToTheMembersName() {
    QFETCH(QString, senderId);
    QFETCH(QString, displayName);
    QFETCH(QString, shown);
    GroupChat group;
    group.id = QStringLiteral("g1");
    group.members = {userMember(QStringLiteral("u2"), QStringLiteral("陈一舟")),
                     userMember(QStringLiteral("u3"), QString()),
                     agentMember(QStringLiteral("u7"), QStringLiteral("Bot7"), QStringLiteral("七号"))};
    const ChatMessageMapper mapper(contacts({}, {}));
    DmMessage::Fields fields;
    fields.senderUserId = senderId;
    // Left unset for an empty cell, so those rows test a message without a name rather than one
    // with an empty name.
    if (!displayName.isEmpty()) fields.displayName = displayName;
    fields.content = QStringLiteral("好的");
    QCOMPARE(mapper.mapGroupMessage(chatMessage(fields), group)->senderName, shown);
  }

  void memberAddedNotes_data() {
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    // "User_ab12" is treated as a generated name and not shown, whether it comes from the metadata
    // or from the content, so 成员 takes its place.
    QTest::newRow("generated names only")
        << QByteArray(R"({"type": "group_member_added", "member": {"display_name": "User_ab12"}})")
        << "User_ab12 已加入群聊"
        << "成员 已加入群聊";
    // The member id is the viewer's own, which outranks the name "Server" in the metadata.
    QTest::newRow("the user sees their own name")
        << QByteArray(R"({"type": "group_member_added", "member": {"user_id": "me", "display_name": "Server"}})")
        << "Server 已加入群聊"
        << "我自己 已加入群聊";
    // Here the id stands directly in the metadata as member_user_id instead of inside a member
    // object; both forms are read.
    QTest::newRow("friend's remark") << QByteArray(R"({"type": "group_member_added", "member_user_id": "u1"})") << ""
                                     << "老明 已加入群聊";
    // With no member in the metadata the name is cut out of the content, and the note is then
    // rebuilt in the standard wording with 已.
    QTest::newRow("name from content") << QByteArray(R"({"type": "group_member_added"})") << "小红加入群聊"
                                       << "小红 已加入群聊";
    // The connection id a1 leads to the viewer's own agent, whose remark replaces the name
    // "Agent_x1".
    QTest::newRow("own agent by id")
        << QByteArray(
               R"({"type": "group_member_added", "member": {"member_type": "agent", "agent_connection_id": "a1", "display_name": "Agent_x1"}})")
        << ""
        << "阿安 已加入群聊";
  }
  void memberAddedNotes() {
    QFETCH(QByteArray, metadata);
    QFETCH(QString, content);
    QFETCH(QString, text);
    const ChatMessageMapper mapper(
        contacts({homeAgent(QStringLiteral("a1"), QStringLiteral("Ann"), QStringLiteral("阿安"))},
                 {homeFriend(QStringLiteral("u1"), QStringLiteral("Ming"), QString(), QStringLiteral("老明"))}));
    DmMessage::Fields fields;
    fields.senderType = QStringLiteral("system");
    fields.contentType = QStringLiteral("system");
    fields.content = content;
    fields.metadata = jsonObjectOrNone(metadata);
    const DmMessage message = chatMessage(fields);
    QVERIFY(ChatMessageMapper::shouldIncludeMappedChatMessage(message));
    // The group is empty, so the names can come just from the metadata, the content or the
    // viewer's contacts.
    QCOMPARE(mapper.mapGroupMessage(message, GroupChat{})->text, text);
  }

  void mentionableAgentsListEachAgentOnce() {
    GroupChat group;
    // Five members give two agents: the second a1 is a duplicate, u1 is a user, and the agent with
    // the blank id is skipped.
    group.members = {agentMember(QStringLiteral("a1"), QStringLiteral("Ann"), QStringLiteral("群里的安")),
                     userMember(QStringLiteral("u1")), agentMember(QStringLiteral("a1"), QStringLiteral("Ann")),
                     agentMember(QStringLiteral("x7"), QString()),
                     agentMember(QStringLiteral(" "), QStringLiteral("Nobody"))};
    AgentConfig own = homeAgent(QStringLiteral("a1"), QStringLiteral("Ann"), QStringLiteral("阿安"));
    const QList<AgentConfig> agents = ChatMessageMapper(contacts({own})).mentionableAgents(group);
    QCOMPARE(agents.size(), 2);
    QCOMPARE(agents.at(0).id, QStringLiteral("a1"));
    QCOMPARE(agents.at(0).name, QStringLiteral("Ann"));
    // The remark set in the group wins over 阿安, the one in the viewer's own agent entry.
    QCOMPARE(agents.at(0).remark, QStringLiteral("群里的安"));
    // Both agents were built by the same member helper, yet their sources differ, so this one
    // comes from the viewer's own entry for a1. x7 has no such entry and falls back to "Agent".
    QCOMPARE(agents.at(0).source, QStringLiteral("codex"));
    QCOMPARE(agents.at(1).id, QStringLiteral("x7"));
    // A member without a name is listed under its id, so the entry still has something to show.
    QCOMPARE(agents.at(1).name, QStringLiteral("x7"));
    QCOMPARE(agents.at(1).source, QStringLiteral("Agent"));
    QCOMPARE(*agents.at(1).presence, QStringLiteral("online"));
  }
};

// Runs on a QCoreApplication, so the tests need no display; code that needs QGuiApplication cannot
// be tested here.
QTEST_GUILESS_MAIN(TstChatMessageMapper)
#include "tst_chat_message_mapper.moc"
