#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QList>
#include <QRect>
#include <QWidget>
#include <functional>

#include "features/chat/domain/agent_interaction/tool_approval_snapshot.h"

namespace tovan {

// A tool approval request in place of the message bubble: what the agent wants to run, how risky it is, and one
// button per decision offered. A press sends the decision through onDecision (which fails when it was not sent);
// the card never keeps the answer: it locks only when a later snapshot says the request is closed.
class ToolApprovalCard : public QWidget {
  Q_OBJECT
 public:
  using DecisionHandler = std::function<QCoro::Task<void>(QString decision)>;
  static constexpr int kMaxWidth = 360;

  ToolApprovalCard(ToolApprovalSnapshot snapshot, DecisionHandler onDecision, QWidget* parent = nullptr);

  // A new snapshot of the same message; busy and the error text are kept.
  void setSnapshot(ToolApprovalSnapshot snapshot);
  const ToolApprovalSnapshot& snapshot() const { return m_snapshot; }
  bool isBusy() const { return m_busy; }
  const QString& errorText() const { return m_error; }
  bool buttonsEnabled() const { return m_snapshot.canAnswer() && !m_busy; }
  // The option buttons in widget coordinates, in the snapshot's order.
  QList<QRect> buttonRects() const;
  // Runs the submit steps for a decision (what an enabled button's press does).
  void submit(const QString& decision);

  // "已过期", "已审批" or "".
  static QString lockedLabel(const ToolApprovalSnapshot& snapshot);
  static QColor riskColour(const QString& riskLevel);
  // Provider type and risk level, those not empty, joined by " · ".
  static QString metaLine(const ToolApprovalSnapshot& snapshot);
  static QString titleText(const ToolApprovalSnapshot& snapshot);
  static bool isDenyOption(const ToolApprovalOption& option);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 Q_SIGNALS:
  // The card's height may have changed (new snapshot, error line).
  void contentChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Block {
    QRectF rect;
    QString text;
    double size = 12;
    QColor colour;
    bool boxed = false;
  };
  struct Geometry {
    QRectF header;
    QRectF pill;
    QList<Block> blocks;
    QList<QRect> buttons;
    int height = 0;
  };
  Geometry layoutFor(int width) const;
  QCoro::Task<void> runSubmit(QString decision);
  void finishSubmit(bool failed);

  ToolApprovalSnapshot m_snapshot;
  DecisionHandler m_onDecision;
  bool m_busy = false;
  QString m_error;
};

}  // namespace tovan
