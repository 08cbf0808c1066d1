// Scrolling a conversation of 200 image messages (one, two, three or nine pictures each, decoded from local
// files off the interface thread) in the chat timeline: the time of each frame of the interface thread (offset
// change, row measuring, painting the 800 x 720 viewport). Pictures are decoded at their painted size; the warm
// pass scrolls after they are cached, the cold pass while they are still being decoded. Goal: at most 8 ms per
// frame. Run in Release: build-bench/benchmarks/bench_attachment_scrolling.
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include "bench_timing.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/attachments/presentation/attachment_image_cache.h"
#include "features/chat/domain/timeline/chat_timeline.h"
#include "features/chat/presentation/timeline/chat_timeline_view.h"

using namespace tovan;

namespace {

constexpr int kMessages = 200;

// Photos of a phone's size (2000 x 1500), so that decoding to the painted size is real work.
QStringList writePhotos(const QTemporaryDir& dir, int count) {
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    QImage image(2000, 1500, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 120, 220));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv((i * 53) % 360, 200, 120));
    painter.drawEllipse(QPoint(1000, 750), 600, 400);
    painter.end();
    const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
    image.save(path, "JPEG", 85);
    paths << path;
  }
  return paths;
}

QList<ChatTimelineItem> imageMessages(const QStringList& photos) {
  QList<ChatTimelineItem> items;
  static const int kCounts[] = {1, 3, 2, 9, 1, 4};
  int next = 0;
  for (int i = 0; i < kMessages; ++i) {
    const int count = kCounts[i % 6];
    QList<ChatAttachment> attachments;
    for (int j = 0; j < count; ++j) {
      ChatAttachment attachment;
      attachment.fileName = QStringLiteral("p%1.jpg").arg(next);
      attachment.kind = QStringLiteral("image");
      attachment.attachmentType = QStringLiteral("image");
      attachment.attachmentId = QStringLiteral("att-%1").arg(next);
      // Every picture is a file of its own: no two rows share a decoded picture.
      attachment.localPath = photos[next % photos.size()];
      ++next;
      attachments << attachment;
    }
    ChatMessage::Init init;
    init.serverMessageId = QStringLiteral("s%1").arg(i);
    init.attachments = attachments;
    auto message = std::make_shared<ChatMessage>(QStringLiteral("m%1").arg(i), QStringLiteral("成员%1").arg(i % 5),
                                                 QStringLiteral("[图片]"),
                                                 i % 3 == 0 ? MessageKind::mine : MessageKind::friend_, init);
    items << ChatTimelineItem::forMessage(std::move(message), QStringLiteral("chat-message-item:s%1").arg(i));
  }
  return items;
}

// One frame: move the offset and paint the viewport as the window would. The interface thread's own CPU time
// goes to cpu (a busy machine's other programs can stretch the wall time, not this).
double frame(ChatTimelineView& view, QImage& target, int offset, QList<double>& cpu) {
  QElapsedTimer timer;
  timer.start();
  const double cpuStart = bench::threadCpuMs();
  view.jumpTo(offset);
  view.viewport()->render(&target);
  cpu << bench::threadCpuMs() - cpuStart;
  return timer.nsecsElapsed() / 1e6;
}

QList<double> scrollThrough(ChatTimelineView& view, QImage& target, int step, QList<double>& cpu) {
  QList<double> samples;
  for (int offset = view.maxScrollOffset(); offset > 0; offset -= step) {
    samples << frame(view, target, offset, cpu);
    QCoreApplication::processEvents();
  }
  return samples;
}

}  // namespace

class AttachmentScrollingBench : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void scrollTwoHundredImageMessages() {
    QTemporaryDir dir;
    // 480 pictures in all; each a file of its own.
    const QStringList photos = writePhotos(dir, 480);
    // The window has drawn text before a conversation shows (the list, the header): the fonts are loaded.
    QImage target(QSize(800, 720), QImage::Format_ARGB32_Premultiplied);
    {
      ChatTimelineView textOnly;
      textOnly.resize(target.size());
      textOnly.setItems({ChatTimelineItem::forMessage(
          std::make_shared<ChatMessage>(QStringLiteral("t"), QStringLiteral("成员"), QStringLiteral("文字 text"),
                                        MessageKind::friend_),
          QStringLiteral("chat-message-item:t"))});
      textOnly.viewport()->render(&target);
    }
    ChatTimelineView view;
    view.resize(800, 720);
    view.show();
    view.setItems(imageMessages(photos));
    view.jumpToBottom();
    target = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);

    // Cold: pictures are requested as rows come into view and decoded meanwhile.
    QList<double> coldCpu;
    const QList<double> cold = scrollThrough(view, target, 60, coldCpu);
    bench::report("cold scroll, 60 px per frame (decoding)", cold);
    bench::report("cold scroll, thread CPU time", coldCpu);

    // Let every requested picture arrive, then scroll again over cached pictures.
    AttachmentImageCache::decodePool().waitForDone();
    QCoreApplication::processEvents();
    view.jumpToBottom();
    QList<double> unused;
    scrollThrough(view, target, 60, unused);
    AttachmentImageCache::decodePool().waitForDone();
    QCoreApplication::processEvents();
    view.jumpToBottom();
    QList<double> warmCpu;
    const QList<double> warm = scrollThrough(view, target, 60, warmCpu);
    bench::report("warm scroll, 60 px per frame", warm);
    bench::report("warm scroll, thread CPU time", warmCpu);
    qInfo("frames: %lld cold, %lld warm; pictures loading at the end: %d", qlonglong(cold.size()),
          qlonglong(warm.size()), AttachmentImageCache::instance().pendingLoads());
  }
};

QTEST_MAIN(AttachmentScrollingBench)
#include "bench_attachment_scrolling.moc"
