#include <QPainter>
#include <QtTest>

#include "app/src/home/conversation_avatar_painter.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"

using namespace tovan;

namespace {

// The row's avatar painted at the given pixel ratio on a white tile.
QImage paintAvatar(ConversationAvatarPainter& painter, const Conversation& row, double ratio) {
  QImage image(QSize(64, 64) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter target(&image);
  target.setRenderHint(QPainter::Antialiasing);
  painter.paint(target, QRectF(8, 8, 48, 48), row, {});
  return image;
}

}  // namespace

class tst_ConversationAvatarPainter : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  // Finished avatars are kept: a kept one must look as a freshly painted one for the pixel ratio and theme asked
  // for, and differ where those differ.
  void keptAvatarFollowsPixelRatioAndTheme() {
    // A group without member pictures paints its placeholder.
    Conversation row(QStringLiteral("group-g1"), ConversationKind::group);
    row.avatarIndex = 2;
    ConversationAvatarPainter kept;
    const QImage light = paintAvatar(kept, row, 1);
    QCOMPARE(paintAvatar(kept, row, 1), light);

    ConversationAvatarPainter fresh;
    const QImage sharp = paintAvatar(kept, row, 2);
    QCOMPARE(sharp, paintAvatar(fresh, row, 2));
    QVERIFY(sharp.size() != light.size());

    Appearance::instance().setTheme(CorvaneAppTheme::dark(), 0);
    ConversationAvatarPainter freshDark;
    const QImage dark = paintAvatar(kept, row, 1);
    QCOMPARE(dark, paintAvatar(freshDark, row, 1));
    QVERIFY(dark != light);

    // An agent's round avatar is not the kept rounded square of the same placeholder.
    Conversation agent(QStringLiteral("agent-a1"), ConversationKind::agentPrivate);
    agent.avatarIndex = 2;
    QVERIFY(paintAvatar(kept, agent, 1) != dark);
  }

  // A friend without a picture of her own shows the default user picture, as beside her messages and in member
  // grids: not a placeholder that differs by index.
  void friendWithoutPictureShowsTheDefaultUserPicture() {
    Conversation first(QStringLiteral("friend-u1"), ConversationKind::friend_);
    first.avatarIndex = 2;
    Conversation second(QStringLiteral("friend-u2"), ConversationKind::friend_);
    second.avatarIndex = 5;
    ConversationAvatarPainter painter;
    const QImage picture = paintAvatar(painter, first, 1);
    QCOMPARE(paintAvatar(painter, second, 1), picture);
    Conversation group(QStringLiteral("group-g1"), ConversationKind::group);
    group.avatarIndex = 2;
    QVERIFY(paintAvatar(painter, group, 1) != picture);
  }
};

QTEST_MAIN(tst_ConversationAvatarPainter)
#include "tst_conversation_avatar_painter.moc"
