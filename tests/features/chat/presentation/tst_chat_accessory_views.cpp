/*
 * Checks the small views around the chat page: what an empty conversation says, which entries its
 * settings menu offers and how they are drawn, and what the guided answer banner shows. The menu
 * cases build a conversation, turn it into a list of entries and look at that list, at the painted
 * icons or at a menu widget built from it. Pixel and layout checks use ranges and comparisons
 * instead of exact pictures, so they do not depend on one font or icon outline.
 */
#include <QAbstractButton>
#include <QPainter>
#include <QtTest>

#include "features/chat/presentation/page/chat_accessory_views.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/overlay_layer.h"

using namespace tovan;

namespace {

QStringList labels(const QList<ChatSettingsMenuItem>& items) {
  QStringList out;
  for (const auto& item : items) out << item.label;
  return out;
}

// An empty reason leaves the field unset, so "" in a data row means an available conversation and
// not a reason with empty text.
Conversation conversation(ConversationKind kind, const QString& reason = QString()) {
  Conversation out(QStringLiteral("c"), kind);
  if (!reason.isEmpty()) out.unavailableReason = reason;
  return out;
}

}  // namespace

class ChatAccessoryViewsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void emptyStateTextsByKind() {
    QCOMPARE(ChatEmptyState::messageFor(ConversationKind::group), QStringLiteral("发一条消息，开始群聊。"));
    QCOMPARE(ChatEmptyState::messageFor(ConversationKind::friend_), QStringLiteral("发一条消息，开始和对方聊天。"));
    QCOMPARE(ChatEmptyState::messageFor(ConversationKind::agentPrivate),
             QStringLiteral("发一条消息，继续和智能体协作。"));
    // No parent is passed to the factory, so the unique_ptr owns the view and deletes it when the
    // slot ends.
    std::unique_ptr<ChatEmptyState> empty(ChatEmptyState::forConversation(ConversationKind::group));
    QCOMPARE(empty->title(), QStringLiteral("暂无聊天记录"));
    QCOMPARE(empty->sizeHint().width(), 280);
  }

  void settingsEntries_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("expected");
    const QString clear = QStringLiteral("清空聊天记录");
    QTest::newRow("group") << int(ConversationKind::group) << "" << false
                           << QStringList{QStringLiteral("群聊资料"), clear};
    QTest::newRow("disbanded group") << int(ConversationKind::group) << "GROUP_DISBANDED" << false
                                     << QStringList{clear};
    // Unlike a disbanded group, which keeps the clear entry, this one loses every entry and so has
    // an empty menu.
    QTest::newRow("owner read-only group")
        << int(ConversationKind::group) << "OWNER_READ_ONLY" << false << QStringList{};
    QTest::newRow("friend found") << int(ConversationKind::friend_) << "" << true
                                  << QStringList{QStringLiteral("好友资料"), clear};
    QTest::newRow("friend not found") << int(ConversationKind::friend_) << "" << false << QStringList{};
    QTest::newRow("agent found") << int(ConversationKind::agentPrivate) << "" << true
                                 << QStringList{QStringLiteral("智能体资料"), clear};
    // A missing agent drops only the profile entry, while a missing friend in the row above it
    // also removes clearing the history.
    QTest::newRow("agent not found") << int(ConversationKind::agentPrivate) << "" << false << QStringList{clear};
  }

  void settingsEntries() {
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QFETCH(bool, found);
    QFETCH(QStringList, expected);
    const auto c = conversation(ConversationKind(kind), reason);
    // The one found column is routed by kind, so a group row passes false for both flags whatever
    // the row says.
    const bool friendFound = c.kind == ConversationKind::friend_ && found;
    const bool agentFound = c.kind == ConversationKind::agentPrivate && found;
    QCOMPARE(labels(chatSettingsMenuItems(c, friendFound, agentFound, {})), expected);
  }

  // The menu tints its icons in one colour: every entry's icon must be a line drawing, not a filled tile.
  void settingsIconsAreLineDrawings() {
    QList<ChatSettingsMenuItem> items;
    items << chatSettingsMenuItems(conversation(ConversationKind::group), false, false, {})
          << chatSettingsMenuItems(conversation(ConversationKind::friend_), true, false, {})
          << chatSettingsMenuItems(conversation(ConversationKind::agentPrivate), false, true, {});
    // Three conversations with two entries each. The count comes first because a shorter list
    // would let the loop pass with icons unchecked.
    QCOMPARE(items.size(), 6);
    for (const ChatSettingsMenuItem& item : items) {
      QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      {
        // The inner scope ends the painter before the pixels are read, since the image must not be
        // used while painting on it is still active.
        QPainter painter(&image);
        paintIconGlyph(painter, QRectF(0, 0, 44, 44), item.icon, Qt::black);
      }
      int inked = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
      }
      // Saved before the check, so a failing icon also leaves its picture behind.
      if (const QString out = qEnvironmentVariable("TOVAN_GRAB_DIR"); !out.isEmpty()) {
        image.save(out + QStringLiteral("/settings_icon_") + item.label + QStringLiteral(".png"));
      }
      // Of 1936 pixels, 97 to 871 may be inked: fewer would be a nearly blank icon, more a filled
      // tile.
      const double share = double(inked) / (44.0 * 44.0);
      QVERIFY2(share > 0.05 && share < 0.45, qPrintable(item.label + QStringLiteral(": %1").arg(share)));
    }
  }

  void settingsMenuRunsTheChosenEntryAndStaysShutWhenEmpty() {
    QWidget window;
    window.resize(400, 400);
    new OverlayLayer(&window);
    int cleared = 0;
    ChatSettingsActions actions;
    actions.clearHistory = [&] { ++cleared; };
    auto* menu =
        new ChatSettingsMenu(chatSettingsMenuItems(conversation(ConversationKind::group), false, false, actions),
                             QStringLiteral("聊天设置"), QStringLiteral("chatSettingsButton"), &window);
    menu->move(340, 10);
    auto* empty = new ChatSettingsMenu({}, QStringLiteral("聊天设置"), QString(), &window);
    empty->move(10, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(menu->menuWidth(), 176.0);
    QVERIFY(menu->canOpen());
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    QVERIFY(menu->isOpen());
    // Index 1 is the clear entry, after the group profile at 0. Emitting the signal checks the
    // step from a chosen row to its callback without depending on where rows are painted.
    Q_EMIT menu->selected(1);
    QCOMPARE(cleared, 1);

    QVERIFY(!empty->canOpen());
    QVERIFY(!empty->button()->isEnabled() || !empty->isMenuEnabled());
    // The click is made although the menu reports that it cannot open, to prove that real input is
    // refused too.
    QTest::mouseClick(empty->button(), Qt::LeftButton);
    QVERIFY(!empty->isOpen());
  }

  void bannerTextAndTwoLines() {
    QCOMPARE(GuidedAnswerComposerBanner(QStringLiteral("   ")).shownText(),
             QStringLiteral("回答智能体问题：Please add an answer"));
    GuidedAnswerComposerBanner banner(QStringLiteral(" 部署到哪个环境？ "));
    QCOMPARE(banner.shownText(), QStringLiteral("回答智能体问题：部署到哪个环境？"));
    // The same character 400 times needs far more than two lines at both widths, so equal heights
    // mean the height is capped instead of growing as the banner narrows.
    GuidedAnswerComposerBanner longOne(QString(400, QChar(0x95EE)));
    // At most two lines at any width.
    QCOMPARE(longOne.heightForWidth(200), longOne.heightForWidth(120));
  }
};

QTEST_MAIN(ChatAccessoryViewsTest)
#include "tst_chat_accessory_views.moc"
