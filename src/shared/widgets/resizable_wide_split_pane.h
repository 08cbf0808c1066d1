#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace tovan {

// The two-column layout of the wide window with an 8 px drag handle between the columns. The owner passes the
// left column's width in and is told every new width; while a drag runs the pane shows the dragged width.
class ResizableWideSplitPane : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kHandleWidth = 8;

  ResizableWideSplitPane(QWidget* leftPane, QWidget* rightPane, QWidget* parent = nullptr);

  // The keys (objectNames) of the left box, the right box and the handle.
  void setKeys(const QString& leftPaneKey, const QString& rightPaneKey, const QString& splitHandleKey);
  void setDividerColor(const QColor& color);
  // The width the owner wants; takes effect when no drag runs.
  void setLeftWidth(double width);
  double leftWidth() const { return m_leftWidth; }
  void setMinLeftWidth(double width);
  void setMinRightWidth(double width);

  // The larger of the minimum left width and the width left over by the minimum right column and the handle.
  double maxLeftWidth() const;
  // The left column's width as laid out now.
  double shownLeftWidth() const { return m_shownLeft; }
  std::optional<double> draggingWidth() const { return m_dragging; }
  QWidget* leftBox() const { return m_leftBox; }
  QWidget* rightBox() const { return m_rightBox; }
  QWidget* handle() const { return m_handle; }

 Q_SIGNALS:
  void leftWidthChanged(double width);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  void dragBy(double dx);
  void endDrag();

  QWidget* m_leftBox;
  QWidget* m_rightBox;
  QWidget* m_handle;
  QColor m_dividerColor;
  double m_leftWidth = 360;
  double m_minLeft = 320;
  double m_minRight = 480;
  double m_shownLeft = 0;
  std::optional<double> m_dragging;

  friend class WideSplitHandle;
};

}  // namespace tovan
