#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include <optional>

#include "core/async/await_guard.h"

class QScreen;

namespace tovan {

// The desktop's text-scale factor on Linux ("tovan/linux_text_scale"): in a GNOME session the GNOME
// text-scaling setting, else Xft.dpi / 96, else 1.0, divided by the part Qt already applies through the screen's font
// DPI and device pixel ratio (which follow Xft.dpi), so that text is scaled once. Read again when the
// screen's DPI or the GNOME setting changes.
class LinuxTextScaleService : public QObject {
  Q_OBJECT
 public:
  // Reads the raw factor; returns none when the desktop does not tell.
  using Reader = std::function<QCoro::Task<std::optional<double>>()>;

  static LinuxTextScaleService& instance();
  explicit LinuxTextScaleService(Reader reader = {}, QObject* parent = nullptr);

  double factor() const { return m_factor; }
  // Reads the factor; the first call also starts watching the desktop for changes.
  QCoro::Task<void> initialize();

  // The text scale the platform already applies to point sizes: the primary screen's logical DPI times its
  // device pixel ratio, over 96.
  static double platformAppliedScale();

  // Parses "gsettings get org.gnome.desktop.interface text-scaling-factor" output.
  static std::optional<double> parseGnomeTextScale(const QString& output);
  // Parses "xrdb -query" output for Xft.dpi, as a factor of 96 dpi.
  static std::optional<double> parseXftDpi(const QString& output);
  // The X server's resource database, which "xrdb -query" prints, read over the application's own connection:
  // empty where the server holds none, none off X11.
  static std::optional<QString> serverResources();

 Q_SIGNALS:
  void changed();

 private:
  static QCoro::Task<std::optional<double>> readFromDesktop();
  void watchDesktop();
  void watchScreen(QScreen* screen);
  void reread();

  bool m_readsDesktop = false;
  Reader m_reader;
  bool m_watching = false;
  Generation m_generation;
  double m_factor = 1.0;
};

}  // namespace tovan
