#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace tovan {

// The application's icon on its windows. The window system takes it as pictures of a few sizes; drawn from the
// vector source when the first window is created, they took a few milliseconds of the start on the interface
// thread. They are drawn on a worker instead.
class ApplicationIcon {
 public:
  // The sizes the window system is given (those Qt asks a scalable icon for).
  static const QList<int>& sizes();
  // The source drawn at each of the sizes, transparent around it. Safe on any thread.
  static QList<QImage> render(const QString& source, const QList<int>& sizes);
  // An icon of the pictures. On the interface thread.
  static QIcon iconOf(const QList<QImage>& pictures);
  // Draws the source on a worker and makes it the icon of every window once drawn (on the calling thread's event
  // loop). Until then windows have no icon of their own.
  static void applyWhenRendered(const QString& source);
};

}  // namespace tovan
