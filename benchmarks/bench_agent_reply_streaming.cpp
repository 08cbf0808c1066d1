// UI-thread cost of one playback frame of streamed agent replies: the playback step, the row's layout and the
// painting of one viewport at the bottom of the list, as the chat timeline does it. Server deltas of ~40
// characters arrive every 60 ms; frames are 16 ms apart on a manual clock. Reports the frames of the first and
// the last tenth of the reply, so a cost that grows with the text shows. Run in Release:
// build-bench/benchmarks/bench_agent_reply_streaming
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <memory>
#include <vector>

#include "bench_timing.h"
#include "core/theme/app_theme.h"
#include "core/theme/appearance.h"
#include "features/chat/domain/playback/chat_agent_reply_playback_controller.h"
#include "features/chat/presentation/timeline/message_bubble_layout.h"
#include "manual_clock.h"

using namespace tovan;

namespace {

constexpr int kWidth = 720;
constexpr int kViewportHeight = 800;
constexpr qint64 kFrameMs = 16;
constexpr qint64 kDeltaEveryMs = 60;
constexpr int kDeltaChars = 40;

// About `length` characters of Markdown: headings, paragraphs of mixed CJK and Latin text, lists and code.
QString replyText(int length) {
  const QStringList pieces{
      QStringLiteral("## 第%1部分：结论\n\n"),
      QStringLiteral(
          "根据你提供的日志，第 %1 次请求在网关超时之前没有收到上游的应答，这说明问题出在连接池而不是业务代码。"),
      QStringLiteral(
          "The retry policy doubles the delay after each failure (attempt %1), so the tail latency grows fast.\n\n"),
      QStringLiteral("- 检查 `max_connections` 的设置（当前第 %1 项）\n- 打开慢查询日志\n- 对比两台机器的内核参数\n\n"),
      QStringLiteral("```\nfor attempt in range(%1):\n    send(request)\n```\n\n"),
      QStringLiteral("**注意**：修改之后需要重启服务 %1 次才会生效 🙂\n\n"),
  };
  QString text;
  for (int i = 0; text.size() < length; ++i) text += pieces[i % pieces.size()].arg(i + 1);
  return text.left(length);
}

struct Reply {
  std::shared_ptr<ChatMessage> message;
  std::unique_ptr<MessageBubbleLayout> layout;
  QString fullText;
  int received = 0;
};

MessageBubbleOptions playbackOptions(ChatAgentReplyPlaybackController& controller) {
  MessageBubbleOptions options;
  options.hasPlaybackMode = true;
  options.playback = &controller;
  options.playbackConversationKey = QStringLiteral("agent-conversation");
  options.playbackMode = ChatAgentReplyPlaybackRowMode::liveTransient;
  return options;
}

Reply makeReply(int index, int length, ChatAgentReplyPlaybackController& controller) {
  Reply reply;
  reply.fullText = replyText(length);
  ChatMessage::Init init;
  init.serverMessageId = QStringLiteral("s%1").arg(index);
  reply.message = std::make_shared<ChatMessage>(QStringLiteral("m%1").arg(index), QStringLiteral("助手"), QString(),
                                                MessageKind::agent, init);
  reply.message->agentTaskId = QStringLiteral("task-%1").arg(index);
  reply.message->agentTaskStatus = QStringLiteral("processing");
  reply.layout = std::make_unique<MessageBubbleLayout>(
      ChatTimelineItem::forMessage(reply.message, QStringLiteral("message:s%1").arg(index)),
      playbackOptions(controller));
  return reply;
}

struct Frames {
  QList<double> first;
  QList<double> last;
};

// Streams every reply to its end and times each frame on the UI thread.
Frames stream(std::vector<Reply>& replies, ChatAgentReplyPlaybackController& controller, testing::ManualClock& clock) {
  QImage viewport(kWidth, kViewportHeight, QImage::Format_ARGB32_Premultiplied);
  QList<double> frames;
  qint64 sinceDelta = kDeltaEveryMs;
  const auto finished = [&] {
    for (const Reply& reply : replies) {
      if (reply.received < reply.fullText.size()) return false;
      const auto snapshot = controller.snapshotFor({QStringLiteral("agent-conversation"), *reply.message->agentTaskId});
      if (snapshot && snapshot->visibleText.size() < reply.fullText.size()) return false;
    }
    return true;
  };
  const MessageBubbleOptions options = playbackOptions(controller);
  while (!finished()) {
    const double started = bench::threadCpuMs();
    sinceDelta += kFrameMs;
    if (sinceDelta >= kDeltaEveryMs) {
      sinceDelta = 0;
      for (Reply& reply : replies) {
        if (reply.received >= reply.fullText.size()) continue;
        reply.received = std::min<int>(reply.fullText.size(), reply.received + kDeltaChars);
        reply.message->text = reply.fullText.left(reply.received);
        reply.layout->setInputs(reply.layout->item(), options);
        reply.layout->syncPlayback();
      }
    }
    clock.advance(kFrameMs);
    // The rows are stacked; the view follows the end, so only the bottom viewport is painted.
    int total = 0;
    for (Reply& reply : replies) {
      reply.layout->playbackChanged();
      total += reply.layout->layout(kWidth).height();
    }
    QPainter painter(&viewport);
    painter.setClipRect(QRect(0, 0, kWidth, kViewportHeight));
    int y = kViewportHeight - total;
    for (Reply& reply : replies) {
      const int height = reply.layout->layout(kWidth).height();
      if (y + height > 0) reply.layout->paint(painter, QRect(0, y, kWidth, height));
      y += height;
    }
    painter.end();
    frames.append(bench::threadCpuMs() - started);
  }
  Frames out;
  const int tenth = std::max<int>(1, frames.size() / 10);
  out.first = frames.mid(0, tenth);
  out.last = frames.mid(frames.size() - tenth);
  return out;
}

void reportFrames(const char* what, const Frames& frames) {
  qInfo("%s", what);
  bench::report("  frames of the first tenth", frames.first);
  bench::report("  frames of the last tenth", frames.last);
}

}  // namespace

class AgentReplyStreamingBench : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    Appearance::instance().setTheme(CorvaneAppTheme::light(), 0);
    // Fonts load and the glyph cache fills once per process, before any reply streams in the client: a short
    // reply streamed untimed keeps that out of the figures.
    testing::ManualClock clock;
    ChatAgentReplyPlaybackController controller(false, &clock);
    std::vector<Reply> replies;
    replies.push_back(makeReply(100, 600, controller));
    stream(replies, controller, clock);
  }

  void oneLongReply() {
    testing::ManualClock clock;
    ChatAgentReplyPlaybackController controller(false, &clock);
    std::vector<Reply> replies;
    replies.push_back(makeReply(0, 8000, controller));
    reportFrames("one reply of 8,000 characters of Markdown", stream(replies, controller, clock));
  }

  void twentyRepliesAtOnce() {
    testing::ManualClock clock;
    ChatAgentReplyPlaybackController controller(false, &clock);
    std::vector<Reply> replies;
    for (int i = 0; i < 20; ++i) replies.push_back(makeReply(i, 1200, controller));
    reportFrames("20 replies of 1,200 characters streaming at once", stream(replies, controller, clock));
  }
};

QTEST_MAIN(AgentReplyStreamingBench)
#include "bench_agent_reply_streaming.moc"
