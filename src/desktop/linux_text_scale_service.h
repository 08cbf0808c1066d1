#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <optional>

namespace tovan {

// The desktop's text-scale factor on Linux ("tovan/linux_text_scale"): the GNOME text-scaling
// setting, else Xft.dpi / 96, else 1.0.
class LinuxTextScaleService : public QObject {
  Q_OBJECT
 public:
  // Reads the raw factor; returns none when the desktop does not tell.
  using Reader = std::function<QCoro::Task<std::optional<double>>()>;

  static LinuxTextScaleService& instance();
  explicit LinuxTextScaleService(Reader reader = {}, QObject* parent = nullptr);

  double factor() const { return m_factor; }
  QCoro::Task<void> initialize();

  // Parses "gsettings get org.gnome.desktop.interface text-scaling-factor" output.
  static std::optional<double> parseGnomeTextScale(const QString& output);
  // Parses "xrdb -query" output for Xft.dpi, as a factor of 96 dpi.
  static std::optional<double> parseXftDpi(const QString& output);

 Q_SIGNALS:
  void changed();

 private:
  static QCoro::Task<std::optional<double>> readFromDesktop();
  Reader m_reader;
  double m_factor = 1.0;
};

}  // namespace tovan
