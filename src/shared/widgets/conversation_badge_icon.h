#pragma once

#include <QWidget>

namespace tovan {

// The small badge of group and agent conversations: the vector picture of an asset in a size × size box.
class ConversationBadgeIcon : public QWidget {
  Q_OBJECT
 public:
  explicit ConversationBadgeIcon(const QString& assetPath, double size = 22, QWidget* parent = nullptr);

  QString assetPath() const { return m_assetPath; }
  QSize sizeHint() const override;

  // Draws an asset's vector picture into a box (also for views that paint the badge themselves).
  static void paint(QPainter& painter, const QRectF& box, const QString& assetPath);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_assetPath;
  double m_size;
};

}  // namespace tovan
