#include <QBuffer>
#include <QNetworkReply>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "app/src/home/conversation_avatar_painter.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "fake_backend.h"
#include "shared/widgets/network_image_cache.h"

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

  // A web picture is fetched once the frame that asked for it is done, not while it is painted; it then shows.
  void webPictureIsFetchedAfterThePaint() {
    QTemporaryDir dir;
    NetworkImageCache::setInstance(new NetworkImageCache(dir.filePath(QStringLiteral("cache"))));
    const auto resetCache = qScopeGuard([] { NetworkImageCache::setInstance(nullptr); });
    testing::FakeBackend backend;
    QVERIFY(backend.start());
    QImage green(QSize(8, 8), QImage::Format_ARGB32);
    green.fill(Qt::green);
    testing::ScriptedResponse png;
    QBuffer buffer(&png.body);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    backend.script("GET", QStringLiteral("/a.png"), png.withHeader("Content-Type", "image/png"));

    Conversation row(QStringLiteral("friend-u1"), ConversationKind::friend_);
    row.avatarUrl = backend.baseUrl() + QStringLiteral("/a.png");
    ConversationAvatarPainter painter;
    QSignalSpy ready(&painter, &ConversationAvatarPainter::imageReady);
    const QImage placeholder = paintAvatar(painter, row, 1);
    QVERIFY(NetworkImageCache::instance().findChildren<QNetworkReply*>().isEmpty());
    // Asked for again before the frame is over: one request.
    paintAvatar(painter, row, 1);
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(backend.requestsTo(QStringLiteral("/a.png")).size(), 1);
    const QImage shown = paintAvatar(painter, row, 1);
    QVERIFY(shown != placeholder);
    QCOMPARE(shown.pixelColor(32, 32), QColor(Qt::green));
  }
};

QTEST_MAIN(tst_ConversationAvatarPainter)
#include "tst_conversation_avatar_painter.moc"
