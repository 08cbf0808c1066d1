#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/theme/app_theme.h"

namespace tovan {

class Navigator;
class OverlayLayer;
class LinuxTextScaleService;

enum class ShellThemeMode { system, light, dark };

// What the shell reads of the user's display preferences.
struct ShellDisplayInputs {
  std::optional<QString> fontFamily;
  ShellThemeMode themeMode = ShellThemeMode::system;
  // Maps the base text scale to the effective one.
  std::function<double(double)> effectiveTextScale;
};

// The layer between the root and every screen: it owns the root navigator and the overlay, and applies
// the theme, font and text scale to the whole interface on every build.
class DisplayShell : public QWidget {
  Q_OBJECT
 public:
  explicit DisplayShell(LinuxTextScaleService* textScale, QWidget* parent = nullptr);

  Navigator* navigator() const { return m_navigator; }
  OverlayLayer* overlay() const { return m_overlay; }

  // None until the root has its display preferences. Inputs the last build already shows schedule no build; the
  // first inputs replace the start's defaults at once, without the theme change's animation.
  void setDisplayInputs(std::optional<ShellDisplayInputs> inputs);
  void setTextScaleService(LinuxTextScaleService* service);

  // Schedules one build for the next event-loop turn.
  void scheduleBuild();
  bool isBuildScheduled() const { return m_buildTimer.isActive(); }
  // Builds now: theme, window frame, font and text scale.
  void build();

  // Detects a dark desktop from the platform palette (Qt 6.4 has no colour-scheme hint).
  static bool systemPrefersDark();
  double currentTextScale() const { return m_textScale; }
  // The platform text scale the last build started from: the larger of 1 and the Linux desktop's factor.
  double platformTextScale() const { return m_platformTextScale; }
  // The platform text scale of the shell that holds the widget; 1 outside a shell.
  static double platformTextScaleFor(const QWidget* widget);
  const AppTheme& currentTheme() const { return m_theme; }

 Q_SIGNALS:
  void built();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // What a build makes of the inputs at the platform text scale.
  struct Outcome {
    std::optional<QString> fontFamily;
    ShellThemeMode themeMode = ShellThemeMode::system;
    double textScale = 1.0;
    bool operator==(const Outcome&) const = default;
  };
  static Outcome outcomeOf(const std::optional<ShellDisplayInputs>& inputs, double platformTextScale);
  static QString styleSheetFor(const AppTheme& theme, double textScale);

  Navigator* m_navigator;
  OverlayLayer* m_overlay;
  QPointer<LinuxTextScaleService> m_textScaleService;
  std::optional<ShellDisplayInputs> m_inputs;
  QTimer m_buildTimer;
  AppTheme m_theme;
  double m_textScale = 1.0;
  double m_platformTextScale = 1.0;
  // The next build switches the theme at once (the first one, and the first with inputs).
  bool m_switchAtOnce = true;
  // Of the last build; none before the first.
  std::optional<Outcome> m_built;
};

}  // namespace tovan
