#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "features/chat/domain/agent_tasks/tool_call_trace_snapshot.h"

class QLabel;
class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace tovan {

struct V4ThemeColors;

// Derived texts and colours of one tool call.
struct AgentToolTraceText {
  // A non-zero exit code is a failure whatever the status says.
  static QColor statusColour(const ToolCallTrace& trace);
  static QString statusLabel(const ToolCallTrace& trace);
  static QString phaseLabel(ToolCallPhase phase);
  // "exit_code N" (also 0) and "Nms", those present, joined by " · ".
  static QString metaLine(const ToolCallTrace& trace);
  // A JSON value as shown: texts unquoted, objects as {key: value, …}, arrays as [a, b]; absent as "".
  static QString valueText(const std::optional<JsonValue>& value);
};

// The compact row under an agent reply: a tool icon, "智能体工具调用" and the call count ("N 次"), painted by
// the message bubble (one button for accessibility).
struct AgentToolTraceEntry {
  static constexpr int kMaxWidth = 340;
  static constexpr int kMinHeight = 46;
  static QSize size(int maxWidth);
  static void paint(QPainter& painter, const QRect& rect, int count, const V4ThemeColors& colors);
};

// One call on the detail page: a header line (phase icon, "Tool call · name", status) that expands on a tap to
// the display text, the input and output blocks, the meta line and the working directory. The details follow
// theme and text-size changes in place.
class AgentToolTraceCard : public QWidget {
  Q_OBJECT
 public:
  explicit AgentToolTraceCard(ToolCallTrace trace, QWidget* parent = nullptr);
  bool isExpanded() const { return m_expanded; }
  void setExpanded(bool expanded);
  const ToolCallTrace& trace() const { return m_trace; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A text of the details: its size, colour role and whether it is set in the monospace family.
  struct DetailText {
    QPointer<QLabel> label;
    double px;
    QColor V4ThemeColors::*role;
    bool monospace;
  };
  void rebuildDetails();
  // Sets the details' fonts and colours for the appearance of the moment; true when a font changed.
  bool restyleDetails();
  // Sizes the input and output blocks to their text.
  void fitBlocks();
  ToolCallTrace m_trace;
  bool m_expanded = false;
  QWidget* m_header;
  QWidget* m_details = nullptr;
  QVBoxLayout* m_layout;
  QList<DetailText> m_detailTexts;
  QList<QPointer<QScrollArea>> m_blocks;
};

// The full page of one reply's tool calls (the snapshot it was opened with); "暂无工具调用" without any.
// It takes the focus when shown; Escape asks to go back like its arrow.
class AgentToolTraceDetailPage : public QWidget {
  Q_OBJECT
 public:
  explicit AgentToolTraceDetailPage(std::shared_ptr<const ToolCallTraceSnapshot> snapshot, QWidget* parent = nullptr);
  QList<AgentToolTraceCard*> cards() const;

 Q_SIGNALS:
  void backRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tovan
