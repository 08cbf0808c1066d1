// Laying out 1,000 mixed chat messages (Markdown, CJK, emoji, system lines, dividers) at a new width, and
// painting one screenful of rows. Run in Release: build-bench/benchmarks/bench_message_layout.
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <vector>

#include "bench_timing.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"

using namespace tovan;

namespace {

// Row i takes the text at i modulo the list's size, so neighbouring rows carry different content;
// changing the list changes the work that every benchmark here measures.
const QStringList kTexts{
    QStringLiteral("好的，明天见！"),
    QStringLiteral("周末一起去爬山吗？天气预报说是晴天 "
                   "☀️，我们可以早点出发，中午在山顶吃饭。"),
    QStringLiteral("## 行程\n\n1. **七点** 集合\n2. 坐 `地铁 2 号线`\n\n> 记得带水和防晒 🧴"),
    QStringLiteral("Sure — I'll push the fix tonight and ping you when the build is green 👍"),
    QStringLiteral(
        "这是一段比较长的中文消息，用来测试换行：在窄的窗口里它会折成好几行，而在宽的窗口里可能只有一两行。😀😃😄"),
    QStringLiteral("```\nfor (auto& m : messages) layout(m);\n```"),
    QStringLiteral("- 苹果\n- 香蕉\n- 橙子 🍊"),
    QStringLiteral("收到"),
};

std::vector<std::unique_ptr<MessageBubbleLayout>> makeRows(int count) {
  std::vector<std::unique_ptr<MessageBubbleLayout>> rows;
  for (int i = 0; i < count; ++i) {
    // Tested first, so a multiple of 25 becomes a divider whatever the rules below say: 1000 rows
    // hold 40 of them.
    if (i % 25 == 0) {
      rows.push_back(std::make_unique<MessageBubbleLayout>(
          ChatTimelineItem::divider(QStringLiteral("昨天 18:%1").arg(i % 60), QStringLiteral("message:%1").arg(i))));
      continue;
    }
    // The system test comes before the one for mine: i = 87 is 7 modulo 40 and also divisible by
    // 3, and becomes a system line.
    const MessageKind kind =
        i % 40 == 7 ? MessageKind::system : (i % 3 == 0 ? MessageKind::mine : MessageKind::friend_);
    ChatMessage::Init init;
    init.serverMessageId = QStringLiteral("s%1").arg(i);
    // Distinct texts: nothing is shared between rows.
    auto message = std::make_shared<ChatMessage>(QStringLiteral("m%1").arg(i), QStringLiteral("成员%1").arg(i % 7),
                                                 kTexts[i % kTexts.size()] + QStringLiteral(" #%1").arg(i), kind, init);
    rows.push_back(std::make_unique<MessageBubbleLayout>(
        ChatTimelineItem::forMessage(std::move(message), QStringLiteral("message:s%1").arg(i))));
  }
  return rows;
}

}  // namespace

class MessageLayoutBench : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this once before the benchmarks, so all rows are laid out and painted under the
  // same theme.
  void initTestCase() { Appearance::instance().setTheme(CorvaneAppTheme::light(), 0); }

  void firstLayoutOfOneThousand() {
    const auto samples = bench::sample(5, [] {
      // Rows are built and destroyed inside the timed call, so each of the five samples starts
      // from rows never laid out before, and also counts their construction and release.
      auto rows = makeRows(1000);
      int total = 0;
      for (auto& row : rows) total += row->layout(800).height();
      return total;
    });
    bench::report("1000 messages, first layout (parse + wrap)", samples);
  }

  void layoutAtNewWidth() {
    auto rows = makeRows(1000);
    // Done outside the samples, so that a row's first layout is not counted as a change of width.
    for (auto& row : rows) row->layout(800);
    int width = 800;
    const auto samples = bench::sample(20, [&] {
      // Cycles 800, 420, 640, 800, so each sample asks for a width other than the one the rows
      // were last laid out at.
      width = width == 800 ? 420 : (width == 420 ? 640 : 800);
      int total = 0;
      for (auto& row : rows) total += row->layout(width).height();
      return total;
    });
    bench::report("1000 messages, layout at a new width", samples);
  }

  void paintOneScreenful() {
    auto rows = makeRows(1000);
    const int width = 800;
    const int screen = 720;
    for (auto& row : rows) row->layout(width);
    QImage image(QSize(width, screen), QImage::Format_ARGB32_Premultiplied);
    int first = 100;
    const auto samples = bench::sample(50, [&] {
      image.fill(Qt::white);
      QPainter painter(&image);
      int y = 0;
      int index = first;
      while (y < screen && index < int(rows.size())) {
        const QSize size = rows[index]->layout(width);
        rows[index]->paint(painter, QRect(QPoint(0, y), size));
        y += size.height();
        ++index;
      }
      // The next sample starts seven rows further on and paints a partly different stretch; the
      // modulo keeps the start below 900, so at least 100 rows remain to fill the screen.
      first = (first + 7) % 900;
      return index;
    });
    bench::report("paint one 800x720 screenful", samples);
  }
};

QTEST_MAIN(MessageLayoutBench)
#include "bench_message_layout.moc"
