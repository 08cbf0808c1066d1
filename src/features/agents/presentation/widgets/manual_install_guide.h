#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

namespace tovan {

// The companion tool's install steps for one platform in a bordered box, headed "<platform> 客户端安装说明".
class ManualInstallGuide : public QWidget {
  Q_OBJECT
 public:
  explicit ManualInstallGuide(const QString& platform, QWidget* parent = nullptr);

  QString platform() const { return m_platform; }
  // The steps for the platform ("macOS" has its own; any other platform gets the Windows steps).
  static QStringList steps(const QString& platform);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  QString m_platform;
  QLabel* m_heading;
  QList<QLabel*> m_steps;
};

}  // namespace tovan
