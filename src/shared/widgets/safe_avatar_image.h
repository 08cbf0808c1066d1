#pragma once

#include <QPointer>
#include <QWidget>

#include "shared/utils/avatar_sources.h"

namespace tovan {

class AvatarImageLoad;

// A picture fitted by covering its box; when it cannot be loaded or decoded the failure view is shown in its
// place and nothing is raised. A new source does not keep the old picture while it loads.
class SafeAvatarImage : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of the failure view.
  SafeAvatarImage(const AvatarImageSource& source, QWidget* failurePlaceholder, double width, double height,
                  QWidget* parent = nullptr);

  void setSource(const AvatarImageSource& source);
  bool hasFailed() const;
  bool isLoaded() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  AvatarImageLoad* m_load;
  QPointer<QWidget> m_failure;
  QSizeF m_size;
};

}  // namespace tovan
