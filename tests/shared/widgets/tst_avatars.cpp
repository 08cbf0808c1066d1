/*
 * Tests avatars from address to pixels: how addresses and agent names resolve to pictures, how an
 * avatar or a group of them chooses and arranges its content, and how the network and vector
 * picture caches behave. Before each test, init installs a new network cache in its own folder and
 * a backend with scripted answers, so downloads and request counts start afresh. Network results
 * come later, so tests wait with waitUntil or runTask before they check them. The vector picture
 * cache lives on between tests, so those that use it clear it first.
 */
#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include "fake_backend.h"
#include "shared/utils/avatar_sources.h"
#include "shared/utils/group_composite_layout.h"
#include "shared/widgets/avatar_painting.h"
#include "shared/widgets/group_composite_avatar.h"
#include "shared/widgets/network_image_cache.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/vector_picture_cache.h"
#include "task_runner.h"

using namespace tovan;
using namespace tovan::testing;

namespace {

// Encodes a green picture in memory. The default sides differ, 8 by 6, so a swapped or changed
// size would be noticed by the cache test.
QByteArray pngBytes(QSize size = QSize(8, 6)) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::green);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // QImage::save writes to a device that is already open.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

ScriptedResponse png() {
  ScriptedResponse response;
  response.body = pngBytes();
  // The max-age of an hour lets the answer be stored and reused, which the tests that count
  // requests depend on.
  return response.withHeader("Content-Type", "image/png").withHeader("Cache-Control", "max-age=3600");
}

}  // namespace

class AvatarsTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object and is then removed from disk together with the cache folders
  // inside it.
  QTemporaryDir m_dir;
  FakeBackend* m_backend = nullptr;

  QString url(const QString& path) const { return m_backend->baseUrl() + path; }

 private Q_SLOTS:
  void init() {
    // init runs before each test function and again for each data row, so the counter gives
    // cache1, cache2 and so on, and no run finds files of an earlier one.
    static int n = 0;
    NetworkImageCache::setInstance(new NetworkImageCache(m_dir.filePath(QStringLiteral("cache%1").arg(++n))));
    m_backend = new FakeBackend(this);
    QVERIFY(m_backend->start());
    m_backend->script("GET", QStringLiteral("/a.png"), png());
    // Two ways to fail: this address answers with an error status, while the garbage one below
    // succeeds but sends a body that cannot be decoded.
    m_backend->script("GET", QStringLiteral("/missing.png"), ScriptedResponse::json(QJsonObject(), 404));
    ScriptedResponse garbage;
    garbage.body = QByteArrayLiteral("not an image");
    m_backend->script("GET", QStringLiteral("/garbage.png"), garbage);
  }
  void cleanup() {
    // The cache is taken out first, while the backend it loads from still exists.
    NetworkImageCache::setInstance(nullptr);
    delete m_backend;
  }

  void imageSourceForAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // "asset:<path>", "network:<url>" or "" for none
    // Blanks alone count as no address.
    QTest::newRow("empty") << QStringLiteral("  ") << QString();
    QTest::newRow("alias with blanks") << QStringLiteral("  default_avatar ")
                                       << QStringLiteral("asset:") + avatar_assets::kDefaultUser;
    QTest::newRow("alias png") << QStringLiteral("default_avatar.png")
                               << QStringLiteral("asset:") + avatar_assets::kDefaultUser;
    QTest::newRow("agent icon") << avatar_assets::kHermes << QStringLiteral("asset:") + avatar_assets::kHermes;
    // QUrl turns the scheme to lower case, so the expected text differs from the input there.
    QTest::newRow("capital scheme") << QStringLiteral("HTTPS://cdn.example.com/a.png")
                                    << QStringLiteral("network:https://cdn.example.com/a.png");
    QTest::newRow("http") << QStringLiteral("http://x.test/a") << QStringLiteral("network:http://x.test/a");
    // Only http and https lead to a network source. Other schemes, relative paths and asset paths
    // that are not known give no source at all.
    QTest::newRow("ftp") << QStringLiteral("ftp://x.test/a.png") << QString();
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("relative path") << QStringLiteral("images/a.png") << QString();
    QTest::newRow("unknown asset") << QStringLiteral("assets/images/other.png") << QString();
  }
  void imageSourceForAddresses() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto source = avatarImageProviderForUrl(text);
    // Stays null when there is no source. QString compares null and empty as equal, so this
    // matches the rows that expect nothing.
    QString actual;
    if (source) {
      actual = source->kind == AvatarImageSource::Kind::asset ? QStringLiteral("asset:") + source->assetPath
                                                              : QStringLiteral("network:") + source->url.toString();
    }
    QCOMPARE(actual, expected);
  }

  void agentIconForSource_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("asset");
    // The first three rows differ only in case, outer blanks and the separator between the words,
    // and must give the same asset.
    QTest::newRow("claude code spaced") << QStringLiteral(" Claude Code ") << avatar_assets::kClaudeCode;
    QTest::newRow("claude_code") << QStringLiteral("claude_code") << avatar_assets::kClaudeCode;
    QTest::newRow("CLAUDE-CODE") << QStringLiteral("CLAUDE-CODE") << avatar_assets::kClaudeCode;
    QTest::newRow("open claw") << QStringLiteral("Open Claw") << avatar_assets::kOpenClaw;
    QTest::newRow("codex") << QStringLiteral("Codex") << avatar_assets::kCodex;
    QTest::newRow("hermes") << QStringLiteral("hermes") << avatar_assets::kHermes;
    QTest::newRow("other") << QStringLiteral("Gemini CLI") << QString();
  }
  void agentIconForSource() {
    QFETCH(QString, source);
    QFETCH(QString, asset);
    QCOMPARE(defaultAgentAvatarUrlForSource(source), asset);
    // The blank put in front shows that the asset check trims its input as well. Names without an
    // icon give an empty asset and are left out.
    if (!asset.isEmpty()) QVERIFY(isBundledAgentAvatarAsset(QStringLiteral(" ") + asset));
  }

  void placeholderPaletteWrapsBothWays() {
    // The index wraps over six entries: 7 becomes 1 and -1 becomes 5. The remainder operator alone
    // would give -1 for -1, so negative input needs its own case.
    QCOMPARE(avatar_painting::paletteEntry(7), 1);
    QCOMPARE(avatar_painting::paletteEntry(-1), 5);
    QCOMPARE(avatar_painting::gradientStart(-1), QColor::fromRgba(0xFFF0E7D9));
  }

  // Content keeps to the frame's shape, except the rounded shape's placeholder, which fills its whole box.
  void placeholderOfTheRoundedShapeIsUnclipped_data() {
    QTest::addColumn<int>("shape");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("cornerFilled");
    // The shape travels as an int and is cast back in the test, so the enum itself need not pass
    // through the data column.
    const int rounded = static_cast<int>(NorviAvatarShape::rounded);
    const int circle = static_cast<int>(NorviAvatarShape::circle);
    QTest::newRow("rounded placeholder") << rounded << QString() << true;
    QTest::newRow("circle placeholder") << circle << QString() << false;
    // An address that cannot be used shows the failure content, and that is clipped to the rounded
    // frame, unlike the placeholder in the same shape.
    QTest::newRow("rounded failure") << rounded << QStringLiteral("ftp://x/a.png") << false;
  }
  void placeholderOfTheRoundedShapeIsUnclipped() {
    QFETCH(int, shape);
    QFETCH(QString, address);
    QFETCH(bool, cornerFilled);
    NorviAvatar avatar(0, 60, address);
    avatar.setShape(static_cast<NorviAvatarShape>(shape));
    avatar.resize(60, 60);
    // Rendered without a background, so that what the avatar leaves out stays transparent.
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    avatar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Just inside the white ring's box at the top-left corner, outside the rounded frame.
    QCOMPARE(qAlpha(image.pixel(2, 2)) > 200, cornerFilled);
    // The centre is painted in all rows, so a clear corner means clipping and not an avatar that
    // drew nothing.
    QVERIFY(qAlpha(image.pixel(30, 30)) > 200);
  }

  void avatarPicksPlaceholderFailureOrPicture() {
    // A main address of an unusable scheme is a failure at once; the good fallback is not tried.
    NorviAvatar otherScheme(2, 40, QStringLiteral("ftp://x/a.png"), url(QStringLiteral("/a.png")));
    QCOMPARE(otherScheme.content(), NorviAvatar::Content::failure);
    // With an empty main address the fallback is used, and here it is the fallback that fails.
    NorviAvatar badFallback(2, 40, QString(), QStringLiteral("ftp://x/a.png"));
    QCOMPARE(badFallback.content(), NorviAvatar::Content::failure);
    // Blank addresses count as none, so this is a placeholder and not a failure.
    NorviAvatar nothing(2, 40, QStringLiteral(" "), QStringLiteral(" "));
    QCOMPARE(nothing.content(), NorviAvatar::Content::placeholder);
    // A bundled picture is there right after construction, without the loading state a network
    // picture passes through.
    NorviAvatar asset(0, 40, QStringLiteral("default_avatar"));
    QCOMPARE(asset.content(), NorviAvatar::Content::image);

    NorviAvatar fallback(2, 40, QString(), url(QStringLiteral("/a.png")));
    QCOMPARE(fallback.content(), NorviAvatar::Content::loading);
    QVERIFY(waitUntil([&] { return fallback.content() == NorviAvatar::Content::image; }));
    QCOMPARE(m_backend->requestsTo(QStringLiteral("/a.png")).size(), 1);

    // A failed download ends in failure too, though the fallback named here could be shown without
    // any download. The fallback stands in for an empty address only, not for a broken one.
    NorviAvatar missing(2, 40, url(QStringLiteral("/missing.png")), QStringLiteral("default_avatar"));
    QVERIFY(waitUntil([&] { return missing.content() == NorviAvatar::Content::failure; }));
  }

  void changingTheAddressDropsThePictureAndLateResults() {
    // The delay of 300 ms keeps the download running while the address is changed.
    m_backend->script("GET", QStringLiteral("/slow.png"), png().withDelay(300));
    NorviAvatar avatar(0, 40, url(QStringLiteral("/slow.png")));
    QCOMPARE(avatar.content(), NorviAvatar::Content::loading);
    avatar.setImageUrl(QString());
    QCOMPARE(avatar.content(), NorviAvatar::Content::placeholder);
    // Waits until the old download has reached the cache. Checking earlier would prove nothing, as
    // the late result could still arrive afterwards.
    QVERIFY(waitUntil(
        [&] { return !NetworkImageCache::instance().cached(QUrl(url(QStringLiteral("/slow.png")))).isNull(); }));
    QCOMPARE(avatar.content(), NorviAvatar::Content::placeholder);
  }

  void networkCacheSharesDownloadsKeepsPicturesAndClears() {
    auto& cache = NetworkImageCache::instance();
    const QUrl address(url(QStringLiteral("/a.png")));
    // Both loads are started before either is awaited, so the second meets a download in progress
    // and must join it: two pictures, one request.
    auto first = cache.load(address);
    auto second = cache.load(address);
    const QImage a = runTask(std::move(first));
    const QImage b = runTask(std::move(second));
    QCOMPARE(a.size(), QSize(8, 6));
    QCOMPARE(b.size(), QSize(8, 6));
    QCOMPARE(m_backend->requestsTo(QStringLiteral("/a.png")).size(), 1);

    // The picture is held by now, so a third load must not raise the request count.
    QVERIFY(!runTask(cache.load(address)).isNull());
    QCOMPARE(m_backend->requestsTo(QStringLiteral("/a.png")).size(), 1);

    cache.clear();
    QVERIFY(cache.cached(address).isNull());
    QVERIFY(!runTask(cache.load(address)).isNull());
    // The count goes up to 2, so after clear neither memory nor the cache folder answered the
    // load.
    QCOMPARE(m_backend->requestsTo(QStringLiteral("/a.png")).size(), 2);
  }

  void networkCacheFailuresGiveANullImage_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("http error") << QStringLiteral("/missing.png");
    QTest::newRow("undecodable") << QStringLiteral("/garbage.png");
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/a.png");
  }
  void networkCacheFailuresGiveANullImage() {
    QFETCH(QString, address);
    // Data functions run before init, when this row's backend does not exist yet. The rows
    // therefore hold bare paths, and the backend's address is put in front here.
    const QUrl target(address.startsWith(QLatin1Char('/')) ? url(address) : address);
    QVERIFY(runTask(NetworkImageCache::instance().load(target)).isNull());
    // A failure must leave nothing behind that a later lookup could take for a picture.
    QVERIFY(NetworkImageCache::instance().cached(target).isNull());
  }

  void compositeRows_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<QList<int>>("rows");
    // One member has no rows, because it is shown as a single avatar and not as a grid.
    QTest::newRow("1") << 1 << QList<int>{};
    QTest::newRow("2") << 2 << QList<int>{2};
    QTest::newRow("3") << 3 << QList<int>{2, 1};
    QTest::newRow("4") << 4 << QList<int>{2, 2};
    // Five puts the shorter row first, whereas 3, 7 and 8 leave the shorter row for last.
    QTest::newRow("5") << 5 << QList<int>{2, 3};
    QTest::newRow("7") << 7 << QList<int>{3, 3, 1};
    QTest::newRow("8") << 8 << QList<int>{3, 3, 2};
    // The grid stops at nine cells, so members beyond the ninth add nothing.
    QTest::newRow("12") << 12 << QList<int>{3, 3, 3};
  }
  void compositeRows() {
    QFETCH(int, members);
    QFETCH(QList<int>, rows);
    QCOMPARE(GroupCompositeLayout::rows(members), rows);
    // Cells stay inside the padded box, never overlap and are centred.
    const double size = 60;
    const QList<QRectF> cells = GroupCompositeLayout::cells(members, size);
    QCOMPARE(cells.size(), std::accumulate(rows.begin(), rows.end(), 0));
    // For a size of 60 the padding is 4.8 on each side, which leaves a square of 50.4.
    const QRectF inner(0.08 * size, 0.08 * size, size * 0.84, size * 0.84);
    for (int i = 0; i < cells.size(); ++i) {
      // The box is widened by a tiny amount, so that rounding in the cell sums does not count as
      // sticking out.
      QVERIFY(inner.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(cells[i]));
      // Starting at i + 1 compares each pair once. Cells that merely touch at an edge do not
      // intersect for QRectF.
      for (int j = i + 1; j < cells.size(); ++j) QVERIFY(!cells[i].intersects(cells[j]));
    }
  }

  void compositeAvatarOfTwelveDrawsNineCellsAndOfOneASingleAvatar() {
    QList<GroupCompositeAvatarItem> twelve;
    for (int i = 0; i < 12; ++i) twelve.append({i, QString(), QString(), NorviAvatarShape::circle});
    GroupCompositeAvatar group(twelve, 48);
    QCOMPARE(group.shownItems().size(), 9);
    QCOMPARE(group.cells().size(), 9);
    QVERIFY(!group.singleAvatar());

    // The braces build a list with one item, which must take the single-avatar path and leave the
    // cell list empty.
    GroupCompositeAvatar one({{4, QStringLiteral("default_avatar"), QString(), NorviAvatarShape::circle}}, 48);
    QVERIFY(one.singleAvatar());
    QCOMPARE(one.singleAvatar()->content(), NorviAvatar::Content::image);
    QVERIFY(one.cells().isEmpty());
  }

  // One picture per event-loop turn, in navigation order: what is cached at any turn is a prefix of the order.
  void bottomNavPicturesArePrecachedInOrder() {
    const QStringList order{QStringLiteral("assets/images/bottom_nav/conversation.svg"),
                            QStringLiteral("assets/images/bottom_nav/contacts.svg"),
                            QStringLiteral("assets/images/bottom_nav/space.svg"),
                            QStringLiteral("assets/images/bottom_nav/profile.svg")};
    QCOMPARE(bottomNavIconAssetPaths(), order);
    VectorPictureCache::instance().clear();
    // Returns how many pictures are held from the front of the order, or -1 if one is held after a
    // gap. With the first and third held but not the second, the count stops at 1 and the third
    // then gives -1.
    const auto cachedPrefix = [&order] {
      qsizetype held = 0;
      while (held < order.size() && VectorPictureCache::instance().holdsBytes(order[held])) ++held;
      for (qsizetype i = held; i < order.size(); ++i) {
        if (VectorPictureCache::instance().holdsBytes(order[i])) return qsizetype(-1);
      }
      return held;
    };
    // A QCoro task starts running when it is called and goes on until it first suspends, so one
    // picture is already held when the call returns.
    QCoro::Task<void> precache = precacheBottomNavIconPictures();
    QCOMPARE(cachedPrefix(), qsizetype(1));
    bool outOfOrder = false;
    QVERIFY(waitUntil([&] {
      // Once a wrong order has been seen the flag stays set, so a later correct state cannot hide
      // it, and the wait ends early.
      outOfOrder = outOfOrder || cachedPrefix() < 0;
      return outOfOrder || precache.isReady();
    }));
    QVERIFY(!outOfOrder);
    QCOMPARE(cachedPrefix(), order.size());
  }

  void aFailedPrecacheIsPassedOn() {
    VectorPictureCache::instance().clear();
    // The path that cannot be loaded stands in the middle, so the test can see both that the one
    // before it was kept and that the one after it was not reached.
    const QStringList paths{QStringLiteral("assets/images/bottom_nav/space.svg"),
                            QStringLiteral("assets/images/bottom_nav/missing.svg"),
                            QStringLiteral("assets/images/bottom_nav/profile.svg")};
    // runTask passes on the exception that ended the task, and the macro accepts only this type.
    QVERIFY_THROWS_EXCEPTION(VectorPictureLoadException, runTask(precacheVectorPictures(paths)));
    QVERIFY(VectorPictureCache::instance().holdsBytes(paths[0]));
    QVERIFY(!VectorPictureCache::instance().holdsBytes(paths[2]));  // stopped at the failure
  }
};

QTEST_MAIN(AvatarsTest)
#include "tst_avatars.moc"
