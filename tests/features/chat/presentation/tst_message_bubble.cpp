/*
 * Checks chat message rows at three levels: the facts derived from a message, the geometry and hit
 * areas that the row layout computes from them, and the pixels it paints. Builders at the top make
 * messages and a fixed environment with one friend and one agent. Most geometry tests wrap a
 * message in a timeline item, give it to a layout object and call layout with a width before they
 * read part rectangles, where a null rectangle means the part is absent. Theme and text scale live
 * in the shared Appearance object, so tests that change them depend on a reset afterwards.
 */
#include <QPainter>
#include <QtTest>
#include <cstring>

#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/timeline/group_member_system_chip.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"

using namespace tovan;

namespace {

using Content = MessageBubbleFacts::Content;
using Action = ChatMessageMenuAction;

// Delivery state and server id are separate inputs, so a test can build a message that counts as
// sent but has no server id. An empty serverId leaves the field unset rather than storing an empty
// string.
std::shared_ptr<ChatMessage> make(MessageKind kind, const QString& text, ChatMessageDeliveryState state,
                                  const QString& serverId = QStringLiteral("s1"),
                                  const QString& sender = QStringLiteral("张三")) {
  ChatMessage::Init init;
  init.state = state;
  if (!serverId.isEmpty()) init.serverMessageId = serverId;
  init.clientMessageId = QStringLiteral("c1");
  return std::make_shared<ChatMessage>(QStringLiteral("m1"), sender, text, kind, init);
}

std::shared_ptr<ChatMessage> sent(MessageKind kind, const QString& text) {
  return make(kind, text, ChatMessageDeliveryState::sent);
}

// A null caption leaves the field unset, while an empty but non-null one is stored, so both cases
// can be built. The kind is plain "file", which leaves the upper-case extension of the name as the
// only sign of an image.
ChatAttachment image(const QString& caption = QString()) {
  ChatAttachment attachment;
  attachment.fileName = QStringLiteral("photo.JPG");
  attachment.kind = QStringLiteral("file");
  if (!caption.isNull()) attachment.caption = caption;
  return attachment;
}

// The avatar indexes differ on purpose of telling sources apart: 3 can come from the friend and 2
// from the user's own setting. The friend has both a name and a nickname, so a match on the
// nickname is distinguishable from one on the name.
MessageBubbleEnvironment environment() {
  MessageBubbleEnvironment env;
  Friend::Init alice;
  alice.id = QStringLiteral("u-alice");
  alice.name = QStringLiteral("Alice");
  alice.nickname = QStringLiteral("小爱");
  alice.avatarIndex = 3;
  alice.avatarUrl = QStringLiteral("https://img.example/alice.png");
  env.friends.append(Friend(alice));
  AgentConfig::Init helper;
  helper.id = QStringLiteral("a-helper");
  helper.name = QStringLiteral("Helper Bot");
  helper.source = QStringLiteral("codex");
  env.ownAgents.append(AgentConfig(helper));
  env.userAvatarIndex = 2;
  return env;
}

// Computes the facts directly, without a layout, for tests that need no geometry. A fresh
// environment is built on each call.
MessageBubbleFacts facts(const std::shared_ptr<ChatMessage>& message, bool selection = false, bool playback = false) {
  return MessageBubbleFacts::of(*message, environment(), selection, playback);
}

}  // namespace

class MessageBubbleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs init() before every test function and every data row. Some tests end with the
  // dark theme set, and this keeps it from reaching the next one. It does not reset the text
  // scale.
  void init() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  // A system row has no avatar and no sender line. Its height is the chip plus 7 px above and 7 px
  // below, hence the 14.
  void systemMessageIsOnlyAChip() {
    MessageBubbleLayout row(ChatTimelineItem::forMessage(sent(MessageKind::system, QStringLiteral("张三加入了群聊")),
                                                         QStringLiteral("message:s1")));
    const QSize size = row.layout(600);
    QVERIFY(row.facts().isSystem);
    QVERIFY(row.partRect(MessageBubblePart::avatar).isNull());
    QVERIFY(row.partRect(MessageBubblePart::senderLine).isNull());
    const QRect chip = row.partRect(MessageBubblePart::systemChip);
    QCOMPARE(chip.top(), 7);
    QCOMPARE(size.height(), chip.height() + 14);
    QCOMPARE(row.hitTest(chip.center()), MessageBubblePart::systemChip);
  }

  // The chip is centred in the row and wraps inside 280 px (or the row, when narrower).
  void systemChipWrapsCentred_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps");
    const QString longText =
        QStringLiteral("群主已将“周末徒步小分队”的群名修改为“城市周边徒步与露营爱好者交流群”，并邀请了三位新成员");
    QTest::newRow("short") << 600 << QStringLiteral("张三加入了群聊") << false;
    QTest::newRow("long") << 600 << longText << true;
    // The same short text that stays on one line at 600 px has to wrap here, because the row
    // itself is narrower than the chip's own maximum.
    QTest::newRow("narrow row") << 80 << QStringLiteral("张三加入了群聊") << true;
  }
  void systemChipWrapsCentred() {
    QFETCH(int, width);
    QFETCH(QString, text);
    QFETCH(bool, wraps);
    GroupMemberSystemChip chip(text);
    const QSize size = chip.layout(width);
    const QRect rect = chip.chipRect();
    // The smaller bound applies: 280 in a row of 600, but 80 in a row of 80.
    QVERIFY(rect.width() <= std::min(width, GroupMemberSystemChip::kMaxWidth));
    // Compares the free space on both sides. QRect::right() is the last pixel inside, so one more
    // is subtracted: a 280 px chip at 160 in a 600 px row ends at 439, and 600 - 439 - 1 = 160.
    // One pixel of difference is allowed because an odd remainder cannot be split evenly.
    QVERIFY(std::abs(rect.left() - (width - rect.right() - 1)) <= 1);
    QCOMPARE(chip.lineCount() > 1, wraps);
    QCOMPARE(size.height(), rect.height() + 2 * GroupMemberSystemChip::kMargin);
  }

  // Pictures of system rows for review, written when TOVAN_GRAB_DIR is set.
  void systemChipPictures() {
    const QString dir = qEnvironmentVariable("TOVAN_GRAB_DIR");
    if (dir.isEmpty()) QSKIP("TOVAN_GRAB_DIR is not set");
    for (const bool dark : {false, true}) {
      Appearance::instance().setTheme(dark ? CorvaneAppTheme::dark() : CorvaneAppTheme::light(), 0);
      for (const int ratio : {1, 2}) {
        MessageBubbleLayout shortRow(ChatTimelineItem::forMessage(
            sent(MessageKind::system, QStringLiteral("张三加入了群聊")), QStringLiteral("message:s1")));
        MessageBubbleLayout longRow(ChatTimelineItem::forMessage(
            sent(MessageKind::system,
                 QStringLiteral("群主已将群名修改为“城市周边徒步与露营爱好者交流群”，并邀请了三位新成员加入")),
            QStringLiteral("message:s2")));
        const int width = 520;
        // Both rows are laid out before the image exists, since their heights determine its size
        // and the second row's vertical offset.
        const int first = shortRow.layout(width).height();
        const int second = longRow.layout(width).height();
        // The size is multiplied by the ratio and the image is told that ratio, so the painting
        // below keeps using logical coordinates in both passes.
        QImage image(QSize(width, first + second) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(V4ThemeColors::of().pageBackground);
        QPainter painter(&image);
        shortRow.paint(painter, QRect(0, 0, width, first));
        longRow.paint(painter, QRect(0, first, width, second));
        // Painting has to be finished before the image is saved.
        painter.end();
        QVERIFY(image.save(QStringLiteral("%1/system_chip_%2_dpr%3.png")
                               .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                               .arg(ratio)));
      }
    }
  }

  // The kind alone does not settle the content: text, delivery state, task fields and the playback
  // flag count too. The first case shows that a forwarded bundle is recognised by its text prefix
  // even after a leading space.
  void contentByKind() {
    QCOMPARE(facts(sent(MessageKind::friend_, QStringLiteral(" [聊天记录] 群聊"))).content, Content::forwardBundle);
    QCOMPARE(facts(sent(MessageKind::friend_, QStringLiteral("**你好**"))).content, Content::markdownText);

    // An agent message still sending with text but no playback mode ("agent-event:" ids): streaming + pulse.
    auto streaming = make(MessageKind::agent, QStringLiteral("正在回复"), ChatMessageDeliveryState::sending);
    streaming->clientMessageId = QStringLiteral("agent-event:1");
    streaming->agentTaskId = QStringLiteral("t1");
    const auto streamingFacts = facts(streaming);
    QCOMPARE(streamingFacts.content, Content::streamingText);
    QVERIFY(streamingFacts.pulse);

    // An agent placeholder without text whose task waits shows the typing dots through the reply body.
    auto waiting = make(MessageKind::agent, QString(), ChatMessageDeliveryState::sending);
    waiting->agentTaskId = QStringLiteral("t1");
    waiting->agentTaskStatus = QStringLiteral("queued");
    // The last argument turns playback on, which is what separates this case from the streaming
    // one above: the reply body is chosen and shows typing, and the pulse stays off so that the
    // two signs of activity do not appear together.
    const auto waitingFacts = facts(waiting, false, true);
    QCOMPARE(waitingFacts.content, Content::agentReply);
    QVERIFY(waitingFacts.typing);
    QVERIFY(!waitingFacts.pulse);
  }

  void imageCaption_data() {
    QTest::addColumn<QString>("ownCaption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    // The text "[图片]" only stands in for a picture, so it must not turn up as a caption when the
    // attachment has none of its own.
    QTest::newRow("blank caption, text [图片]: none") << "  "
                                                      << "[图片]"
                                                      << "";
    QTest::newRow("blank caption, other text: the text") << ""
                                                         << " 看这张 "
                                                         << "看这张";
    QTest::newRow("own caption wins") << " 海边 "
                                      << "看这张"
                                      << "海边";
  }

  // The caption comes from the attachment if it is more than blanks, otherwise from the message
  // text, and is trimmed either way: " 海边 " gives "海边".
  void imageCaption() {
    QFETCH(QString, ownCaption);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    auto message = sent(MessageKind::friend_, text);
    message->attachment = image(ownCaption);
    const auto f = facts(message);
    QCOMPARE(f.content, Content::attachment);
    QCOMPARE(f.caption, caption);
    QVERIFY(!f.plainText);
    QVERIFY(!f.metaLine);
    // Copy, quote and translate act on text and are absent from an attachment's menu, while
    // forward, multi-select and delete remain.
    QCOMPARE(f.attachmentMenu, (QList<Action>{Action::forward, Action::multiSelect, Action::delete_}));
  }

  // Types and names from the server come with stray case and spaces.
  void imageRecognition_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("isImage");
    // Each positive row offers a single clue, so the three ways are tested apart: the kind here,
    // the MIME type next, then the file extension. The other fields hold values that do not
    // indicate an image.
    QTest::newRow("service kind") << " Image "
                                  << ""
                                  << "a.bin" << true;
    QTest::newRow("upper-case MIME type with spaces") << "file"
                                                      << " IMAGE/PNG "
                                                      << "a.bin" << true;
    QTest::newRow("file name with trailing space") << "file"
                                                   << ""
                                                   << "Photo.WEBP " << true;
    // The word "image" in the name is not enough: "image.pdf" has neither an image extension nor
    // an image MIME type.
    QTest::newRow("plain file") << "file"
                                << " application/pdf"
                                << "image.pdf" << false;
  }
  void imageRecognition() {
    QFETCH(QString, kind);
    QFETCH(QString, mimeType);
    QFETCH(QString, fileName);
    QFETCH(bool, isImage);
    ChatAttachment attachment;
    attachment.kind = kind;
    attachment.fileName = fileName;
    // A blank column means that the server sent no MIME type, so the optional stays unset.
    if (!mimeType.isEmpty()) attachment.mimeType = mimeType;
    QCOMPARE(isImageAttachment(attachment), isImage);
  }

  // Forwarding, multi-selection and deletion need a message that is both sent and known by a
  // server id. The loop breaks one condition at a time: the first message has an id but is still
  // sending, the second is sent but has no id. Both keep only copy, quote and translate, and
  // neither gets a selection button although selection mode is on.
  void menusAndSelectionNeedADeliveredMessage() {
    const QList<Action> full{Action::copy,      Action::quote,       Action::forward,
                             Action::translate, Action::multiSelect, Action::delete_};
    const QList<Action> limited{Action::copy, Action::quote, Action::translate};
    const auto delivered = facts(sent(MessageKind::friend_, QStringLiteral("hi")), true);
    QCOMPARE(delivered.textMenu, full);
    QVERIFY(delivered.showsSelectionButton);
    for (const auto& message :
         {make(MessageKind::mine, QStringLiteral("hi"), ChatMessageDeliveryState::sending),
          make(MessageKind::friend_, QStringLiteral("hi"), ChatMessageDeliveryState::sent, QString())}) {
      message->attachment = std::nullopt;
      const auto f = facts(message, true);
      QCOMPARE(f.textMenu, limited);
      QVERIFY(f.attachmentMenu.isEmpty());
      QVERIFY(!f.showsSelectionButton);
    }
  }

  void deliveryIndicators_data() {
    // Kind and state travel through the table as int and are cast back to their enums in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("status");
    QTest::addColumn<bool>("pulse");
    QTest::addColumn<bool>("retry");
    // The pairs of rows show that the same state looks different by sender: sending gives the
    // user's own message an indicator and a friend's message a pulse, and only an own failed
    // message offers a retry.
    QTest::newRow("mine sending: indicator, no pulse")
        << int(MessageKind::mine) << int(ChatMessageDeliveryState::sending) << true << false << false;
    QTest::newRow("friend sending: pulse, no indicator")
        << int(MessageKind::friend_) << int(ChatMessageDeliveryState::sending) << false << true << false;
    QTest::newRow("mine failed: retry row")
        << int(MessageKind::mine) << int(ChatMessageDeliveryState::retryableFailure) << false << false << true;
    QTest::newRow("friend failed: no retry row")
        << int(MessageKind::friend_) << int(ChatMessageDeliveryState::retryableFailure) << false << false << false;
    QTest::newRow("mine not sent: neither")
        << int(MessageKind::mine) << int(ChatMessageDeliveryState::notSent) << false << false << false;
  }

  // Each expectation is checked twice, in the facts and in the geometry, so that a flag without a
  // laid-out part, or a part without its flag, fails.
  void deliveryIndicators() {
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(bool, status);
    QFETCH(bool, pulse);
    QFETCH(bool, retry);
    auto message = make(MessageKind(kind), QStringLiteral("消息"), ChatMessageDeliveryState(state));
    MessageBubbleLayout row(ChatTimelineItem::forMessage(message, QStringLiteral("client:c1")));
    row.layout(480);
    QCOMPARE(row.facts().showsDeliveryStatus, status);
    QCOMPARE(row.facts().pulse, pulse);
    QCOMPARE(row.facts().showsRetry, retry);
    QCOMPARE(!row.partRect(MessageBubblePart::deliveryStatus).isNull(), status);
    const QRect retryRect = row.partRect(MessageBubblePart::retryAction);
    QCOMPARE(!retryRect.isNull(), retry);
    if (retry) {
      QCOMPARE(row.hitTest(retryRect.center()), MessageBubblePart::retryAction);
      // QRect::bottom() is the last row inside the content, so with a bottom of 99 the retry row
      // starts at 103 or lower, which leaves at least three free rows.
      QVERIFY(retryRect.top() >= row.partRect(MessageBubblePart::content).bottom() + 4);
      QCOMPARE(retryRect.right(), row.partRect(MessageBubblePart::content).right());  // aligned to the end
    }
    if (status) {
      // The indicator has a fixed size and sits wholly to the left of the bubble, because own
      // messages are aligned to the right.
      QCOMPARE(row.partRect(MessageBubblePart::deliveryStatus).size(), QSize(28, 36));
      QVERIFY(row.partRect(MessageBubblePart::deliveryStatus).right() <
              row.partRect(MessageBubblePart::content).left());
    }
  }

  // For an own message the automatic translation becomes the body text, and the layout has a
  // separate part for it. The part for a requested translation stays empty, so the two kinds must
  // not be mixed up. The friend's message keeps its original text as body.
  void ownAutoTranslationTakesTheBodyPlace() {
    auto mine = sent(MessageKind::mine, QStringLiteral("你好"));
    mine->autoTranslatedText = QStringLiteral("Hello");
    mine->autoTranslationSourceText = QStringLiteral("你好");
    QCOMPARE(facts(mine).bodyText, QStringLiteral("Hello"));
    auto theirs = sent(MessageKind::friend_, QStringLiteral("你好"));
    theirs->autoTranslatedText = QStringLiteral("Hello");
    QCOMPARE(facts(theirs).bodyText, QStringLiteral("你好"));
    MessageBubbleLayout row(ChatTimelineItem::forMessage(mine, QStringLiteral("message:s1")));
    row.layout(600);
    QVERIFY(!row.partRect(MessageBubblePart::autoTranslation).isNull());
    QVERIFY(row.partRect(MessageBubblePart::translation).isNull());
  }

  // The requested translation: progress while busy (over an older result or error), then the translation or
  // the information text; nothing at all without either; never wider than 420 px.
  void translationBlock_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("translated");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("info");
    QTest::newRow("busy over an old result") << true << "Old" << QString() << "正在翻译..." << false;
    QTest::newRow("busy over an error") << true << QString() << "网络错误，无法翻译"
                                        << "正在翻译..." << false;
    // A usable result wins over an error that is still set, and its surrounding blanks are
    // trimmed.
    QTest::newRow("result") << false << " Hello "
                            << "网络错误，无法翻译"
                            << "Hello" << false;
    // A result of blanks counts as no result, so the error text is shown, marked as information.
    QTest::newRow("failure") << false << "  "
                             << "网络错误，无法翻译"
                             << "网络错误，无法翻译" << true;
    QTest::newRow("nothing") << false << "  " << QString() << QString() << false;
  }
  void translationBlock() {
    QFETCH(bool, busy);
    QFETCH(QString, translated);
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QFETCH(bool, info);
    auto message = sent(MessageKind::friend_, QStringLiteral("你好"));
    message->isTranslating = busy;
    // Null columns leave the optional fields unset, while a column of blanks is stored. That is
    // how the table separates a missing value from a blank one.
    if (!translated.isNull()) message->translatedText = translated;
    if (!error.isNull()) message->translationError = error;
    MessageBubbleLayout row(ChatTimelineItem::forMessage(message, QStringLiteral("message:s1")));
    row.layout(1200);
    const ChatMessageTextLayout* text = row.translationText(MessageBubblePart::translation);
    if (shown.isEmpty()) {
      // With nothing to show, both the text pointer and the rectangle are null. The test returns
      // here, so the wrapping check below runs only for rows that show a block.
      QVERIFY(!text);
      QVERIFY(row.partRect(MessageBubblePart::translation).isNull());
      return;
    }
    QVERIFY(text);
    QCOMPARE(text->text(), shown);
    QCOMPARE(row.isTranslationInformation(MessageBubblePart::translation), info);
    QVERIFY(row.partRect(MessageBubblePart::translation).width() <= 420);

    // A long translation wraps inside 420 px.
    message->isTranslating = false;
    // Builds 300 copies of "word ", 1500 characters, far more than one line of 420 px can hold.
    // The busy flag is cleared first, since progress would otherwise hide the result.
    message->translatedText = QString(300, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word "));
    // The message was changed in place, so the row gets its item again before the next layout.
    row.setInputs(ChatTimelineItem::forMessage(message, QStringLiteral("message:s1")), {});
    row.layout(1200);
    QCOMPARE(row.partRect(MessageBubblePart::translation).width() <= 420, true);
    // The width limit alone would also hold for a text cut to one line; the height shows that it
    // really wrapped.
    QVERIFY(row.partRect(MessageBubblePart::translation).height() > 40);
  }

  // The sender's id decides when there is one, and names are only used without it. Otherwise a
  // group member could appear with the picture of a friend who happens to share the name.
  void avatarBySenderIdThenName() {
    const MessageBubbleEnvironment env = environment();
    // No id: a friend's nickname matches.
    auto byNickname = sent(MessageKind::friend_, QStringLiteral("hi"));
    byNickname->senderName = QStringLiteral("小爱");
    auto choice = chooseMessageAvatar(*byNickname, env);
    QCOMPARE(choice.placeholderIndex, 3);
    QCOMPARE(choice.imageUrl, QStringLiteral("https://img.example/alice.png"));
    QCOMPARE(choice.shape, NorviAvatarShape::rounded);

    // No id: one of the user's agents, case and blanks ignored: circle, placeholder 5, its source's icon.
    auto agent = sent(MessageKind::agent, QStringLiteral("hi"));
    agent->senderName = QStringLiteral("  helper BOT ");
    choice = chooseMessageAvatar(*agent, env);
    QCOMPARE(choice.placeholderIndex, 5);
    QCOMPARE(choice.shape, NorviAvatarShape::circle);
    QCOMPARE(choice.imageUrl, defaultAgentAvatarUrlForSource(QStringLiteral("codex")));

    // A group member named like the friend, with an id of their own, does not get the friend's avatar.
    auto namesake = sent(MessageKind::friend_, QStringLiteral("hi"));
    namesake->senderName = QStringLiteral("小爱");
    namesake->senderProfile = ChatSenderProfile{ChatSenderProfileKind::user, QStringLiteral("u-other")};
    choice = chooseMessageAvatar(*namesake, env);
    QVERIFY(choice.imageUrl.isEmpty());
    // The placeholder is derived from the sender's own id, not from the shown name that also
    // belongs to the friend.
    QCOMPARE(choice.placeholderIndex, senderPlaceholderIndex(QStringLiteral("u-other")));
    // Without a picture of their own: the default user picture, as the list and the member grid show.
    QCOMPARE(choice.fallbackUrl, std::optional<QString>(avatar_assets::kDefaultUser));

    // The friend's own id finds the friend whatever the shown name.
    auto renamed = sent(MessageKind::friend_, QStringLiteral("hi"));
    renamed->senderName = QStringLiteral("群昵称");
    renamed->senderProfile = ChatSenderProfile{ChatSenderProfileKind::user, QStringLiteral("u-alice")};
    // The name matches nobody in the environment, so index 3 can only have been found through the
    // id "u-alice".
    QCOMPARE(chooseMessageAvatar(*renamed, env).placeholderIndex, 3);

    // The user's own message: the user's avatar.
    QCOMPARE(chooseMessageAvatar(*sent(MessageKind::mine, QStringLiteral("hi")), env).placeholderIndex, 2);
    // The placeholder hash is stable and in range.
    QCOMPARE(senderPlaceholderIndex(QStringLiteral("王五")), senderPlaceholderIndex(QStringLiteral("王五")));
    // Valid placeholder indexes are 0 to 5. Equal input has to give an equal index, or a sender's
    // placeholder would change between rows.
    QVERIFY(senderPlaceholderIndex(QStringLiteral("王五")) >= 0 && senderPlaceholderIndex(QStringLiteral("王五")) < 6);
  }

  // Two widths, both sides and selection on or off give eight rows, named for example "w320 mine
  // selecting".
  void rowGeometryStaysInsideAndAligned_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("mine");
    QTest::addColumn<bool>("selection");
    for (int width : {320, 800}) {
      for (bool mine : {false, true}) {
        for (bool selection : {false, true}) {
          QTest::addRow("w%d %s%s", width, mine ? "mine" : "other", selection ? " selecting" : "")
              << width << mine << selection;
        }
      }
    }
  }

  void rowGeometryStaysInsideAndAligned() {
    QFETCH(int, width);
    QFETCH(bool, mine);
    QFETCH(bool, selection);
    // Mixes Chinese, bold markup, an emoji and English words, so that the text wraps at the narrow
    // width. The edit note and the translation add further parts whose position is checked below.
    auto message = sent(
        mine ? MessageKind::mine : MessageKind::friend_,
        QStringLiteral("一段很长的消息，**带格式**，还有 emoji 😀 和 English words that wrap around the bubble edge."));
    message->meta = QStringLiteral("已编辑");
    message->translatedText = QStringLiteral("A long message with formatting.");
    MessageBubbleOptions options;
    options.isSelectionMode = selection;
    MessageBubbleLayout row(ChatTimelineItem::forMessage(message, QStringLiteral("message:s1")), options);
    const QSize size = row.layout(width);
    const QRect bounds(QPoint(0, 0), size);
    const QRect avatar = row.partRect(MessageBubblePart::avatar);
    const QRect content = row.partRect(MessageBubblePart::content);
    QCOMPARE(avatar.size(), QSize(42, 42));
    QCOMPARE(avatar.top(), 8);
    // The bubble leaves 79 px of the row free, and 32 more for the selection button. At a width of
    // 320 that allows 241 px, or 209 while selecting.
    QVERIFY(content.width() <= width - 79 - (selection ? 32 : 0));
    for (auto part : {MessageBubblePart::avatar, MessageBubblePart::senderLine, MessageBubblePart::content,
                      MessageBubblePart::meta, MessageBubblePart::translation, MessageBubblePart::selectionButton}) {
      const QRect rect = row.partRect(part);
      // Parts that the row does not have, such as the selection button outside selection mode, are
      // null and cannot be inside the bounds, so they are skipped.
      if (rect.isNull()) continue;
      QVERIFY2(bounds.contains(rect), qPrintable(QStringLiteral("part %1 outside").arg(int(part))));
      if (part != MessageBubblePart::avatar) QVERIFY(!rect.intersects(avatar));
    }
    // As bottom() is inclusive, a content bottom of 99 needs a height of at least 109, which
    // leaves nine rows below it.
    QVERIFY(size.height() >= content.bottom() + 10);
    if (mine) {
      // Own rows are mirrored. At a width of 800 the avatar covers 756 to 797, which leaves 2 px
      // to the edge, and the content ends at 743, which leaves a gap of 12 px. Selection mode does
      // not move the avatar away from its edge.
      QCOMPARE(avatar.right(), width - 2 - 1);
      QCOMPARE(content.right(), avatar.left() - 12 - 1);
    } else {
      QCOMPARE(avatar.left(), 2);
      // With the avatar on pixels 2 to 43 the content starts at 56, the same gap of 12 px as on
      // the other side.
      QCOMPARE(content.left(), avatar.right() + 1 + 12);
    }
    QCOMPARE(row.partRect(MessageBubblePart::selectionButton).isNull(), !selection);
  }

  // A row painted through a strip of a clip (a row that shows only in part) shows there what a whole paint shows:
  // the parts it skips lie wholly outside the strip, whatever reaches past its box included.
  void aClippedPaintShowsWhatAWholePaintShowsThere_data() {
    QTest::addColumn<bool>("mine");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("highlighted");
    using State = ChatMessageDeliveryState;
    // The rows cover parts that can lie outside the bubble: the selection button, the highlight,
    // the retry row and the sending indicator.
    QTest::newRow("other's, edited and translated") << false << int(State::sent) << false << false;
    QTest::newRow("other's, highlighted, selecting") << false << int(State::sent) << true << true;
    QTest::newRow("mine, failed") << true << int(State::retryableFailure) << false << false;
    QTest::newRow("mine, sending, highlighted") << true << int(State::sending) << false << true;
  }
  void aClippedPaintShowsWhatAWholePaintShowsThere() {
    QFETCH(bool, mine);
    QFETCH(int, state);
    QFETCH(bool, selection);
    QFETCH(bool, highlighted);
    auto message = make(mine ? MessageKind::mine : MessageKind::friend_,
                        QStringLiteral("一段消息，**带格式**，还有 English words that wrap around the bubble edge."),
                        ChatMessageDeliveryState(state));
    message->meta = QStringLiteral("已编辑");
    message->translatedText = QStringLiteral("A message with formatting.");
    MessageBubbleOptions options;
    options.isSelectionMode = selection;
    options.isHighlighted = highlighted;
    MessageBubbleLayout row(ChatTimelineItem::forMessage(message, QStringLiteral("message:s1")), options);
    const QSize size = row.layout(360);
    // Paints on a fresh white image each time, so nothing from an earlier strip can hide a part
    // that was wrongly skipped. The clip is set before the row paints, which lets the row read it
    // from the painter.
    const auto painted = [&](std::optional<QRect> clip) {
      QImage image(size, QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      if (clip) painter.setClipRect(*clip);
      row.paint(painter, QRect(QPoint(0, 0), size));
      return image;
    };
    const QImage whole = painted(std::nullopt);
    // Strips are 4 px high but start every 3 px, so they cover 0 to 3, then 3 to 6, and so on.
    // Every line is checked, and the shared one is checked with a clip that ends there and one
    // that starts there.
    for (int top = 0; top < size.height(); top += 3) {
      const QRect strip(0, top, size.width(), 4);
      const QImage clipped = painted(strip);
      // The last strip may reach past the image, so the loop stops at the last real line. Lines
      // outside the strip are not compared, as they stay white in the clipped image.
      for (int y = strip.top(); y <= std::min(strip.bottom(), size.height() - 1); ++y) {
        // Lines of 32-bit pixels have no padding, so comparing bytes compares exactly the pixels.
        QVERIFY2(std::memcmp(clipped.constScanLine(y), whole.constScanLine(y), size_t(clipped.bytesPerLine())) == 0,
                 qPrintable(QStringLiteral("line %1").arg(y)));
      }
    }
  }

  // The address of the text layout serves as its identity: the same pointer means that the parsed
  // document was reused. A new width must keep it, while a new theme or new text must replace it.
  void layoutIsCachedByWidthTextAndTheme() {
    auto message =
        sent(MessageKind::friend_, QStringLiteral("# 标题\n\n一段 *Markdown* 文本，足够长，窄的时候会换行。"));
    MessageBubbleLayout row(ChatTimelineItem::forMessage(message, QStringLiteral("message:s1")));
    const QSize wide = row.layout(900);
    const ChatMessageTextLayout* text = row.contentText();
    QVERIFY(text);
    const QSize narrow = row.layout(260);
    QCOMPARE(row.contentText(), text);  // re-wrapped, not re-parsed
    QVERIFY(narrow.height() > wide.height());
    // Going back to the first width has to give exactly the first size, so wrapping narrowly
    // leaves no trace in the cached text.
    QCOMPARE(row.layout(900), wide);

    row.setInputs(ChatTimelineItem::forMessage(message, QStringLiteral("message:s1")), {});  // same text
    row.layout(900);
    QCOMPARE(row.contentText(), text);

    Appearance::instance().setTheme(CorvaneAppTheme::dark(), 0);
    row.layout(900);
    QVERIFY(row.contentText() != text);  // new colours: new document
    // The comparison below needs the dark document as its base. Against the light one it would
    // pass even if the changed text were ignored.
    text = row.contentText();

    message->text = QStringLiteral("改过的文本");
    row.setInputs(ChatTimelineItem::forMessage(message, QStringLiteral("message:s1")), {});
    row.layout(900);
    QVERIFY(row.contentText() != text);
    QCOMPARE(row.contentText()->plainText(), QStringLiteral("改过的文本"));
  }

  void dividerIsACentredPill() {
    const auto item = ChatTimelineItem::divider(QStringLiteral("昨天 18:20"), QStringLiteral("client:c9"));
    // The key puts a prefix before the id, so a divider and a message with the same id still have
    // different keys in the timeline.
    QCOMPARE(item.keyValue(), QStringLiteral("chat-time-divider:client:c9"));
    // The key depends on the id alone, which is why an item without a message can be used here.
    QCOMPARE(ChatTimelineItem::forMessage(nullptr, QStringLiteral("message:1")).keyValue(),
             QStringLiteral("chat-message-item:message:1"));
    MessageBubbleLayout row(item);
    const QSize size = row.layout(500);
    const QRect pill = row.partRect(MessageBubblePart::divider);
    QCOMPARE(pill.top(), 10);
    // The pill has 10 px above and below it, so the row is 20 px taller. Its centre may be one
    // pixel off 250, half of the row width.
    QCOMPARE(size.height(), pill.height() + 20);
    QVERIFY(std::abs(pill.center().x() - 250) <= 1);
  }

  // Through the theme's fade, laid out at every step as the timeline does, an own message's text ends in the new
  // theme's colour.
  void ownTextEndsInTheNewThemesColour() {
    Appearance::instance().setTheme(CorvaneAppTheme::dark(), 0);
    // A failed check returns from the function at once, so the light theme is restored by a guard
    // and not by a last statement.
    const auto restore = qScopeGuard([] { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); });
    const QString text = QStringLiteral("今天的会开完了吗？");
    MessageBubbleLayout row(ChatTimelineItem::forMessage(sent(MessageKind::mine, text), QStringLiteral("message:s1")));
    // This first layout builds the text in the dark colours. Without it there would be no old
    // colour that could survive the fade.
    row.layout(600);
    // The lambda refers to the local row, but the connection belongs to the test object, which
    // lives longer. It therefore has to be cut before the function returns.
    const QMetaObject::Connection step =
        connect(&Appearance::instance(), &Appearance::changed, this, [&row] { row.layout(600); });
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 200);
    // Waits twice the 200 ms of the fade while the event loop runs, so that the steps can arrive
    // and the fade can end.
    QTest::qWait(400);
    disconnect(step);
    row.layout(600);
    const AppColorScheme& scheme = CorvaneAppTheme::light().colors;
    ChatMessageTextStyle expected;
    // The expected colour follows the scheme: the container text colour if it is set, otherwise
    // the primary one.
    expected.color = scheme.onPrimaryContainer.isValid() ? scheme.onPrimaryContainer : scheme.onPrimary;
    expected.divider = scheme.divider;
    QVERIFY(row.contentText());
    // The text must match in content and style; whether it was laid out as Markdown or as
    // streaming text does not matter for the colour.
    QVERIFY(row.contentText()->matches(text, ChatMessageTextMode::markdown, expected, false) ||
            row.contentText()->matches(text, ChatMessageTextMode::streaming, expected, false));
  }

  // A text size change at the same width lays the row out again in the new size.
  void layoutFollowsTheTextScale_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("time divider") << 0;
    QTest::newRow("message") << 1;
    QTest::newRow("system chip") << 2;
  }
  void layoutFollowsTheTextScale() {
    QFETCH(int, kind);
    // init() resets only the theme, so without this guard a failed check would leave the larger
    // text to the tests that follow.
    const auto restoreScale = qScopeGuard([] { Appearance::instance().setTextScale(1.0); });
    const ChatTimelineItem item =
        kind == 0 ? ChatTimelineItem::divider(QStringLiteral("10:30"), QStringLiteral("client:c9"))
                  : ChatTimelineItem::forMessage(sent(kind == 1 ? MessageKind::friend_ : MessageKind::system,
                                                      QStringLiteral("看了，层次清楚多了。")),
                                                 QStringLiteral("message:s1"));
    // Each kind of row is measured by the part that holds its text, since the other parts are
    // absent or need not grow.
    const MessageBubblePart part = kind == 0   ? MessageBubblePart::divider
                                   : kind == 1 ? MessageBubblePart::content
                                               : MessageBubblePart::systemChip;
    MessageBubbleLayout row(item);
    const QSize before = row.layout(600);
    const QRect partBefore = row.partRect(part);
    Appearance::instance().setTextScale(1.5);
    // The width is again 600, so a cache that looked only at the width would return the old size
    // here.
    const QSize after = row.layout(600);
    const QRect partAfter = row.partRect(part);
    QVERIFY2(after.height() > before.height(),
             qPrintable(QStringLiteral("%1 -> %2").arg(before.height()).arg(after.height())));
    QVERIFY(partAfter.width() > partBefore.width());
    Appearance::instance().setTextScale(1.0);
    // Back at scale 1.0 both the row and the part must equal the first result exactly, which shows
    // that the scaled layout was dropped rather than adjusted.
    QCOMPARE(row.layout(600), before);
    QCOMPARE(row.partRect(part), partBefore);
  }
};

QTEST_MAIN(MessageBubbleTest)
#include "tst_message_bubble.moc"
