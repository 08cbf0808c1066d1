// Image preparation off the interface thread: one 24-megapixel camera JPEG brought to its chat upload size
// (decode with EXIF orientation, shrink, encode) on one worker, and nine such photos prepared in parallel while
// the interface thread's 60 Hz timer keeps ticking; the longest gap between two ticks is reported.
#include <qcoro/qcorotask.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <ctime>
#include <vector>

#include "bench_timing.h"
#include "features/attachments/data/built_in_image_processor.h"
#include "features/attachments/domain/image_compression_policy.h"

using namespace tovan;

namespace {

constexpr int kRounds = 7;
constexpr int kParallelImages = 9;

// A 6000 × 4000 photo-like JPEG: smooth gradients with fine grain, so the encoder works as on a real photo.
QByteArray cameraJpeg() {
  QImage image(6000, 4000, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 28) - 8;
      line[x] = qRgb(std::clamp(x * 255 / 6000 + grain, 0, 255), std::clamp(y * 255 / 4000 + grain, 0, 255),
                     std::clamp(((x + y) / 40) % 256 + grain, 0, 255));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(92);
  writer.write(image);
  return bytes;
}

QCoro::Task<void> prepareAll(QByteArray jpeg, ImageCompressionAttempt attempt, int* done) {
  BuiltInImageProcessor processor;
  std::vector<QCoro::Task<std::optional<ImageProcessingResult>>> jobs;
  for (int i = 0; i < kParallelImages; ++i) {
    jobs.push_back(processor.process(jpeg, attempt.maxSide, ImageOutputFormat::jpeg, attempt.quality));
  }
  for (auto& job : jobs) {
    co_await std::move(job);
    ++*done;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QByteArray jpeg = cameraJpeg();
  const ImageCompressionPolicy policy = ImageCompressionPolicy::forUpload(
      ChatAttachmentKind::image, QStringLiteral("image/jpeg"), AttachmentPurpose::chatFile, jpeg.size());
  const ImageCompressionAttempt attempt = policy.attempts.first();
  qInfo("24 MP JPEG: %.1f MiB, first attempt quality %d, maximum side %d", jpeg.size() / 1048576.0, attempt.quality,
        attempt.maxSide);

  // One core: the job on this thread, nothing else running.
  const BuiltInImageProcessingRequest request{jpeg, ImageOutputFormat::jpeg, attempt.quality, attempt.maxSide};
  const auto single = bench::sample(kRounds, [&] { return BuiltInImageProcessor::processNow(request); });
  bench::report("24 MP JPEG to upload size, one core", single);
  // CPU time of the same job: what it costs a core, whatever else the machine runs.
  QList<double> cpu;
  for (int round = 0; round < kRounds; ++round) {
    const std::clock_t start = std::clock();
    [[maybe_unused]] const auto result = BuiltInImageProcessor::processNow(request);
    cpu.append((std::clock() - start) * 1000.0 / CLOCKS_PER_SEC);
  }
  bench::report("the same, CPU time", cpu);
  const auto full = bench::sample(3, [&] {
    return BuiltInImageProcessor::processNow(
        {jpeg, ImageOutputFormat::jpeg, 95, BuiltInJpegImageEncoder::kNoResizeSide});
  });
  bench::report("24 MP JPEG re-encoded whole (WebP/BMP path)", full);

  // Nine in parallel on the image workers while the event loop ticks at 60 Hz; round 0 runs no image work and
  // shows what the machine alone does to the timer.
  QList<double> gaps;
  QList<double> walls;
  for (int round = 0; round < 4; ++round) {
    QElapsedTimer clock;
    QTimer frame;
    frame.setTimerType(Qt::PreciseTimer);
    qint64 last = 0;
    double worst = 0;
    QObject::connect(&frame, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      worst = std::max(worst, (now - last) / 1e6);
      last = now;
    });
    int done = 0;
    clock.start();
    frame.start(16);
    if (round == 0) {
      while (clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      frame.stop();
      bench::report("frame gap with no image work (baseline)", {worst});
      continue;
    }
    auto task = prepareAll(jpeg, attempt, &done);
    while (done < kParallelImages) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    walls.append(clock.nsecsElapsed() / 1e6);
    frame.stop();
    gaps.append(worst);
  }
  bench::report("nine 24 MP JPEGs in parallel, wall time", walls);
  bench::report("longest interface-thread frame gap meanwhile", gaps);
  qInfo("cores: %d", QThread::idealThreadCount());
  return 0;
}
